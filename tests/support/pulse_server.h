#pragma once

// The private PulseAudio daemon of scripts/test, as tests that load devices
// of their own use it: a fixture with the server's audio hardware installed
// (the test skips without a server), pactl commands, modules unloaded again
// when the test ends, and a wait for what the server's events bring.

#include "Platform/audio/pulse_audio_hardware.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace testing_support {

// Runs a pactl command; its first line of output (a module index for
// load-module), "ok" when it printed nothing, or "" when it failed. The
// arguments pass through the shell: quote module arguments with blanks as
// "description='X Y'".
inline std::string pactl(const std::string &arguments) {
    const std::string command = "pactl " + arguments + " 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "";
    char line[256] = {};
    const bool read = fgets(line, sizeof line, pipe) != nullptr;
    const int status = pclose(pipe);
    if (status != 0)
        return "";
    std::string text = read ? line : "ok";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A module of the test's own, unloaded when the object goes.
class LoadedModule {
public:
    explicit LoadedModule(const std::string &arguments)
        : mIndex(pactl("load-module " + arguments)) {}
    ~LoadedModule() { unload(); }
    LoadedModule(const LoadedModule &) = delete;
    LoadedModule &operator=(const LoadedModule &) = delete;
    bool loaded() const { return !mIndex.empty(); }
    void unload() {
        if (!mIndex.empty())
            pactl("unload-module " + mIndex);
        mIndex.clear();
    }

private:
    std::string mIndex;
};

// A sine of its own as a sound input: played into a null sink whose monitor
// a remapped source named `source` offers, so that it comes at the pace of
// the sink's clock (module-sine-source hands its sound over in blocks of
// two seconds). The source is described as `description` (one word) when
// one is given.
class SineSource {
public:
    SineSource(const std::string &source, int frequency, const std::string &description = {})
        : mSink("module-null-sink sink_name=" + source + "_sink rate=48000"),
          mTone("module-sine sink=" + source + "_sink frequency=" + std::to_string(frequency)),
          mSource("module-remap-source master=" + source + "_sink.monitor source_name=" + source +
                  (description.empty() ? ""
                                       : " source_properties=device.description=" + description)) {}
    bool loaded() const { return mSink.loaded() && mTone.loaded() && mSource.loaded(); }

private:
    LoadedModule mSink, mTone, mSource;
};

template <class Condition> bool waitUntil(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The server's hardware, installed for the test.
class PulseServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        hardware = std::make_unique<platform::PulseAudioHardware>();
        if (!hardware->isServerReachable())
            GTEST_SKIP() << "no PulseAudio server reachable (scripts/test starts one)";
        installed = std::make_unique<platform::ScopedAudioHardware>(*hardware);
    }
    void TearDown() override {
        installed.reset();
        hardware.reset();
    }

    // The name of the device with the UID (a source's name) once the server
    // lists it; "" when it does not within 3 s.
    std::string deviceNameFor(const std::string &uid) {
        platform::AudioDeviceID id = 0;
        std::string name;
        if (waitUntil([&] { return hardware->getDeviceForUID(uid, id) == 0 && id != 0; },
                      std::chrono::milliseconds(3000)))
            hardware->getDeviceName(id, name);
        return name;
    }

    std::unique_ptr<platform::PulseAudioHardware> hardware;
    std::unique_ptr<platform::ScopedAudioHardware> installed;
};

} // namespace testing_support
