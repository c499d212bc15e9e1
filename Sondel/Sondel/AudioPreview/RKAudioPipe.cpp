/*
 * Carries sound between two audio threads through a buffer kept by the base class. Input lists are
 * split by channel count: a mono buffer is doubled into stereo slices, while any other buffer goes
 * to takeInput as it is. Output lists are handed on buffer by buffer to serveOutput. The public
 * calls that touch the stream take _lock, and takeMono runs with it already held. The overrides at
 * the end turn reported trouble into system log lines.
 */
#include "Sondel/Sondel/AudioPreview/RKAudioPipe.h"

#include "Platform/app/system_log.h"

namespace sondel {

RKAudioPipe::RKAudioPipe(const AudioStreamBasicDescription &input,
                         const AudioStreamBasicDescription &output)
    : BasicAudioPipe(input, output) {}

std::shared_ptr<RKAudioPipe>
RKAudioPipe::initWithInputDescription(const AudioStreamBasicDescription &input,
                                      const AudioStreamBasicDescription &output) {
    return std::make_shared<RKAudioPipe>(input, output);
}

void RKAudioPipe::receiveInputBufferList(const AudioBufferList *list) {
    std::lock_guard<std::mutex> lock(_lock);
    if (!list) {
        refuse("a null input list");
        return;
    }
    const AudioBuffer *buffers = list->mBuffers;
    for (uint32_t i = 0; i < list->mNumberBuffers; ++i) {
        if (buffers[i].mNumberChannels == 1)
            takeMono(buffers[i]);
        else
            takeInput(buffers[i]);
    }
}

void RKAudioPipe::takeMono(const AudioBuffer &buffer) {
    const auto *samples = static_cast<const float *>(buffer.mData);
    // A trailing partial sample is dropped: 10 bytes count as 2 samples.
    uint64_t frames = buffer.mDataByteSize / sizeof(float);
    if (!samples && frames > 0) {
        refuse("an input buffer without data");
        return;
    }
    // The rule for an oversized chunk, applied to the stereo it becomes.
    if (frames * kFrameBytes >= kBufferSize) {
        // A mono sample takes 4 bytes and its stereo frame 8, so 81,920 bytes of mono already
        // reach the limit. The check has to be made here, because takeInput sees slices of at most
        // 8,192 bytes. One sample makes one frame, so the skip in frames also advances samples.
        const uint64_t skip = oversizeDrop(frames * kFrameBytes) / kFrameBytes;
        samples += skip;
        frames -= skip;
        inputTooLarge(buffer.mDataByteSize, frames * sizeof(float));
    }
    while (frames > 0) {
        const size_t slice = static_cast<size_t>(std::min<uint64_t>(frames, kMonoSliceFrames));
        for (size_t i = 0; i < slice; ++i)
            mStereoSlice[2 * i] = mStereoSlice[2 * i + 1] = samples[i];
        AudioBuffer stereo;
        stereo.mNumberChannels = 2;
        stereo.mDataByteSize = static_cast<uint32_t>(slice * kFrameBytes);
        // Every pass reuses this array, so takeInput has to be done with the samples when it
        // returns.
        stereo.mData = mStereoSlice;
        takeInput(stereo);
        samples += slice;
        frames -= slice;
    }
}

void RKAudioPipe::requestOutputBufferList(AudioBufferList *list) {
    std::lock_guard<std::mutex> lock(_lock);
    if (!list) {
        refuse("a null output list");
        return;
    }
    AudioBuffer *buffers = list->mBuffers;
    for (uint32_t i = 0; i < list->mNumberBuffers; ++i)
        serveOutput(buffers[i]);
}

void RKAudioPipe::setinputAudioDescription(AudioStreamBasicDescription description) {
    std::lock_guard<std::mutex> lock(_lock);
    _inputStreamDescription = description;
    // A new format gets its own log line if it fails too.
    mConversionFailureLogged = false;
}

void RKAudioPipe::conversionFailed(const char *message) {
    // An input format the converter refuses (an all-zero one when the input
    // has no stream) fails every output request, at the output's IO rate.
    if (mConversionFailureLogged)
        return;
    mConversionFailureLogged = true;
    systemLog("error %s", message);
}

void RKAudioPipe::bufferRefused(const char *what) {
    systemLog("the monitoring pipe refused %s", what);
}

void RKAudioPipe::inputTooLarge(uint64_t chunkBytes, uint64_t keptBytes) {
    systemLog("audio input of %llu bytes fills the monitoring buffer: kept its newest %llu bytes",
              static_cast<unsigned long long>(chunkBytes),
              static_cast<unsigned long long>(keptBytes));
}

} // namespace sondel
