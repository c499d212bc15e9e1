#pragma once

// Plays a session's sound on the system's default output (through the
// audio hardware layer) at a volume of its own, for monitoring.
//
// Threads. The volume is any thread. The session starts and stops the
// output device on its control thread; sound arrives on the source's
// thread, is converted to the output's rate and channels there and queued;
// the output device's IO thread plays it. A short reserve (two output
// cycles) is gathered before playing and after running dry, and the queue
// holds at most a fifth of a second, the oldest dropped, so the monitoring
// never lags far behind. Without an output device the sound is dropped.

#include "Platform/audio/audio_hardware.h"
#include "Platform/capture/capture_session.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace platform {

class CaptureAudioPreviewOutput : public CaptureOutput {
public:
    CaptureAudioPreviewOutput();
    ~CaptureAudioPreviewOutput() override; // stops the output device

    // 1.0 by default; 0 is silence.
    float volume() const { return mVolume.load(std::memory_order_relaxed); }
    void setVolume(float volume);

    // The output device playing (kAudioObjectUnknown while none). Any thread.
    AudioDeviceID outputDevice() const { return mDevice.load(std::memory_order_relaxed); }

protected:
    bool takesMediaType(CaptureMediaType type) const override {
        return type == CaptureMediaType::Audio;
    }
    void sessionDidStartRunning() override;
    void sessionWillStopRunning(const CaptureError *runtimeError) override;
    void takeSample(const SampleBufferRef &sample, const CaptureConnectionRef &connection) override;

private:
    struct Converter;
    static void ioProc(AudioDeviceID device, const AudioBufferList *inputData,
                       const AudioTimeStamp *inputTime, AudioBufferList *outputData,
                       const AudioTimeStamp *outputTime, void *clientData);
    void play(AudioBufferList *output);
    void stopDevice();

    std::atomic<float> mVolume{1.0f};

    // Control thread.
    std::mutex mDeviceLock;
    AudioHardware *mHardware = nullptr;
    AudioDeviceIOProcID mProc = 0;
    std::atomic<AudioDeviceID> mDevice{kAudioObjectUnknown};
    std::atomic<double> mOutputRate{0.0};

    std::mutex mConvertLock; // the source's side
    std::unique_ptr<Converter> mConverter;

    std::mutex mQueueLock; // guards the queue of stereo frames
    std::deque<float> mQueue;
    size_t mReserveFrames = 0;
    bool mPlaying = false; // the reserve was reached since the queue last ran dry
};

} // namespace platform
