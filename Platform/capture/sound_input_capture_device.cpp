/*
 * Turns the input of an audio device into timed audio sample buffers for a capture session. A
 * source is made only once the device has shown an input stream with a usable format; start then
 * registers an IO callback and a device list listener, and stop takes both away. The callback
 * copies each buffer and stamps it by counting frames on from the first one's time. A device that
 * goes away is reported once, after which no more samples are passed on until the next start.
 */
#include "Platform/capture/sound_input_capture_device.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

// Registers its own address with the hardware as client data, so it must stay in place until stop
// has removed both callbacks.
class SoundInputSource final : public CaptureSource {
public:
    // The format description is made once and shared by all samples. The hardware is kept by
    // reference and must outlive the source.
    SoundInputSource(AudioHardware &hardware, AudioDeviceID input, std::string name,
                     const AudioStreamBasicDescription &format)
        : mHardware(hardware), mInput(input), mName(std::move(name)), mFormat(format),
          mDescription(makeAudioFormatDescription(format, nullptr)) {}
    ~SoundInputSource() override { stop(); }

    CaptureMediaType mediaType() const override { return CaptureMediaType::Audio; }
    std::optional<AudioStreamBasicDescription> audioFormat() const override { return mFormat; }

    bool start(CaptureSessionPreset, SampleHandler onSample, ErrorHandler onError,
               CaptureError *error) override {
        // Makes a restart possible without registering the callbacks twice.
        stop();
        mOnSample = std::move(onSample);
        mOnError = std::move(onError);
        // The state of an earlier run is cleared before any callback is registered, so the new run
        // takes a new first time.
        mFailed.store(false, std::memory_order_relaxed);
        mStarted = false;
        mFrames = 0;
        // Ten milliseconds of frames: 480 at 48000 Hz, 441 at 44100 Hz.
        const uint32_t tenMilliseconds = uint32_t(std::lround(mFormat.mSampleRate / 100.0));
        mHardware.setBufferFrameSize(mInput, tenMilliseconds); // the nearest it takes otherwise
        if (mHardware.createIOProcID(mInput, &SoundInputSource::ioProc, this, mProc) !=
            kAudioHardwareNoError) {
            // Zero means that there is no callback to destroy, which is what stop tests.
            mProc = 0;
            return failed(error);
        }
        // Listens before the device starts, so a removal during the start is noticed too.
        mHardware.addDeviceListListener(&SoundInputSource::deviceListChanged, this);
        mListening = true;
        if (mHardware.startDevice(mInput, mProc) != kAudioHardwareNoError) {
            // Undoes the listener and the callback, so a failed start leaves nothing registered.
            stop();
            return failed(error);
        }
        return true;
    }

    // May be called at any time and repeatedly, as each part is undone only if it was set up;
    // start and the destructor rely on that.
    void stop() override {
        if (mListening)
            mHardware.removeDeviceListListener(&SoundInputSource::deviceListChanged, this);
        mListening = false;
        if (mProc)
            mHardware.destroyIOProcID(mInput, mProc);
        mProc = 0;
    }

private:
    // Always gives false, so start can return it directly. It asks the device afresh to tell a
    // missing one from one that merely failed; error may be null.
    bool failed(CaptureError *error) {
        if (error)
            *error = {gone() ? CaptureErrorCode::DeviceNotConnected
                             : CaptureErrorCode::DeviceFailed,
                      "The sound of " + mName + " could not be started."};
        return false;
    }

    // A device counts as gone if its streams cannot be read or if it has no input stream left.
    bool gone() {
        std::vector<AudioStreamID> streams;
        return mHardware.getStreams(mInput, AudioDirection::Input, streams) !=
                   kAudioHardwareNoError ||
               streams.empty();
    }

    void fail(const CaptureError &error) {
        // The exchange lets only the first caller through, so repeated list changes give one error
        // per start. The flag also silences take.
        if (!mFailed.exchange(true))
            mOnError(error);
    }

    static void deviceListChanged(void *clientData) {
        auto *self = static_cast<SoundInputSource *>(clientData);
        // The list also changes when other devices come or go, so this input is checked before
        // anything is reported.
        if (self->gone())
            self->fail({CaptureErrorCode::DeviceNotConnected,
                        "The sound input of " + self->mName + " went away."});
    }

    static void ioProc(AudioDeviceID, const AudioBufferList *inputData,
                       const AudioTimeStamp *inputTime, AudioBufferList *, const AudioTimeStamp *,
                       void *clientData) {
        static_cast<SoundInputSource *>(clientData)->take(inputData, inputTime);
    }

