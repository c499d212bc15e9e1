#pragma once

// Internal to the media layer (includes FFmpeg): reading a media file back.
// The input with its first video and first audio stream, their decoders,
// media times in nanoseconds, and the picture on show at a time (found from
// the key frame before it, decoding forward). Used by the player and the
// frame grabber; each object belongs to one thread at a time.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

struct FormatContextCloser {
    void operator()(AVFormatContext *format) const { avformat_close_input(&format); }
};
struct CodecContextFreer {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

inline constexpr int64_t kNoTime = INT64_MIN;

std::string ffmpegErrorText(int code);

// A media file opened for reading, with the index of its first video and
// first audio stream (-1 when it has none).
struct MediaInput {
    FormatContextPtr format;
    int videoStream = -1;
    int audioStream = -1;

    AVStream *video() const { return videoStream >= 0 ? format->streams[videoStream] : nullptr; }
    AVStream *audio() const { return audioStream >= 0 ? format->streams[audioStream] : nullptr; }
};

// nullptr, with the reason, when the file cannot be opened or read as media
// or has neither a video nor an audio stream.
std::unique_ptr<MediaInput> openMediaInput(const std::string &path, std::string *reason);

// A decoder for the stream. threads: 0 lets the decoder decode the slices
// of a picture on as many threads as the system suggests, 1 keeps it on the
// caller's thread. nullptr, with the
// reason, when there is no decoder or it does not open.
CodecContextPtr openDecoder(const AVStream *stream, int threads, std::string *reason);

// Times of a stream in nanoseconds and back; kNoTime for none.
int64_t nanosecondsOf(int64_t timestamp, AVRational timeBase);
int64_t timestampOf(int64_t nanoseconds, AVRational timeBase);
// The presentation time of a decoded frame (its best-effort time stamp).
int64_t frameTimeNs(const AVFrame *frame, AVRational timeBase);

// Moves the input to the key frame of its video stream (of its audio stream
// when it has no video) at or before the time; the other stream follows.
bool seekToKeyFrameBefore(MediaInput &input, int64_t nanoseconds);

// Among pictures in presentation order, the one on show at a target time:
// the last that starts at or before it, or the first when all start after.
class PictureAtTime {
public:
    explicit PictureAtTime(int64_t targetNs) : mTargetNs(targetNs) {}

    // Offers the next picture. True once the choice is made; the picture
    // offered is then left with the caller (it follows the chosen one)
    // unless it is the chosen one itself.
    bool offer(FramePtr &picture, int64_t timeNs);
    // The choice (at the end of the stream, the last picture offered).
    FramePtr take() { return std::move(mChosen); }
    bool holdsPicture() const { return mChosen != nullptr; }

private:
    int64_t mTargetNs;
    FramePtr mChosen;
};

// Decodes the picture on show at the time: from the key frame before it
// to the first picture after it. The decoder is flushed first. nullptr,
// with the reason, when no picture decodes.
FramePtr decodePictureAt(MediaInput &input, AVCodecContext *decoder, int64_t nanoseconds,
                         std::string *reason);

} // namespace platform
