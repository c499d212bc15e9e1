/*
 * Reads media files back so that tests can check what was written. probeMediaFile notes the
 * packets of the first video and the first audio stream and, if asked, decodes them, with
 * keepDecoded and pictureBrief reducing pictures to mean brightnesses. topLevelBoxes walks the box
 * headers by itself, remuxToFragmented repacks a file without re-encoding, and ffprobeErrors
 * gathers the complaints of the command-line tool. The functions share no state, and each opens
 * and closes what it uses.
 */
#include "tests/support/media_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/crc.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <fstream>

namespace testing_support {

namespace {

// Covers the payload alone, so a packet with other timestamps or flags but the same data has the
// same checksum.
uint32_t checksumOf(const AVPacket *packet) {
    return av_crc(av_crc_get_table(AV_CRC_32_IEEE), 0, packet->data, size_t(packet->size));
}

ProbedPicture summaryOf(const AVFrame *frame, AVRational timeBase) {
    // Plane 0 holds one luma byte per pixel in the format the caller checks for, hence the step of
    // 1. A frame without a timestamp is put at 0 seconds.
    return pictureBrief(frame->data[0], 1, size_t(frame->linesize[0]), frame->width, frame->height,
                        frame->pts == AV_NOPTS_VALUE ? 0.0 : frame->pts * av_q2d(timeBase));
}

void keepDecoded(ProbedStream &stream, const AVFrame *frame, AVRational timeBase) {
    ++stream.decodedFrames;
    if (frame->pts != AV_NOPTS_VALUE)
        stream.lastFrameSeconds = frame->pts * av_q2d(timeBase);
    // A decoded sound frame has width 0, which tells the two kinds apart. Frames in other pixel or
    // sample formats are counted, but their contents are not kept.
    if (frame->width > 0) {
        if (frame->format == AV_PIX_FMT_YUV420P)
            stream.pictures.push_back(summaryOf(frame, timeBase));
        if (stream.decodedFrames == 1 && frame->format == AV_PIX_FMT_YUV420P) {
            for (int plane = 0; plane < 3; ++plane) {
                // The chroma planes are halved both ways: 640 x 480 luma goes with 320 x 240
                // chroma. Copying row by row leaves out the padding that linesize can include.
                const int w = plane ? frame->width / 2 : frame->width;
                const int h = plane ? frame->height / 2 : frame->height;
                for (int y = 0; y < h; ++y)
                    stream.firstPicture[plane].insert(
                        stream.firstPicture[plane].end(),
                        frame->data[plane] + y * frame->linesize[plane],
                        frame->data[plane] + y * frame->linesize[plane] + w);
            }
        }
    } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
        // This format gives each channel its own plane, so data[0] is the first channel alone, not
        // interleaved samples.
        const float *samples = reinterpret_cast<const float *>(frame->data[0]);
        stream.channel0.insert(stream.channel0.end(), samples, samples + frame->nb_samples);
    }
}

} // namespace

// pixelStep is the distance between luma bytes: 1 for planar luma, 2 for packed 4:2:2, where
// `luma` must then point at the first luma byte.
ProbedPicture pictureBrief(const uint8_t *luma, size_t pixelStep, size_t bytesPerRow, int width,
                           int height, double seconds) {
    ProbedPicture picture;
    picture.seconds = seconds;
    // Every fourth pixel of every fourth row: enough for means, and quick
    // on long recordings.
    std::array<double, 16> sums{};
    std::array<int, 16> counts{};
    constexpr int kBlock = 32;
    // Rounded up, so that a partial block at the edge counts: 640 x 480 gives 20 x 15 blocks, and
    // a width of 100 gives 4 across.
    picture.blocksAcross = (width + kBlock - 1) / kBlock;
    const int blocksDown = (height + kBlock - 1) / kBlock;
    std::vector<double> blockSums(size_t(picture.blocksAcross * blocksDown));
    std::vector<int> blockCounts(blockSums.size());
    double total = 0.0;
    int samples = 0;
    for (int y = 0; y < height; y += 4) {
        const uint8_t *row = luma + size_t(y) * bytesPerRow;
        for (int x = 0; x < width; x += 4) {
            // A 4 x 4 grid over the picture, whatever its size. At 640 x 480, pixel (200, 300) is
            // in row 300 * 4 / 480 = 2 and column 200 * 4 / 640 = 1, so cell 9. Multiplying first
            // keeps the integer division from giving 0 everywhere.
            const size_t cell = size_t(y * 4 / height * 4 + x * 4 / width);
            const size_t block = size_t(y / kBlock * picture.blocksAcross + x / kBlock);
            const uint8_t value = row[size_t(x) * pixelStep];
            total += value;
            sums[cell] += value;
            ++counts[cell];
            blockSums[block] += value;
            ++blockCounts[block];
            ++samples;
        }
    }
    picture.meanLuma = samples ? total / samples : 0.0;
    // A tiny picture can leave cells unsampled: at width 8 only x = 0 and 4 are read, which fall
    // in columns 0 and 2. Such cells report 0.
    for (size_t cell = 0; cell < 16; ++cell)
        picture.cellLuma[cell] = counts[cell] ? sums[cell] / counts[cell] : 0.0;
    picture.blockLuma.resize(blockSums.size());
    for (size_t block = 0; block < blockSums.size(); ++block)
        picture.blockLuma[block] =
            blockCounts[block] ? float(blockSums[block] / blockCounts[block]) : 0.0f;
    return picture;
}

