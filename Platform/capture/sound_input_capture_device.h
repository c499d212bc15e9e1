#pragma once

// A sound input of the audio hardware layer (a PulseAudio source, monitors
// left out) as a capture device, and its sound as a capture source: 10 ms
// buffers of interleaved float at the input's rate, stamped on the
// monotonic clock from the running sample count (anchored at the first
// buffer's capture time), so the times have no gaps and do not jitter. A
// source whose input leaves the hardware's device list ends with an error.

#include "Platform/audio/audio_hardware.h"
#include "Platform/capture/capture_device.h"

#include <atomic>

namespace platform {

class SoundInputCaptureDevice final : public CaptureDevice {
public:
    // The input's name and UID are read now.
    SoundInputCaptureDevice(AudioHardware &hardware, AudioDeviceID input);

    std::string uniqueID() const override { return mUID; }
    std::string localizedName() const override { return mName; }
    bool hasMediaType(CaptureMediaType type) const override {
        return type == CaptureMediaType::Audio;
    }
    bool supportsSessionPreset(CaptureSessionPreset) const override { return true; }
    bool isConnected() const override { return mConnected.load(std::memory_order_acquire); }
    std::unique_ptr<CaptureSource> openSource(CaptureMediaType type, CaptureError *error) override;

    AudioDeviceID audioDevice() const { return mInput; }
    void setDisconnected() { mConnected.store(false, std::memory_order_release); }

private:
    AudioHardware &mHardware;
    const AudioDeviceID mInput;
    std::string mUID;
    std::string mName;
    std::atomic<bool> mConnected{true};
};

// The sound of input as a source; deviceName names it in errors. nullptr,
// with the reason, when the input is gone or has no stream. Control thread.
std::unique_ptr<CaptureSource> makeSoundInputSource(AudioHardware &hardware, AudioDeviceID input,
                                                    const std::string &deviceName,
                                                    CaptureError *error);

} // namespace platform
