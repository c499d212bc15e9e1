#pragma once

// A sample buffer: media samples with their format and timing, as capture
// sources hand them over and writers take them. A video buffer carries one
// picture (a PixelBuffer); an audio buffer carries a block of PCM frames in
// the layout its stream description gives (interleaved, or non-interleaved
// with one channel after the other). Immutable and shared between threads;
// a copy with new timing shares the samples.

#include "Platform/media/format_description.h"
#include "Platform/media/media_time.h"
#include "Platform/media/pixel_buffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

struct SampleTimingInfo {
    MediaTime duration;              // of one sample
    MediaTime presentationTimeStamp; // of the first sample the entry covers
    MediaTime decodeTimeStamp;       // invalid when it equals the presentation time
};

class SampleBuffer;
using SampleBufferRef = std::shared_ptr<const SampleBuffer>;

class SampleBuffer {
public:
    // One picture; nullptr without a picture or description.
    static SampleBufferRef createForImageBuffer(PixelBufferRef imageBuffer,
                                                VideoFormatDescriptionRef format,
                                                const SampleTimingInfo &timing);
    // numSamples PCM frames of format; data holds exactly numSamples frames
    // (numSamples * mBytesPerFrame bytes when interleaved, that many per
    // channel otherwise). nullptr when the sizes do not agree.
    static SampleBufferRef createForAudio(std::shared_ptr<const std::vector<uint8_t>> data,
                                          AudioFormatDescriptionRef format, int64_t numSamples,
                                          std::vector<SampleTimingInfo> timing);

    MediaType mediaType() const { return mType; }
    const VideoFormatDescriptionRef &videoFormatDescription() const { return mVideoFormat; }
    const AudioFormatDescriptionRef &audioFormatDescription() const { return mAudioFormat; }
    const PixelBufferRef &imageBuffer() const { return mImage; }
    const std::shared_ptr<const std::vector<uint8_t>> &dataBuffer() const { return mData; }
    int64_t numSamples() const { return mNumSamples; }
    const std::vector<SampleTimingInfo> &sampleTimingInfo() const { return mTiming; }

    // The same samples with other timing entries.
    SampleBufferRef copyWithNewTiming(std::vector<SampleTimingInfo> timing) const;

private:
    SampleBuffer() = default;

    MediaType mType = MediaType::Video;
    VideoFormatDescriptionRef mVideoFormat;
    AudioFormatDescriptionRef mAudioFormat;
    PixelBufferRef mImage;
    std::shared_ptr<const std::vector<uint8_t>> mData;
    int64_t mNumSamples = 0;
    std::vector<SampleTimingInfo> mTiming;
};

} // namespace platform
