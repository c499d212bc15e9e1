/*
 * Reads media files through FFmpeg and finds the picture on show at a given time. An opened input
 * supplies the streams, a decoder is built from one of them, and decodePictureAt drives both: it
 * flushes, seeks, then feeds packets and offers each received frame to a PictureAtTime until the
 * choice is made. Times pass between stream ticks and nanoseconds through the conversion helpers.
 * Failures return null with a text in *reason, which is written without a check, so callers must
 * supply it.
 */
#include "Platform/media/ffmpeg_decoding.h"

#include <algorithm>

namespace platform {

std::string ffmpegErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::unique_ptr<MediaInput> openMediaInput(const std::string &path, std::string *reason) {
    AVFormatContext *opened = nullptr;
    int status = avformat_open_input(&opened, path.c_str(), nullptr, nullptr);
    if (status < 0) {
        *reason = ffmpegErrorText(status);
        return nullptr;
    }
    auto input = std::make_unique<MediaInput>();
    // Owned from here on, so the early returns below also close the file.
    input->format.reset(opened);
    status = avformat_find_stream_info(opened, nullptr);
    if (status < 0) {
        *reason = "no stream information: " + ffmpegErrorText(status);
        return nullptr;
    }
    input->videoStream = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    input->audioStream = av_find_best_stream(opened, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // A missing stream comes back as a negative FFmpeg error code; clamping turns it into the -1
    // that stands for none.
    input->videoStream = std::max(input->videoStream, -1);
    input->audioStream = std::max(input->audioStream, -1);
    if (input->videoStream < 0 && input->audioStream < 0) {
        *reason = "no video or audio stream";
        return nullptr;
    }
    return input;
}

CodecContextPtr openDecoder(const AVStream *stream, int threads, std::string *reason) {
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        *reason = std::string("no decoder for ") + avcodec_get_name(stream->codecpar->codec_id);
        return nullptr;
    }
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) {
        *reason = "no memory for a decoder";
        return nullptr;
    }
    int status = avcodec_parameters_to_context(context.get(), stream->codecpar);
    if (status >= 0) {
        // The codec parameters carry no time base, so the decoder is told separately what unit the
        // packets' time stamps are in.
        context->pkt_timebase = stream->time_base;
        context->thread_count = threads;
        // Slices of a picture in parallel, never pictures: a frame-threaded
        // decoder holds a picture per thread and hands each over late.
        context->thread_type = FF_THREAD_SLICE;
        status = avcodec_open2(context.get(), codec, nullptr);
    }
    if (status < 0) {
        *reason = std::string("the ") + codec->name +
                  " decoder does not open: " + ffmpegErrorText(status);
        return nullptr;
    }
    return context;
}

int64_t nanosecondsOf(int64_t timestamp, AVRational timeBase) {
    // The marker for a missing time stamp must not be scaled like a time. A real one is: 3003
    // ticks of 1/90000 s become 33,366,667 ns.
    if (timestamp == AV_NOPTS_VALUE)
        return kNoTime;
    return av_rescale_q(timestamp, timeBase, AVRational{1, 1000000000});
}

int64_t timestampOf(int64_t nanoseconds, AVRational timeBase) {
    return av_rescale_q(nanoseconds, AVRational{1, 1000000000}, timeBase);
}

int64_t frameTimeNs(const AVFrame *frame, AVRational timeBase) {
    return nanosecondsOf(frame->best_effort_timestamp, timeBase);
}

bool seekToKeyFrameBefore(MediaInput &input, int64_t nanoseconds) {
    // Relies on openMediaInput having refused files with neither stream; otherwise the index would
    // be -1.
    const int index = input.videoStream >= 0 ? input.videoStream : input.audioStream;
    const AVStream *stream = input.format->streams[index];
    return av_seek_frame(input.format.get(), index, timestampOf(nanoseconds, stream->time_base),
                         AVSEEK_FLAG_BACKWARD) >= 0;
}

bool PictureAtTime::offer(FramePtr &picture, int64_t timeNs) {
    // For a target of 50 ms and pictures at 0, 33 and 67 ms, the first two are held in turn and
    // the third is refused, leaving 33. If the first picture starts at 100 ms it is kept and ends
    // the search at once. A picture without a time replaces the held one and the search goes on.
    if (timeNs != kNoTime && timeNs > mTargetNs && mChosen)
        return true;
    mChosen = std::move(picture);
    return timeNs != kNoTime && timeNs > mTargetNs;
}

FramePtr decodePictureAt(MediaInput &input, AVCodecContext *decoder, int64_t nanoseconds,
                         std::string *reason) {
    const AVStream *stream = input.video();
    if (!stream) {
        *reason = "no video stream";
        return nullptr;
    }
    // Drops pictures held from an earlier position and lets a decoder that was drained by a
    // previous call accept packets again.
    avcodec_flush_buffers(decoder);
    // A failed seek (at the start of a file, say) reads on from where it is.
    seekToKeyFrameBefore(input, nanoseconds);
    PictureAtTime choice(nanoseconds);
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame) {
        *reason = "no memory for decoding";
        return nullptr;
    }
    int lastError = 0;
    // Takes every picture the decoder has ready; true once the choice is made.
    const auto receive = [&] {
        for (;;) {
            // offer moves an accepted frame away, so the next round needs a new one; a refused
            // frame ends the loop.
            if (!frame)
                frame.reset(av_frame_alloc());
            const int status = avcodec_receive_frame(decoder, frame.get());
            if (status < 0)
                return false;
            if (choice.offer(frame, frameTimeNs(frame.get(), stream->time_base)))
                return true;
        }
    };
    bool chosen = false;
    while (!chosen) {
        const int status = av_read_frame(input.format.get(), packet.get());
        if (status < 0)
            break;
        if (packet->stream_index == input.videoStream) {
            const int sent = avcodec_send_packet(decoder, packet.get());
            // A rejected packet does not end the search, since later ones may still decode; its
            // error is kept for the message in case nothing does.
            if (sent < 0 && sent != AVERROR(EAGAIN))
                lastError = sent;
            chosen = receive();
        }
        av_packet_unref(packet.get());
    }
    if (!chosen) {
        // A null packet starts draining: the decoder gives up the pictures it still holds. If none
        // lies after the target, the last one offered stands.
        avcodec_send_packet(decoder, nullptr);
        receive();
    }
    if (!choice.holdsPicture()) {
        *reason = lastError < 0 ? "no picture decodes: " + ffmpegErrorText(lastError)
                                : std::string("no picture decodes");
        return nullptr;
    }
    return choice.take();
}

} // namespace platform