ProbedFile probeMediaFile(const std::filesystem::path &path, bool decode) {
    ProbedFile file;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        file.error = "cannot open";
        return file;
    }
    if (avformat_find_stream_info(format, nullptr) < 0) {
        file.error = "no stream info";
        avformat_close_input(&format);
        return file;
    }
    file.opened = true;
    // Both tables go by the container's stream number. Null means a stream that is not probed, or
    // one without a working decoder.
    std::vector<AVCodecContext *> decoders(format->nb_streams, nullptr);
    std::vector<ProbedStream *> streams(format->nb_streams, nullptr);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream *st = format->streams[i];
        const AVCodecParameters *par = st->codecpar;
        std::optional<ProbedStream> *slot = par->codec_type == AVMEDIA_TYPE_VIDEO   ? &file.video
                                            : par->codec_type == AVMEDIA_TYPE_AUDIO ? &file.audio
                                                                                    : nullptr;
        // Later streams of the same kind, and other kinds, keep their null entry, so the read loop
        // passes over their packets.
        if (!slot || *slot)
            continue;
        ProbedStream &stream = slot->emplace();
        streams[i] = &stream;
        stream.codec = avcodec_get_name(par->codec_id);
        stream.timeBaseNum = st->time_base.num;
        stream.timeBaseDen = st->time_base.den;
        stream.width = par->width;
        stream.height = par->height;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            const char *name = av_get_pix_fmt_name(AVPixelFormat(par->format));
            stream.pixelFormat = name ? name : "";
            AVRational sar = av_guess_sample_aspect_ratio(format, st, nullptr);
            stream.sarNum = sar.num;
            stream.sarDen = sar.den;
            stream.avgFrameRateNum = st->avg_frame_rate.num;
            stream.avgFrameRateDen = st->avg_frame_rate.den;
        }
        stream.sampleRate = par->sample_rate;
        stream.channels = par->ch_layout.nb_channels;
        stream.startSeconds =
            st->start_time == AV_NOPTS_VALUE ? 0.0 : st->start_time * av_q2d(st->time_base);
        // Taken from the duration libavformat reports for the stream, apart from durationSeconds,
        // which is worked out from the packets.
        if (st->duration != AV_NOPTS_VALUE)
            stream.headerEndSeconds = stream.startSeconds + st->duration * av_q2d(st->time_base);
        if (decode) {
            const AVCodec *codec = avcodec_find_decoder(par->codec_id);
            AVCodecContext *context = codec ? avcodec_alloc_context3(codec) : nullptr;
            if (context && avcodec_parameters_to_context(context, par) >= 0 &&
                avcodec_open2(context, codec, nullptr) >= 0) {
                // The decoder needs the unit of the packet times to correct a frame's timestamp
                // when it drops samples at the start of the sound.
                context->pkt_timebase = st->time_base;
                decoders[i] = context;
            } else {
                // Also reached with a null context, which the call accepts. The stream is then
                // still probed, just without decoded frames.
                avcodec_free_context(&context);
            }
        }
    }
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    auto drain = [&](unsigned index) {
        // One packet may yield no frame or several, so this takes frames until the decoder wants
        // more input or has ended.
        while (avcodec_receive_frame(decoders[index], frame) >= 0) {
            keepDecoded(*streams[index], frame, format->streams[index]->time_base);
            av_frame_unref(frame);
        }
    };
    std::vector<int64_t> firstPts(format->nb_streams, AV_NOPTS_VALUE);
    std::vector<int64_t> endPts(format->nb_streams, AV_NOPTS_VALUE);
    while (av_read_frame(format, packet) >= 0) {
        const unsigned index = unsigned(packet->stream_index);
        // Some demuxers add streams while reading, and their numbers would lie beyond these
        // tables.
        if (index < streams.size() && streams[index]) {
            ProbedStream &stream = *streams[index];
            stream.packets.push_back({packet->pts, packet->dts, packet->duration, packet->size,
                                      (packet->flags & AV_PKT_FLAG_KEY) != 0, checksumOf(packet)});
            if (packet->pts != AV_NOPTS_VALUE) {
                // Packets come in decoding order, so the first and last read need not be the
                // earliest and latest shown. Times 0, 3, 1, 2 of length 1 give a first of 0 and an
                // end of 4, though the last packet ends at 3.
                if (firstPts[index] == AV_NOPTS_VALUE || packet->pts < firstPts[index])
                    firstPts[index] = packet->pts;
                const int64_t end = packet->pts + packet->duration;
                if (endPts[index] == AV_NOPTS_VALUE || end > endPts[index])
                    endPts[index] = end;
            }
            if (decoders[index]) {
                if (avcodec_send_packet(decoders[index], packet) < 0)
                    ++stream.decodeErrors;
                drain(index);
            }
        }
        av_packet_unref(packet);
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        // Time before the stream's start is not counted. With a start of 0, a first packet at
        // -1024 and an end at 48000 in units of 1/48000, the duration is 1.0 second, not 1.021.
        if (streams[i] && firstPts[i] != AV_NOPTS_VALUE)
            streams[i]->durationSeconds =
                endPts[i] * av_q2d(format->streams[i]->time_base) -
                std::max(streams[i]->startSeconds,
                         firstPts[i] * av_q2d(format->streams[i]->time_base));
        if (decoders[i]) {
            // A null packet tells the decoder that the input is over, so that it gives up frames
            // held back for reordering. Without it the last pictures could be missing.
            avcodec_send_packet(decoders[i], nullptr);
            drain(i);
            avcodec_free_context(&decoders[i]);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return file;
}

std::vector<std::string> topLevelBoxes(const std::filesystem::path &path) {
    std::vector<std::string> boxes;
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const uint64_t size = uint64_t(in.tellg());
    uint64_t pos = 0;
    while (pos + 8 <= size) {
        unsigned char header[16];
        in.seekg(std::streamoff(pos));
        in.read(reinterpret_cast<char *>(header), 16);
        uint64_t boxSize = uint64_t(header[0]) << 24 | uint64_t(header[1]) << 16 |
                           uint64_t(header[2]) << 8 | header[3];
        // A size of 1 means that the real one follows the type as 64 bits, in bytes 8 to 15. A
        // size of 0 means that the box runs to the end of the file.
        if (boxSize == 1) {
            boxSize = 0;
            for (int i = 8; i < 16; ++i)
                boxSize = boxSize << 8 | header[i];
        } else if (boxSize == 0) {
            boxSize = size - pos;
        }
        boxes.emplace_back(reinterpret_cast<char *>(header + 4), 4);
        // A box cannot be smaller than its own 8-byte header, and a step of 0 would loop for ever.
        // The type is still listed before the walk stops.
        if (boxSize < 8)
            break;
        pos += boxSize;
    }
    return boxes;
}

} // namespace testing_support

