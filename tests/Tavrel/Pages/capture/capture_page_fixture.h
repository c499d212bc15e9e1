#pragma once

// Page 7's tests' world: the virtual capture backend installed for the
// process (devices named as the test wants) and virtual audio hardware
// with the device's sound input (its input volume settable on the master
// and two channels, at 0.5) and an output for the monitoring; and the
// page's outlets, preview and main thread as the test sees them.

#include "Platform/audio/virtual_audio_hardware.h"
#include "Platform/capture/virtual_capture_backend.h"
#include "Tavrel/Common/FreeSpace.h"
#include "Tavrel/Pages/RecordingPageLogic.h"
#include "Tavrel/Pages/Step5ViewAVLogic.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace capture_page_testing {

inline platform::VirtualCaptureDeviceSettings deviceNamed(std::string name) {
    platform::VirtualCaptureDeviceSettings settings;
    settings.name = std::move(name);
    return settings;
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

    platform::VirtualAudioHardware audio;
    platform::ScopedAudioHardware installedAudio{audio};
    platform::VirtualCaptureBackend backend;
    platform::ScopedCaptureBackend installedCapture{backend};
    platform::AudioDeviceID soundInput = 0;
    platform::AudioDeviceID speakers = 0;
};

// The recording pages' controls as values.
class FakeOutlets final : public tavrel::RecordingPageOutlets {
public:
    void setRecordButton(bool enabled, bool on) override {
        recordEnabled = enabled;
        recordOn = on;
    }
    void setRecordButtonEnabled(bool enabled) override { recordEnabled = enabled; }
    void setStopButton(bool enabled, bool on) override {
        stopEnabled = enabled;
        stopOn = on;
    }
    void setRecText(const std::string &t) override { recText = t; }
    void setAspectChoice(int64_t aspect) override { aspectChoice = aspect; }
    void setAspectRadiosEnabled(bool enabled) override { radiosEnabled = enabled; }
    void setTimeText(const std::string &t) override { timeText = t; }
    void setPercentText(const std::string &t) override { percentText = t; }
    void setTimeIndicator(int value) override { timeIndicator = value; }
    void setVolumeSlider(float value) override { slider = value; }
    void setVolumeText(const std::string &t) override { volumeText = t; }
    void setLevelMeterL(float value) override { meterL = value; }
    void setLevelMeterR(float value) override { meterR = value; }
    std::string fileName() const override { return name; }
    void setFileName(const std::string &n) override { name = n; }

    bool recordEnabled = false, recordOn = false, stopEnabled = false, stopOn = false;
    bool radiosEnabled = false;
    int64_t aspectChoice = -1;
    std::string recText, timeText, percentText, volumeText, name;
    int timeIndicator = -1;
    float slider = -1.0f, meterL = -1.0f, meterR = -1.0f;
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
        return [this](std::function<void()> call) {
            std::lock_guard<std::mutex> lock(mLock);
            mCalls.push_back(std::move(call));
        };
    }
    size_t pending() {
        std::lock_guard<std::mutex> lock(mLock);
        return mCalls.size();
    }
    // Runs the calls handed over so far (and those they hand over).
    void run() {
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard<std::mutex> lock(mLock);
                if (mCalls.empty())
                    return;
                call = std::move(mCalls.front());
                mCalls.pop_front();
            }
            call();
        }
    }

private:
    std::mutex mLock;
    std::deque<std::function<void()>> mCalls;
};

class PinnedFreeSpace final : public ui::FreeSpace {
public:
    uint64_t freeSpaceFromFileOnDrive(const std::string &) const override { return bytes; }
    uint64_t bytes = 10'000'000'000;
};

} // namespace capture_page_testing
