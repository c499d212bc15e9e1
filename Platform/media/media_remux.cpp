/*
 * Reserves the output name, lets libavformat demux the input and mux its video and audio packets
 * again, and deletes the name if the copy did not complete. remuxMediaFile owns the name and the
 * caller's optional error pointer; copyPackets owns the libavformat contexts and has closed the
 * output by the time it returns, so the unlink comes after the close. The muxer needs its calls in
 * this order: add streams, open the file, write the header, the packets, then the trailer.
 */
#include "Platform/media/media_remux.h"

#include "Platform/media/ffmpeg_decoding.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The output of one copy, closed whatever happens.
struct OutputCloser {
    // pb is still null when the copy fails before avio_open. avformat_free_context does not close
    // it, so it is closed here first.
    void operator()(AVFormatContext *output) const {
        if (output->pb)
            avio_closep(&output->pb);
        avformat_free_context(output);
    }
};

// Expects error to be non-null and the file at to to be the caller's own: avio_open truncates
// whatever is there.
RemuxResult copyPackets(const std::string &from, const std::string &to, RemuxContainer container,
                        const RemuxProgress &progress, std::string *error) {
    // The "file:" protocol, so that no part of a name is taken for another.
    AVFormatContext *opened = nullptr;
    int status = avformat_open_input(&opened, ("file:" + from).c_str(), nullptr, nullptr);
    FormatContextPtr input(opened);
    if (status < 0) {
        *error = "Cannot open " + from + ": " + ffmpegErrorText(status);
        return RemuxResult::Failed;
    }
    if ((status = avformat_find_stream_info(input.get(), nullptr)) < 0) {
        *error = "Cannot read the streams of " + from + ": " + ffmpegErrorText(status);
        return RemuxResult::Failed;
    }
    const char *format = container == RemuxContainer::QuickTimeMovie ? "mov" : "mp4";
    AVFormatContext *made = nullptr;
    avformat_alloc_output_context2(&made, nullptr, format, nullptr);
    std::unique_ptr<AVFormatContext, OutputCloser> output(made);
    if (!output) {
        *error = std::string("The ") + format + " muxer is not available";
        return RemuxResult::Failed;
    }
    // Input stream index -> output stream index, -1 for streams left out.
    std::vector<int> mapping(input->nb_streams, -1);
    // Output indexes count only the streams kept: video, subtitle, audio gives the mapping 0, -1,
    // 1.
    int streams = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream *in = input->streams[i];
        const AVMediaType type = in->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
            continue;
        AVStream *out = avformat_new_stream(output.get(), nullptr);
        if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0) {
            *error = "Cannot add a stream to " + to;
            return RemuxResult::Failed;
        }
        out->codecpar->codec_tag = 0; // the container's own tag for the codec
        // Only a hint: writing the header may choose another time base, which is why the packet
        // loop reads out->time_base afresh.
        out->time_base = in->time_base;
        out->sample_aspect_ratio = in->sample_aspect_ratio;
        mapping[i] = streams++;
    }
    if (streams == 0) {
        *error = from + " has no video or audio stream";
        return RemuxResult::Failed;
    }
    if ((status = avio_open(&output->pb, ("file:" + to).c_str(), AVIO_FLAG_WRITE)) < 0) {
        *error = "Cannot write " + to + ": " + ffmpegErrorText(status);
        return RemuxResult::Failed;
    }
    if ((status = avformat_write_header(output.get(), nullptr)) < 0) {
        *error = "Cannot write the header of " + to + ": " + ffmpegErrorText(status);
        return RemuxResult::Failed;
    }
    // Seconds. 0 stands for an unknown length; progress is then not called during the loop, so
    // such a copy cannot be cancelled.
    const double duration = input->duration > 0 ? double(input->duration) / AV_TIME_BASE : 0.0;
    PacketPtr owned(av_packet_alloc());
    AVPacket *packet = owned.get();
    RemuxResult result = RemuxResult::Completed;
    // A negative status ends the loop both at the end of the input and on a read error; the
    // AVERROR_EOF check below tells them apart.
    while (packet && (status = av_read_frame(input.get(), packet)) >= 0) {
        const int index = mapping[size_t(packet->stream_index)];
        if (index < 0) {
            av_packet_unref(packet);
            continue;
        }
        const AVStream *in = input->streams[packet->stream_index];
        const AVStream *out = output->streams[index];
        // Packets without a pts are copied without a report. With a time base of 1/90000 and a 10
        // second file, pts 450000 is 5 seconds and reports 0.5.
        if (progress && duration > 0.0 && packet->pts != AV_NOPTS_VALUE &&
            !progress(float(std::min(1.0, packet->pts * av_q2d(in->time_base) / duration)))) {
            av_packet_unref(packet);
            result = RemuxResult::Cancelled;
            *error = "The copy was cancelled";
            break;
        }
        // Moves pts, dts and duration to the output's ticks: 3003 in 1/90000 becomes 1001 in
        // 1/30000.
        av_packet_rescale_ts(packet, in->time_base, out->time_base);
        packet->stream_index = index;
        // The byte position belonged to the input file; -1 marks it unknown.
        packet->pos = -1;
        // Takes over the packet's data and leaves it blank even on failure, so no unref is needed
        // here.
        if ((status = av_interleaved_write_frame(output.get(), packet)) < 0) {
            result = RemuxResult::Failed;
            *error = "Cannot write " + to + ": " + ffmpegErrorText(status);
            break;
        }
    }
    if (result != RemuxResult::Completed)
        return result;
    if (status != AVERROR_EOF) {
        *error = "Cannot read " + from + ": " + ffmpegErrorText(status);
        return RemuxResult::Failed;
    }
    // Flushes the packets still queued for interleaving and writes the index, without which the
    // file does not play.
    if ((status = av_write_trailer(output.get())) < 0) {
        *error = "Cannot finish " + to + ": " + ffmpegErrorText(status);
        return RemuxResult::Failed;
    }
    // The answer is ignored, as nothing is left to cancel.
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
    // Returns before the unlink below, so an entry that was already there is not removed.
    if (fd < 0) {
        // Saved first, because building the message may change errno.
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
