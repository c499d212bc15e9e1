/*
 * Plays captured audio on the default output device. Starting the session registers an IO
 * procedure there; each captured buffer is then turned into stereo at the device's rate and
 * appended to a queue, which the procedure drains on the device's side. The device lock orders
 * start and stop, the convert lock covers the converter, and the queue lock is the one that both
 * sides share. Buffers that arrive before the device has started or after it has stopped are
 * dropped.
 */
#include "Platform/capture/audio_preview_output.h"

#include "Platform/app/system_log.h"

#include <samplerate.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

namespace {
// Caps the delay between capture and playback: when sound arrives faster than the device takes it,
// the oldest part is dropped.
constexpr double kLongestQueueSeconds = 0.2;
// Device cycles of sound to gather before playing, so that a late capture buffer doesn't at once
// leave a gap.
constexpr uint32_t kReserveCycles = 2;
} // namespace

// Stereo at the output's rate from the source's format.
struct CaptureAudioPreviewOutput::Converter {
    double inputRate = 0.0;
    double outputRate = 0.0;
    uint32_t channels = 0;
    SRC_STATE *state = nullptr;
    std::vector<float> stereo;
    std::vector<float> converted;

    // The state is still null when src_new failed and the half-built converter is thrown away.
    ~Converter() {
        if (state)
            src_delete(state);
    }
};

CaptureAudioPreviewOutput::CaptureAudioPreviewOutput() = default;

// The IO procedure holds a bare pointer to this object, so it has to be gone before the members
// are.
CaptureAudioPreviewOutput::~CaptureAudioPreviewOutput() {
    stopDevice();
}

void CaptureAudioPreviewOutput::setVolume(float volume) {
    // Negative volumes become silence; values above 1 pass through and amplify.
    mVolume.store(std::max(volume, 0.0f), std::memory_order_relaxed);
}

void CaptureAudioPreviewOutput::sessionDidStartRunning() {
    std::lock_guard<std::mutex> lock(mDeviceLock);
    if (mProc)
        return;
    AudioHardware &hardware = audioHardware();
    AudioDeviceID device = kAudioObjectUnknown;
    std::vector<AudioStreamID> streams;
    AudioStreamBasicDescription format;
    uint32_t frames = 0;
    // The order matters: each query uses what an earlier one found, and streams.front() is reached
    // only when the list isn't empty.
    if (hardware.getDefaultDevice(AudioDirection::Output, device) != kAudioHardwareNoError ||
        device == kAudioObjectUnknown ||
        hardware.getStreams(device, AudioDirection::Output, streams) != kAudioHardwareNoError ||
        streams.empty() ||
        hardware.getStreamVirtualFormat(streams.front(), format) != kAudioHardwareNoError ||
        hardware.getBufferFrameSize(device, frames) != kAudioHardwareNoError) {
        systemLog("audio preview: no output device to play on");
        return;
    }
    AudioDeviceIOProcID proc = 0;
    if (hardware.createIOProcID(device, &CaptureAudioPreviewOutput::ioProc, this, proc) !=
        kAudioHardwareNoError) {
        systemLog("audio preview: the output device takes no sound");
        return;
    }
    {
        // Sound left from an earlier run is dropped before the procedure can start reading the
        // queue.
        std::lock_guard<std::mutex> queue(mQueueLock);
        mQueue.clear();
        mPlaying = false;
        mReserveFrames = size_t(frames) * kReserveCycles;
    }
    mOutputRate.store(format.mSampleRate, std::memory_order_relaxed);
    // On failure mProc stays 0, so the next session start tries again from the beginning.
    if (const OSStatus status = hardware.startDevice(device, proc)) {
        systemLog("audio preview: the output device did not start (%d)", int(status));
        hardware.destroyIOProcID(device, proc);
        return;
    }
    mHardware = &hardware;
    mProc = proc;
    // Set last, since takeSample queues nothing while the device is unknown.
    mDevice.store(device, std::memory_order_relaxed);
}

void CaptureAudioPreviewOutput::sessionWillStopRunning(const CaptureError *) {
    stopDevice();
}

void CaptureAudioPreviewOutput::stopDevice() {
    std::lock_guard<std::mutex> lock(mDeviceLock);
    // A second call, such as the destructor's after a normal stop, ends here.
    if (!mProc)
        return;
    mHardware->destroyIOProcID(mDevice.load(std::memory_order_relaxed), mProc);
    mProc = 0;
    mHardware = nullptr;
    mDevice.store(kAudioObjectUnknown, std::memory_order_relaxed);
}

