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

    std::unique_ptr<platform::PulseAudioHardware> hardware;
    std::unique_ptr<platform::ScopedAudioHardware> installed;
};

} // namespace testing_support
