/*
 * Builds sample buffers for pictures and PCM audio, refusing input that does not fit together by
 * returning nullptr. Each factory fills a fresh object before handing it out as a reference to
 * const, so no lock is needed to read its fields.
 */
#include "Platform/media/sample_buffer.h"

namespace platform {

SampleBufferRef SampleBuffer::createForImageBuffer(PixelBufferRef imageBuffer,
                                                   VideoFormatDescriptionRef format,
                                                   const SampleTimingInfo &timing) {
    if (!imageBuffer || !format)
        return nullptr;
    std::shared_ptr<SampleBuffer> buffer(new SampleBuffer);
    buffer->mType = MediaType::Video;
    buffer->mVideoFormat = std::move(format);
    buffer->mImage = std::move(imageBuffer);
    buffer->mNumSamples = 1;
    buffer->mTiming = {timing};
    return buffer;
}

SampleBufferRef SampleBuffer::createForAudio(std::shared_ptr<const std::vector<uint8_t>> data,
                                             AudioFormatDescriptionRef format, int64_t numSamples,
                                             std::vector<SampleTimingInfo> timing) {
    if (!data || !format || numSamples < 0)
        return nullptr;
    const AudioStreamBasicDescription &description = format->streamDescription;
    const bool interleaved = !(description.mFormatFlags & kAudioFormatFlagIsNonInterleaved);
    // Non-interleaved descriptions count the bytes of one channel only. For 16-bit stereo that is
    // 2 * 2 = 4, the same as the interleaved 4, so 1024 frames need 4096 bytes either way.
    const uint64_t bytesPerFrame =
        interleaved ? description.mBytesPerFrame
                    : uint64_t(description.mBytesPerFrame) * description.mChannelsPerFrame;
    // A frame size of 0 would let any frame count match empty data. Zero frames with empty data
    // are accepted.
    if (bytesPerFrame == 0 || data->size() != uint64_t(numSamples) * bytesPerFrame)
        return nullptr;
    std::shared_ptr<SampleBuffer> buffer(new SampleBuffer);
    buffer->mType = MediaType::Audio;
    buffer->mAudioFormat = std::move(format);
    buffer->mData = std::move(data);
    buffer->mNumSamples = numSamples;
    buffer->mTiming = std::move(timing);
    return buffer;
}

SampleBufferRef SampleBuffer::copyWithNewTiming(std::vector<SampleTimingInfo> timing) const {
    // Copies the shared pointers, not the picture or PCM bytes behind them.
    std::shared_ptr<SampleBuffer> copy(new SampleBuffer(*this));
    copy->mTiming = std::move(timing);
    return copy;
}

} // namespace platform