namespace testing_support {

// `ok` carries the first failure past the remaining steps to the one clean-up at the end, which
// copes with an output that was never made or opened.
bool remuxToFragmented(const std::filesystem::path &from, const std::filesystem::path &to) {
    AVFormatContext *input = nullptr;
    if (avformat_open_input(&input, from.c_str(), nullptr, nullptr) < 0)
        return false;
    bool ok = avformat_find_stream_info(input, nullptr) >= 0;
    AVFormatContext *output = nullptr;
    ok = ok && avformat_alloc_output_context2(&output, nullptr, "mp4", to.c_str()) >= 0;
    for (unsigned i = 0; ok && i < input->nb_streams; ++i) {
        AVStream *stream = avformat_new_stream(output, nullptr);
        ok = stream && avcodec_parameters_copy(stream->codecpar, input->streams[i]->codecpar) >= 0;
        if (ok) {
            stream->time_base = input->streams[i]->time_base;
            // The tag belongs to the source container; 0 lets the mp4 muxer choose its own.
            stream->codecpar->codec_tag = 0;
        }
    }
    AVDictionary *options = nullptr;
    // Starts a fragment at each video keyframe and keeps the sample tables out of the moov, which
    // is written only once the first packets have been seen.
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+delay_moov", 0);
    ok = ok && avio_open(&output->pb, to.c_str(), AVIO_FLAG_WRITE) >= 0 &&
         avformat_write_header(output, &options) >= 0;
    av_dict_free(&options);
    AVPacket *packet = av_packet_alloc();
    while (ok && av_read_frame(input, packet) >= 0) {
        // Writing the header may have replaced the time base asked for above. If 1/30000 became
        // 1/90000, a time of 1001 turns into 3003.
        av_packet_rescale_ts(packet, input->streams[packet->stream_index]->time_base,
                             output->streams[packet->stream_index]->time_base);
        ok = av_interleaved_write_frame(output, packet) >= 0;
        av_packet_unref(packet);
    }
    ok = ok && av_write_trailer(output) >= 0;
    av_packet_free(&packet);
    // Freeing the context does not close the file, so it is closed first.
    if (output && output->pb)
        avio_closep(&output->pb);
    avformat_free_context(output);
    avformat_close_input(&input);
    return ok;
}

std::string ffprobeErrors(const std::filesystem::path &path) {
    // The order of the redirections matters: errors go to the pipe before the packet listing is
    // sent to /dev/null. The other way round, both would be lost. Listing packets makes the tool
    // read through the whole file.
    const std::string command =
        "ffprobe -v error -show_packets -of compact '" + path.string() + "' 2>&1 >/dev/null";
    std::string said;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        size_t got = 0;
        while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
            said.append(chunk, got);
        pclose(pipe);
    }
    return said;
}

} // namespace testing_support
