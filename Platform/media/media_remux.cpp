#include "Platform/media/media_remux.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The two contexts of one copy, closed whatever happens.
struct RemuxContexts {
    AVFormatContext *input = nullptr;
    AVFormatContext *output = nullptr;
    ~RemuxContexts() {
        if (output) {
            if (output->pb)
                avio_closep(&output->pb);
            avformat_free_context(output);
        }
        avformat_close_input(&input);
    }
};

RemuxResult copyPackets(const std::string &from, const std::string &to, RemuxContainer container,
                        const RemuxProgress &progress, std::string *error) {
    RemuxContexts contexts;
    // The "file:" protocol, so that no part of a name is taken for another.
    int status = avformat_open_input(&contexts.input, ("file:" + from).c_str(), nullptr, nullptr);
    if (status < 0) {
        *error = "Cannot open " + from + ": " + averror(status);
        return RemuxResult::Failed;
    }
    if ((status = avformat_find_stream_info(contexts.input, nullptr)) < 0) {
        *error = "Cannot read the streams of " + from + ": " + averror(status);
        return RemuxResult::Failed;
    }
    const char *format = container == RemuxContainer::QuickTimeMovie ? "mov" : "mp4";
    if (avformat_alloc_output_context2(&contexts.output, nullptr, format, nullptr) < 0 ||
        !contexts.output) {
        *error = std::string("The ") + format + " muxer is not available";
        return RemuxResult::Failed;
    }
    // Input stream index -> output stream index, -1 for streams left out.
    std::vector<int> mapping(contexts.input->nb_streams, -1);
    int streams = 0;
    for (unsigned i = 0; i < contexts.input->nb_streams; ++i) {
        const AVStream *in = contexts.input->streams[i];
        const AVMediaType type = in->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
            continue;
        AVStream *out = avformat_new_stream(contexts.output, nullptr);
        if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0) {
            *error = "Cannot add a stream to " + to;
            return RemuxResult::Failed;
        }
        out->codecpar->codec_tag = 0; // the container's own tag for the codec
        out->time_base = in->time_base;
        out->sample_aspect_ratio = in->sample_aspect_ratio;
        mapping[i] = streams++;
    }
    if (streams == 0) {
        *error = from + " has no video or audio stream";
        return RemuxResult::Failed;
    }
    if ((status = avio_open(&contexts.output->pb, ("file:" + to).c_str(), AVIO_FLAG_WRITE)) < 0) {
        *error = "Cannot write " + to + ": " + averror(status);
        return RemuxResult::Failed;
    }
    if ((status = avformat_write_header(contexts.output, nullptr)) < 0) {
        *error = "Cannot write the header of " + to + ": " + averror(status);
        return RemuxResult::Failed;
    }
    const double duration =
        contexts.input->duration > 0 ? double(contexts.input->duration) / AV_TIME_BASE : 0.0;
    AVPacket *packet = av_packet_alloc();
    RemuxResult result = RemuxResult::Completed;
    while (packet && (status = av_read_frame(contexts.input, packet)) >= 0) {
        const int index = mapping[size_t(packet->stream_index)];
        if (index < 0) {
            av_packet_unref(packet);
            continue;
        }
        const AVStream *in = contexts.input->streams[packet->stream_index];
        const AVStream *out = contexts.output->streams[index];
        if (progress && duration > 0.0 && packet->pts != AV_NOPTS_VALUE &&
            !progress(float(std::min(1.0, packet->pts * av_q2d(in->time_base) / duration)))) {
            av_packet_unref(packet);
            result = RemuxResult::Cancelled;
            *error = "The copy was cancelled";
            break;
        }
        av_packet_rescale_ts(packet, in->time_base, out->time_base);
        packet->stream_index = index;
        packet->pos = -1;
        if ((status = av_interleaved_write_frame(contexts.output, packet)) < 0) {
            result = RemuxResult::Failed;
            *error = "Cannot write " + to + ": " + averror(status);
            break;
        }
    }
    av_packet_free(&packet);
    if (result != RemuxResult::Completed)
        return result;
    if (status != AVERROR_EOF) {
        *error = "Cannot read " + from + ": " + averror(status);
        return RemuxResult::Failed;
    }
    if ((status = av_write_trailer(contexts.output)) < 0) {
        *error = "Cannot finish " + to + ": " + averror(status);
        return RemuxResult::Failed;
    }
    if (progress)
        progress(1.0f);
    return RemuxResult::Completed;
}

} // namespace

RemuxResult remuxMediaFile(const std::string &from, const std::string &to, RemuxContainer container,
                           const RemuxProgress &progress, std::string *error) {
    std::string reason;
    if (to.empty()) {
        if (error)
            *error = "No output file was given";
        return RemuxResult::Failed;
    }
    // The name is taken here, exclusively, so the copy never lands on an
    // entry that exists (or appears meanwhile).
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int code = errno;
        if (error)
            *error = "Cannot create " + to + ": " + strerror(code);
        return code == EEXIST ? RemuxResult::OutputExists : RemuxResult::Failed;
    }
    ::close(fd);
    const RemuxResult result = copyPackets(from, to, container, progress, &reason);
    if (result != RemuxResult::Completed)
        ::unlink(to.c_str()); // our own, unfinished
    if (error)
        *error = reason;
    return result;
}

} // namespace platform
