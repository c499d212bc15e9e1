#pragma once

// Page 7's tests' world: the virtual capture backend installed for the
// process (devices named as the test wants) and virtual audio hardware
// with the device's sound input (its input volume settable on the master
// and two channels, at 0.5) and an output for the monitoring; and the
// page's preview and main thread as the test sees them (its outlets are
// the recording pages' fakes).

#include "Platform/app/call_queue.h"
#include "Platform/app/user_data_home.h"
#include "Platform/audio/virtual_audio_hardware.h"
#include "Platform/capture/virtual_capture_backend.h"
#include "Tavrel/Pages/Step5ViewAVLogic.h"
#include "tests/Tavrel/Pages/recording_page_fakes.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace capture_page_testing {

using recording_page_testing::FakeOutlets;
using recording_page_testing::PinnedFreeSpace;

inline platform::VirtualCaptureDeviceSettings deviceNamed(std::string name) {
    platform::VirtualCaptureDeviceSettings settings;
    settings.name = std::move(name);
    return settings;
}

// A runtime folder of the test's own, where the pre-recordings' files
// are the test's alone (the test run's one is shared by the tests that run
// beside it).
struct OwnRuntimeFolder {
    testing_support::TempDir folder;
    testing_support::ScopedEnv env{"XDG_RUNTIME_DIR", folder.path().string()};
};

// The pre-recordings' files in the runtime folder.
inline std::vector<std::string> preRecordingFiles() {
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(platform::userRuntimeFolder()))
        if (entry.path().filename().string().rfind("KTW_", 0) == 0)
            files.push_back(entry.path().string());
    return files;
}

struct CaptureWorld {
    CaptureWorld() {
        platform::VirtualDeviceSettings input;
        input.name = "ZAVRIK LM52";
        input.uid = "lm52-input";
        input.direction = platform::AudioDirection::Input;
        input.inputVolume = {{true, true, 0.5f}, {true, true, 0.5f}, {true, true, 0.5f}};
        soundInput = audio.addDevice(input);
        platform::VirtualDeviceSettings output;
        output.name = "Speakers";
        output.uid = "speakers";
        output.keepsOutput = false;
        speakers = audio.addDevice(output);
    }

    OwnRuntimeFolder runtime;
    platform::VirtualAudioHardware audio;
    platform::ScopedAudioHardware installedAudio{audio};
    platform::VirtualCaptureBackend backend;
    platform::ScopedCaptureBackend installedCapture{backend};
    platform::AudioDeviceID soundInput = 0;
    platform::AudioDeviceID speakers = 0;
};

// captureView as the logic sees it: its size, the layer and where it is.
class FakePreview final : public tavrel::Step5ViewAVPreview {
public:
    std::pair<double, double> captureViewSize() override {
        return fullScreen ? std::pair<double, double>{1280, 1024}
                          : std::pair<double, double>{320, 240};
    }
    void setPreviewLayer(std::shared_ptr<platform::CaptureVideoPreviewSink> s,
                         const tavrel::PreviewRect &frame) override {
        ++layersMade;
        hasLayer = true;
        sink = std::move(s);
        layerFrame = frame;
    }
    void setPreviewLayerFrame(const tavrel::PreviewRect &frame) override {
        if (hasLayer)
            layerFrame = frame;
    }
    void removePreviewLayer() override {
        hasLayer = false;
        sink.reset();
    }
    void moveCaptureView(bool on) override {
        fullScreen = on;
        moves.push_back(on);
    }

    bool fullScreen = false;
    bool hasLayer = false;
    int layersMade = 0;
    std::shared_ptr<platform::CaptureVideoPreviewSink> sink;
    tavrel::PreviewRect layerFrame;
    std::vector<bool> moves;
};

// The main thread's queue, run when the test says: calls come from the
// capture layer's threads and run on the test's.
class ManualMainThread {
public:
    tavrel::Step5ViewAVLogic::MainThread queue() {
        return [this](std::function<void()> call) { mCalls.add(std::move(call)); };
    }
    size_t pending() const { return mCalls.size(); }
    // Runs the calls handed over so far (and those they hand over).
    void run() {
        while (mCalls.runOldest()) {
        }
    }

private:
    platform::CallQueue mCalls;
};

} // namespace capture_page_testing
