#pragma once

// The recorder's controller on virtual audio hardware, a fake TQ500, a
// scripted scheduler over a virtual clock, scripted alerts, a preference
// domain in memory and processing objects of the test's own. Device notices
// handed to the main thread wait in a queue until the test runs it.

#include "Platform/app/call_queue.h"
#include "Platform/app/preferences.h"
#include "Platform/audio/virtual_audio_hardware.h"
#include "Sondel/Controller/SondelController.h"
#include "tests/Sondel/fake_tq500_device.h"
#include "tests/support/scripted_scheduler.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_alerts.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// What the window was shown.
struct RecordingView final : sondel::SondelControllerView {
    void showInputs(const std::vector<std::string> &shown, int chosen) override {
        names = shown;
        selected = chosen;
    }
    void showRECButtons(bool on) override { recording = on; }
    void enableButtons(bool on) override { enabled = on; }
    void showRecordStatus(const sondel::RecordStatus &status) override {
        statuses.push_back(status);
    }
    void showLevels(const sondel::MeterLevels &levels) override { meters.push_back(levels); }
    void addFileList(const std::string &path) override { added.push_back(path); }

    std::vector<std::string> names;
    int selected = -2;
    bool recording = false;
    bool enabled = true;
    std::vector<sondel::RecordStatus> statuses;
    std::vector<sondel::MeterLevels> meters;
    std::vector<std::string> added;
};

// A volume with as many free bytes as the test says (plenty at first).
struct FixedFreeSpace final : ui::FreeSpace {
    uint64_t bytes = 1'000'000'000'000;
    uint64_t freeSpaceFromFileOnDrive(const std::string &) const override { return bytes; }
};

class ControllerTest : public ::testing::Test {
protected:
    ControllerTest() { prefs.setString("AudioRecordFolder", recordings.path().string()); }
    ~ControllerTest() override { controller.reset(); }

    platform::AudioDeviceID addInput(const std::string &name, double rate = 48000.0,
                                     uint32_t channels = 2, double tone = 1000.0) {
        platform::VirtualDeviceSettings settings;
        settings.name = name;
        settings.uid = "uid:" + name;
        settings.direction = platform::AudioDirection::Input;
        settings.sampleRate = rate;
        settings.channels = channels;
        settings.toneFrequency = tone;
        return hardware.addDevice(settings);
    }
    platform::AudioDeviceID addOutput(const std::string &name = "Speakers") {
        platform::VirtualDeviceSettings settings;
        settings.name = name;
        settings.uid = "uid:" + name;
        settings.direction = platform::AudioDirection::Output;
        settings.keepsOutput = false;
        return hardware.addDevice(settings);
    }

    sondel::SondelControllerServices services() {
        sondel::SondelControllerServices made{scheduler, clock, alerts, freeSpace};
        made.wallClock = [this] { return wallTime; };
        made.runOnMainThread = [this](std::function<void()> call) {
            mainQueue.add(std::move(call));
        };
        made.processing = {&analyzer, &encoder, &reduction};
        return made;
    }

    // A controller set up as the window does at its start.
    sondel::SondelController &makeController() {
        controller = std::make_unique<sondel::SondelController>(services());
        controller->setView(&view);
        controller->setUp();
        return *controller;
    }

    // The calls handed to the main thread so far, and those they hand on.
    void runMainQueue() {
        while (mainQueue.runOldest()) {
        }
    }

    // One TQ500 block: 400 stereo frames of constant left and right.
    static std::vector<short> block(short left = 0, short right = 0) {
        std::vector<short> samples(800);
        for (size_t i = 0; i < samples.size(); i += 2) {
            samples[i] = left;
            samples[i + 1] = right;
        }
        return samples;
    }

    platform::VirtualAudioHardware hardware;
    platform::ScopedAudioHardware installed{hardware};
    platform::MemoryPreferenceDomain prefs;
    platform::ScopedPreferenceDomain domain{platform::SharedSuiteName, prefs};
    platform::VirtualClock clock;
    ScriptedScheduler scheduler{clock};
    ScriptedAlerts alerts;
    FakeTQ500Classes tq500;
    AudioAnalyzer analyzer;
    CEncoder encoder;
    CNoiseReduction reduction;
    platform::CallQueue mainQueue;
    FixedFreeSpace freeSpace;
    std::time_t wallTime = 1704110400; // 2024-01-01 12:00:00 UTC
    TempDir recordings;
    RecordingView view;
    std::unique_ptr<sondel::SondelController> controller;
};

} // namespace testing_support
