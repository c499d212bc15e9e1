#pragma once

// Descriptions of media formats carried by sample buffers: the picture
// format and size of a video stream, the sample format and channel layout of
// an audio stream. Immutable once made; shared between threads.

#include "Platform/audio/stream_format.h"

#include <cstdint>
#include <memory>

using OSType = uint32_t;

// Pixel formats of picture buffers (four-character codes).
inline constexpr OSType kCVPixelFormatType_422YpCbCr8 = 0x32767579u;      // '2vuy': Cb Y0 Cr Y1
inline constexpr OSType kCVPixelFormatType_422YpCbCr8_yuvs = 0x79757673u; // 'yuvs': Y0 Cb Y1 Cr
inline constexpr OSType kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange = 0x34323076u; // '420v'
inline constexpr OSType kCVPixelFormatType_420YpCbCr8Planar = 0x79343230u;             // 'y420'

// The channel layout of an audio stream, 32 bytes as the platform lays it
// out: a layout tag, a channel bitmap and (unused here) one description.
struct AudioChannelDescription {
    uint32_t mChannelLabel = 0;
    uint32_t mChannelFlags = 0;
    float mCoordinates[3] = {0.0f, 0.0f, 0.0f};
};

struct AudioChannelLayout {
    uint32_t mChannelLayoutTag = 0;
    uint32_t mChannelBitmap = 0;
    uint32_t mNumberChannelDescriptions = 0;
    AudioChannelDescription mChannelDescriptions[1];
};
static_assert(sizeof(AudioChannelLayout) == 32);

inline constexpr uint32_t kAudioChannelLayoutTag_Mono = 0x00640001u;   // (100 << 16) | 1
inline constexpr uint32_t kAudioChannelLayoutTag_Stereo = 0x00650002u; // (101 << 16) | 2

namespace platform {

enum class MediaType { Video, Audio };

struct VideoFormatDescription {
    OSType codecType = 0; // the pixel format of uncompressed pictures
    int32_t width = 0;
    int32_t height = 0;
};

struct AudioFormatDescription {
    AudioStreamBasicDescription streamDescription;
    bool hasChannelLayout = false;
    AudioChannelLayout channelLayout;
};

using VideoFormatDescriptionRef = std::shared_ptr<const VideoFormatDescription>;
using AudioFormatDescriptionRef = std::shared_ptr<const AudioFormatDescription>;

// nullptr when a dimension is not above 0.
VideoFormatDescriptionRef makeVideoFormatDescription(OSType codecType, int32_t width,
                                                     int32_t height);

// nullptr when the description has no rate or no channels. The layout is
// optional (nullptr: none).
AudioFormatDescriptionRef makeAudioFormatDescription(const AudioStreamBasicDescription &description,
                                                     const AudioChannelLayout *layout);

} // namespace platform
