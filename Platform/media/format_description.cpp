/*
 * Checks the values given for a video or audio format and wraps them in a shared, const
 * description, or returns nullptr when they cannot describe a stream.
 */
#include "Platform/media/format_description.h"

namespace platform {

VideoFormatDescriptionRef makeVideoFormatDescription(OSType codecType, int32_t width,
                                                     int32_t height) {
    if (width <= 0 || height <= 0)
        return nullptr;
    return std::make_shared<const VideoFormatDescription>(
        VideoFormatDescription{codecType, width, height});
}

AudioFormatDescriptionRef makeAudioFormatDescription(const AudioStreamBasicDescription &description,
                                                     const AudioChannelLayout *layout) {
    // The comparison is negated so that a NaN rate is refused too; `mSampleRate <= 0.0` would let
    // it through.
    if (!(description.mSampleRate > 0.0) || description.mChannelsPerFrame == 0)
        return nullptr;
    AudioFormatDescription made;
    made.streamDescription = description;
    if (layout) {
        made.hasChannelLayout = true;
        made.channelLayout = *layout;
    }
    return std::make_shared<const AudioFormatDescription>(made);
}

} // namespace platform