    // The input's IO thread.
    void take(const AudioBufferList *list, const AudioTimeStamp *time) {
        // Without a format description no sample can be made, so such input is dropped like an
        // empty list.
        if (!list || list->mNumberBuffers == 0 || mFailed.load(std::memory_order_relaxed) ||
            !mDescription)
            return;
        // Only the first buffer of the list is used.
        const AudioBuffer &buffer = list->mBuffers[0];
        const uint32_t bytesPerFrame = mFormat.mBytesPerFrame;
        // Whole frames only: 3840 bytes at 8 per frame are 480 frames. A frame size of 0 gives 0
        // frames and ends below instead of dividing by zero.
        const int64_t frames = bytesPerFrame ? buffer.mDataByteSize / bytesPerFrame : 0;
        if (frames <= 0 || !buffer.mData)
            return;
        const int32_t rate = int32_t(std::lround(mFormat.mSampleRate));
        if (!mStarted) {
            // The first sample was captured a buffer's length before the
            // cycle's time.
            const uint64_t host =
                (time && (time->mFlags & kAudioTimeStampHostTimeValid))
                    ? time->mHostTime
                    : uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
            // Turns nanoseconds into a count of samples: 2 s at 48000 Hz is 96000, less a buffer
            // of 480 gives 95520.
            mFirstTick = int64_t(std::llround(double(host) * 1e-9 * rate)) - frames;
            mStarted = true;
        }
        const auto *bytes = static_cast<const uint8_t *>(buffer.mData);
        // The sample owns a copy, so it can be kept after the callback has returned.
        auto data = std::make_shared<const std::vector<uint8_t>>(bytes, bytes + size_t(frames) *
                                                                                    bytesPerFrame);
        // Times follow from the frames counted, not from later callback times, so jitter leaves no
        // gaps: after a first buffer of 480 at 95520 the next starts at 96000.
        SampleBufferRef sample = SampleBuffer::createForAudio(
            std::move(data), mDescription, frames,
            {{makeMediaTime(1, rate), makeMediaTime(mFirstTick + mFrames, rate),
              kMediaTimeInvalid}});
        // Counted even if no sample could be made, so the later ones keep their right times.
        mFrames += frames;
        if (sample)
            mOnSample(sample);
    }

    AudioHardware &mHardware;
    const AudioDeviceID mInput;
    const std::string mName;
    const AudioStreamBasicDescription mFormat;
    const AudioFormatDescriptionRef mDescription;

    // Control thread.
    AudioDeviceIOProcID mProc = 0;
    bool mListening = false;
    SampleHandler mOnSample;
    ErrorHandler mOnError;

    // Atomic because the listener sets it while the IO thread reads it.
    std::atomic<bool> mFailed{false};
    // IO thread only while started.
    bool mStarted = false;
    int64_t mFirstTick = 0; // the first sample's time, in samples of the monotonic clock
    // Frames received since the first buffer; added to mFirstTick it gives the next sample's time.
    int64_t mFrames = 0;
};

} // namespace

std::unique_ptr<CaptureSource> makeSoundInputSource(AudioHardware &hardware, AudioDeviceID input,
                                                    const std::string &deviceName,
                                                    CaptureError *error) {
    std::vector<AudioStreamID> streams;
    AudioStreamBasicDescription format;
    // The order matters: front() needs a stream, and the format is read only after its call has
    // succeeded. Every failure here, an unusable rate or channel count included, is reported as
    // not connected.
    if (hardware.getStreams(input, AudioDirection::Input, streams) != kAudioHardwareNoError ||
        streams.empty() ||
        hardware.getStreamVirtualFormat(streams.front(), format) != kAudioHardwareNoError ||
        format.mSampleRate <= 0.0 || format.mChannelsPerFrame == 0) {
        if (error)
            *error = {CaptureErrorCode::DeviceNotConnected,
                      "The sound input of " + deviceName + " is not connected."};
        return nullptr;
    }
    return std::make_unique<SoundInputSource>(hardware, input, deviceName, format);
}

SoundInputCaptureDevice::SoundInputCaptureDevice(AudioHardware &hardware, AudioDeviceID input)
    : mHardware(hardware), mInput(input) {
    hardware.getDeviceUID(input, mUID);
    hardware.getDeviceName(input, mName);
}

std::unique_ptr<CaptureSource> SoundInputCaptureDevice::openSource(CaptureMediaType type,
                                                                   CaptureError *error) {
    // Another media type gives null and leaves error untouched, so a caller cannot rely on it
    // being filled.
    if (type != CaptureMediaType::Audio)
        return nullptr;
    if (!isConnected()) {
        if (error)
            *error = {CaptureErrorCode::DeviceNotConnected,
                      "The sound input " + mName + " is not connected."};
        return nullptr;
    }
    // Can still give null after the check above, as the streams and the format are read anew.
    return makeSoundInputSource(mHardware, mInput, mName, error);
}

} // namespace platform
