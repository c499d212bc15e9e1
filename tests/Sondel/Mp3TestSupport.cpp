/*
 * Builds test signals and buffer lists for the MP3 encoder tests and gives them two ways to judge
 * the result. One is a stream made by calling LAME directly, for comparison with the encoder's
 * bytes; the other is an FFmpeg decode that returns samples, stream properties and an error count.
 * splitFrames() cuts a stream into frames for checks on single headers. The decode swaps FFmpeg's
 * process-wide log callback and counts in a global, so two decodes must not run at the same time.
 */
#include "tests/Sondel/Mp3TestSupport.h"

#include "Sondel/Mp3FrameBuffer.h"

#include <lame/lame.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace mp3_test {

namespace {

// Samples are interleaved and a packet is one frame, so the packet and frame sizes are equal:
// stereo float gives 4 * 2 = 8 bytes for both and 32 bits per channel.
AudioStreamBasicDescription packedFormat(double rate, uint32_t channels, uint32_t bytesPerSample,
                                         AudioFormatFlags kind) {
    AudioStreamBasicDescription format;
    format.mSampleRate = rate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kind | kAudioFormatFlagIsPacked;
    format.mBytesPerPacket = bytesPerSample * channels;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = bytesPerSample * channels;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = 8 * bytesPerSample;
    return format;
}

} // namespace

AudioStreamBasicDescription floatFormat(double rate, uint32_t channels) {
    return packedFormat(rate, channels, 4, kAudioFormatFlagIsFloat);
}

AudioStreamBasicDescription int16Format(double rate, uint32_t channels) {
    return packedFormat(rate, channels, 2, kAudioFormatFlagIsSignedInteger);
}

std::vector<float> tone(double frequency, double rate, int frames, int channels, float amplitude) {
    // The cast comes before the product, so a long signal is not counted in int.
    std::vector<float> samples(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        // The phase is worked out from the index each time, so no rounding error builds up over a
        // long tone.
        const double value = amplitude * std::sin(2 * M_PI * frequency * i / rate);
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(i) * channels + c] = static_cast<float>(value);
    }
    return samples;
}

std::vector<float> chirp(double f0, double f1, double rate, int frames, int channels) {
    const double duration = frames / rate;
    // The phase is the integral of a frequency that rises evenly from f0 to f1, hence the 2 in the
    // divisor; without it the sweep would end at 2 * f1 - f0.
    auto at = [&](double t) {
        return 0.5 * std::sin(2 * M_PI * (f0 * t + (f1 - f0) * t * t / (2 * duration)));
    };
    std::vector<float> samples(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        // At 48 kHz the 0.00025 s delay is 12 frames. Times before 0 are held at 0, where the sine
        // is 0, so the delayed channel starts with silence.
        const double t = i / rate;
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(i) * channels + c] =
                static_cast<float>(at(std::max(0.0, t - c * 0.00025)));
    }
    return samples;
}

