#pragma once

// Internal to the media layer (includes FFmpeg): the encoders behind the
// asset writer's inputs. Video: any of the four picture layouts converted to
// 4:2:0 (BT.601, limited range, as captured) and encoded by libx264 (preset
// veryfast, tune zerolatency, a key frame about every second). Audio: PCM
// converted to the encoder's format and rate, gathered in a FIFO into
// 1,024-sample frames stamped by a running sample count, and encoded by
// FFmpeg's AAC encoder. Each encoder runs on its input's thread only.

#include "Platform/media/asset_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <functional>
#include <memory>
#include <string>

namespace platform {

// Ticks per second of video times in the file: exact for frames of 1/24,
// 1/25, 1/30, 1/50, 1/60 s and their 1000/1001 variants.
inline constexpr int32_t kVideoTimescale = 120000;

// One queued unit of an input: a picture at a time, or an audio buffer.
// Times are relative to the session start.
struct QueuedMedia {
    PixelBufferRef picture;
    SampleBufferRef audio;
    MediaTime time = kMediaTimeInvalid;     // picture: its time; audio: its first sample's
    MediaTime duration = kMediaTimeInvalid; // picture: its duration when known
};

// Takes each encoded packet (stamped in timeBase); false when the file has
// failed and encoding should stop.
using PacketSink = std::function<bool(AVPacket *packet, AVRational timeBase)>;

class AssetWriterInput::Encoder {
public:
    virtual ~Encoder() = default;
    virtual const AVCodecContext *context() const = 0;
    // False with the reason in *error when the encoder fails; false without a
    // reason when the sink refused a packet.
    virtual bool encode(const QueuedMedia &media, const PacketSink &sink, std::string *error) = 0;
    // Encodes what is held back and drains the encoder.
    virtual bool finish(const PacketSink &sink, std::string *error) = 0;
    // Where the file ends, relative to the session start (invalid: at the
    // last sample): nothing after it is encoded, and the last picture lasts
    // until then. Given once, when the session has an end, before the next
    // encode or finish.
    virtual void setSessionEnd(MediaTime end) = 0;
};

std::unique_ptr<AssetWriterInput::Encoder> makeVideoEncoder(const VideoSettings &settings,
                                                            std::string *error);
std::unique_ptr<AssetWriterInput::Encoder> makeAudioEncoder(const AudioSettings &settings,
                                                            std::string *error);

// Whether the encoders can take pictures of the format.
bool isSupportedPixelFormat(OSType pixelFormat);
// Whether the audio encoder can convert PCM of the description.
bool isSupportedAudioFormat(const AudioStreamBasicDescription &description);

} // namespace platform