void CaptureAudioPreviewOutput::takeSample(const SampleBufferRef &sample,
                                           const CaptureConnectionRef &) {
    const double outputRate = mOutputRate.load(std::memory_order_relaxed);
    if (mDevice.load(std::memory_order_relaxed) == kAudioObjectUnknown || outputRate <= 0.0 ||
        !sample->dataBuffer())
        return;
    const AudioStreamBasicDescription &format = sample->audioFormatDescription()->streamDescription;
    // Only interleaved 32-bit float is played, because the copy below reads the bytes as such;
    // other formats are ignored without a message.
    if (!(format.mFormatFlags & kAudioFormatFlagIsFloat) || format.mBitsPerChannel != 32 ||
        (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) || format.mChannelsPerFrame == 0)
        return;
    const size_t frames = size_t(sample->numSamples());
    const uint32_t channels = format.mChannelsPerFrame;

    std::lock_guard<std::mutex> convert(mConvertLock);
    // The converter is kept between buffers because it carries the end of one into the next; only
    // a change of either rate replaces it.
    if (!mConverter || mConverter->inputRate != format.mSampleRate ||
        mConverter->outputRate != outputRate) {
        auto converter = std::make_unique<Converter>();
        int error = 0;
        converter->state = src_new(SRC_LINEAR, 2, &error);
        if (!converter->state) {
            systemLog("audio preview: no rate converter (%s)", src_strerror(error));
            return;
        }
        converter->inputRate = format.mSampleRate;
        converter->outputRate = outputRate;
        mConverter = std::move(converter);
    }
    Converter &c = *mConverter;
    c.stereo.resize(frames * 2);
    const auto *data = reinterpret_cast<const uint8_t *>(sample->dataBuffer()->data());
    // Takes the first two channels and doubles a mono one. With 4 channels, frame 3 has its left
    // sample at byte 48 and its right at byte 52.
    for (size_t i = 0; i < frames; ++i) {
        float left, right;
        std::memcpy(&left, data + (i * channels) * 4, 4);
        if (channels > 1)
            std::memcpy(&right, data + (i * channels + 1) * 4, 4);
        else
            right = left;
        c.stereo[i * 2] = left;
        c.stereo[i * 2 + 1] = right;
    }
    const double ratio = outputRate / format.mSampleRate;
    // Leaves 16 spare frames for rounding and for what the converter held back: 480 frames from
    // 24,000 to 48,000 Hz get room for 976 frames, or 1952 floats.
    c.converted.resize(size_t(double(frames) * ratio + 16) * 2);
    SRC_DATA job{};
    job.data_in = c.stereo.data();
    job.input_frames = long(frames);
    job.data_out = c.converted.data();
    job.output_frames = long(c.converted.size() / 2);
    job.src_ratio = ratio;
    if (src_process(c.state, &job) != 0)
        return;

    // Taken only after the conversion, so the IO procedure never waits for that work.
    std::lock_guard<std::mutex> queue(mQueueLock);
    mQueue.insert(mQueue.end(), c.converted.begin(),
                  c.converted.begin() + job.output_frames_gen * 2);
    // Doubling after the truncation keeps the count even, so trimming can't swap left and right.
    // At 48,000 Hz the limit is 19,200 samples; of 20,000 queued, the oldest 800 go.
    const size_t longest = size_t(outputRate * kLongestQueueSeconds) * 2;
    if (mQueue.size() > longest)
        mQueue.erase(mQueue.begin(), mQueue.begin() + long(mQueue.size() - longest));
}

void CaptureAudioPreviewOutput::ioProc(AudioDeviceID, const AudioBufferList *,
                                       const AudioTimeStamp *, AudioBufferList *outputData,
                                       const AudioTimeStamp *, void *clientData) {
    static_cast<CaptureAudioPreviewOutput *>(clientData)->play(outputData);
}

void CaptureAudioPreviewOutput::play(AudioBufferList *output) {
    if (!output || output->mNumberBuffers == 0)
        return;
    AudioBuffer &buffer = output->mBuffers[0];
    auto *samples = static_cast<float *>(buffer.mData);
    // Counts single samples, not frames, as the queue does.
    const size_t count = buffer.mDataByteSize / sizeof(float);
    const float volume = mVolume.load(std::memory_order_relaxed);
    size_t filled = 0;
    {
        std::lock_guard<std::mutex> lock(mQueueLock);
        // Playing begins only with the full reserve, and a queue that runs dry has to refill to it
        // first. With 512-frame cycles that is 1024 frames, or 2048 samples.
        if (!mPlaying && mQueue.size() >= mReserveFrames * 2)
            mPlaying = true;
        if (mPlaying) {
            filled = std::min(count, mQueue.size());
            for (size_t i = 0; i < filled; ++i)
                samples[i] = mQueue[i] * volume;
            mQueue.erase(mQueue.begin(), mQueue.begin() + long(filled));
            if (mQueue.empty())
                mPlaying = false;
        }
    }
    // Whatever the queue couldn't fill becomes silence, which is the whole buffer while the
    // reserve is gathering.
    std::fill(samples + filled, samples + count, 0.0f);
}

} // namespace platform