std::vector<short> toInt16(const std::vector<float> &samples) {
    std::vector<short> out(samples.size());
    // Clamping first keeps the result within short: 1.0 gives 32767, -1.0 gives -32767, and 1.5 is
    // held at 32767 instead of overflowing.
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = static_cast<short>(std::lrint(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    return out;
}

AudioBufferList oneBufferList(const void *data, uint32_t bytes, uint32_t channels) {
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0].mNumberChannels = channels;
    list.mBuffers[0].mDataByteSize = bytes;
    // Only the pointer is stored, so the bytes have to outlive the list, and a write through the
    // list changes the caller's data.
    list.mBuffers[0].mData = const_cast<void *>(data);
    return list;
}

void BufferListStorage::add(const void *data, uint32_t bytes, uint32_t channels) {
    mBuffers.push_back({channels, bytes, const_cast<void *>(data)});
}

// Lays out a header followed by the entries in one block of memory. The pointer holds until the
// next call or the end of this object; buffers added later show up only in a new call.
const AudioBufferList *BufferListStorage::list() {
    // The header takes the room of one entry (count plus padding).
    static_assert(offsetof(AudioBufferList, mBuffers) <= sizeof(AudioBuffer));
    // One extra element makes room for the header, so three buffers take four elements. Using
    // AudioBuffer as the element type also gives the block its alignment.
    mStorage.assign(mBuffers.size() + 1, AudioBuffer{});
    auto *list = reinterpret_cast<AudioBufferList *>(mStorage.data());
    list->mNumberBuffers = static_cast<uint32_t>(mBuffers.size());
    // The entries are reached by byte offset, since the declared length of mBuffers does not grow
    // with the count.
    auto *entries = reinterpret_cast<AudioBuffer *>(reinterpret_cast<unsigned char *>(list) +
                                                    offsetof(AudioBufferList, mBuffers));
    std::copy(mBuffers.begin(), mBuffers.end(), entries);
    return list;
}

std::vector<FrameSpan> splitFrames(const std::string &bytes) {
    std::vector<FrameSpan> frames;
    size_t offset = 0;
    // A header is four bytes, so fewer than that cannot be looked at. With 417 + 417 + 100 bytes
    // the result is two spans, at 0 and 417.
    while (offset + 4 <= bytes.size()) {
        const int length = Mp3FrameLength(reinterpret_cast<const uint8_t *>(bytes.data()) + offset);
        // The sign is tested first: -1 cast to size_t would wrap the sum to offset - 1 and pass
        // the size test.
        if (length <= 0 || offset + static_cast<size_t>(length) > bytes.size())
            break;
        frames.push_back({offset, static_cast<size_t>(length)});
        offset += static_cast<size_t>(length);
    }
    return frames;
}

std::string referenceEncode(const ReferenceSettings &s,
                            const std::vector<std::vector<short>> &pieces) {
    lame_t lame = lame_init();
    lame_set_num_channels(lame, s.channels);
    lame_set_in_samplerate(lame, s.inputRate);
    lame_set_out_samplerate(lame, s.outputRate);
    lame_set_brate(lame, s.bitRate);
    // With this mode the rate stays at s.bitRate; the VBR limits and VBR quality set here take
    // effect only in the VBR modes.
    lame_set_VBR(lame, vbr_off);
    lame_set_VBR_min_bitrate_kbps(lame, 80);
    lame_set_VBR_max_bitrate_kbps(lame, 160);
    lame_set_VBR_hard_min(lame, 0);
    lame_set_copyright(lame, 0);
    lame_set_original(lame, 0);
    lame_set_error_protection(lame, 0);
    lame_set_strict_ISO(lame, 0);
    // Otherwise LAME would put a tag frame in front of the audio frames.
    lame_set_bWriteVbrTag(lame, 0);
    lame_set_mode(lame, static_cast<MPEG_mode>(s.mode));
    lame_set_force_ms(lame, 0);
    lame_set_quality(lame, 5);
    lame_set_VBR_q(lame, 4);
    // Has to follow all setters and precede the first encode call, because it derives the
    // encoder's state from them.
    lame_init_params(lame);

    // LAME's worst case for one call is 1.25 * 1152 + 7200 = 8640 bytes, which fits.
    std::vector<unsigned char> out(16384);
    auto encode = [&](short *samples, int frames) {
        return s.channels == 2 ? lame_encode_buffer_interleaved(lame, samples, frames, out.data(),
                                                                static_cast<int>(out.size()))
                               : lame_encode_buffer(lame, samples, samples, frames, out.data(),
                                                    static_cast<int>(out.size()));
    };
    std::vector<short> zeros(48 * 2, 0);
    encode(zeros.data(), 48); // priming: its bytes are dropped

    std::string stream;
    for (const std::vector<short> &piece : pieces) {
        std::vector<short> samples = piece;
        const int frames = static_cast<int>(samples.size()) / s.channels;
        // Pieces are not joined: 2500 frames go in as 1152, 1152 and 196, and the next piece
        // starts a new call.
        for (int done = 0; done < frames;) {
            const int n = std::min(frames - done, 1152);
            // May be 0 while LAME still holds samples back for a later frame.
            const int produced = encode(samples.data() + static_cast<size_t>(done) * s.channels, n);
            stream.append(reinterpret_cast<const char *>(out.data()),
                          static_cast<size_t>(produced));
            done += n;
        }
    }
    const int flushed = lame_encode_flush(lame, out.data(), static_cast<int>(out.size()));
    stream.append(reinterpret_cast<const char *>(out.data()), static_cast<size_t>(flushed));
    lame_close(lame);

    return stream;
}

namespace {

// Atomic because FFmpeg may log from its decoder threads.
std::atomic<int> gLoggedErrors{0};

void countErrors(void *, int level, const char *, va_list) {
    // FFmpeg's levels fall as the severity rises, so this takes in fatal and panic messages too.
    if (level <= AV_LOG_ERROR)
        ++gLoggedErrors;
}

} // namespace

DecodedAudio decodeWithFfmpeg(const std::filesystem::path &path) {
    DecodedAudio decoded;
    // A bare stream's duration is estimated: a warning, not news. Errors
    // are counted rather than printed.
    av_log_set_level(AV_LOG_ERROR);
    gLoggedErrors = 0;
    av_log_set_callback(countErrors);
    AVFormatContext *format = nullptr;
    // A failed open leaves nothing to free, so only the log callback has to be put back; ok stays
    // false.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        av_log_set_callback(av_log_default_callback);
        return decoded;
    }
    AVCodecContext *codec = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    // Takes all frames the decoder has ready and appends them interleaved. It ends when the
    // decoder wants more input or is at its end; another failure counts as one error.
    auto drain = [&]() {
        for (;;) {
            const int received = avcodec_receive_frame(codec, frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                break;
            if (received < 0) {
                ++decoded.decodeErrors;
                break;
            }
            const int channels = frame->ch_layout.nb_channels;
            for (int i = 0; i < frame->nb_samples; ++i) {
                for (int c = 0; c < channels; ++c) {
                    // Planar float is taken as it is and planar 16-bit is scaled to [-1, 1); a
                    // sample in another format comes out as 0.
                    float value = 0;
                    if (frame->format == AV_SAMPLE_FMT_FLTP)
                        value = reinterpret_cast<const float *>(frame->extended_data[c])[i];
                    else if (frame->format == AV_SAMPLE_FMT_S16P)
                        value = reinterpret_cast<const int16_t *>(frame->extended_data[c])[i] /
                                32768.0f;
                    decoded.samples.push_back(value);
                }
            }
        }
    };
    int stream = -1;
    const AVCodec *decoder = nullptr;
    if (avformat_find_stream_info(format, nullptr) >= 0)
        stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream >= 0 && decoder) {
        codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        if (avcodec_open2(codec, decoder, nullptr) == 0) {
            decoded.codec = decoder->name;
            decoded.metadataEntries =
                av_dict_count(format->metadata) + av_dict_count(format->streams[stream]->metadata);
            while (av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == stream) {
                    // Draining after each packet keeps room in the decoder, so the next send is
                    // not turned away for lack of it.
                    if (avcodec_send_packet(codec, packet) == 0)
                        drain();
                    else
                        ++decoded.decodeErrors;
                }
                // Needed for packets of other streams too, since each read hands over a new
                // reference.
                av_packet_unref(packet);
            }
            // A null packet marks the end of input and releases the frames the decoder still holds
            // back.
            avcodec_send_packet(codec, nullptr);
            drain();
            decoded.sampleRate = codec->sample_rate;
            decoded.channels = codec->ch_layout.nb_channels;
            decoded.ok = true;
        }
    }
    // The free calls accept null, so this path also serves when no decoder was opened.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    av_log_set_callback(av_log_default_callback);
    decoded.decodeErrors += gLoggedErrors.load();
    return decoded;
}

} // namespace mp3_test
