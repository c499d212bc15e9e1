/*
 * Turns pictures and PCM audio into H.264 and AAC packets with FFmpeg. The two factories check the
 * settings and open an encoder; the caller then passes samples to encode in order, may give the
 * session's end, and calls finish once, while packets leave through the sink it supplies. Pictures
 * are scaled into one reused frame, and each packet waits for the next to learn its duration.
 * Audio passes through a resampler and a FIFO that cuts it into encoder frames, with gaps filled
 * and overlaps skipped so that the sample count stays equal to the time. Nothing here locks, so an
 * encoder must be used by one thread at a time.
 */
#include "Platform/media/ffmpeg_encoders.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <vector>

namespace platform {

namespace {

constexpr int kKeyFrameInterval = 30; // frames: a key frame, and a fragment, about every second
// Audio whose time differs from the end of the audio so far by less than
// this is taken as continuous (time stamps of another clock round).
constexpr double kAudioContinuitySeconds = 0.001;

std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// This table also decides what isSupportedPixelFormat accepts, so a format added here can be
// appended at once.
AVPixelFormat ffmpegPixelFormat(OSType format) {
    switch (format) {
    case kCVPixelFormatType_422YpCbCr8:
        return AV_PIX_FMT_UYVY422;
    case kCVPixelFormatType_422YpCbCr8_yuvs:
        return AV_PIX_FMT_YUYV422;
    case kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange:
        return AV_PIX_FMT_NV12;
    case kCVPixelFormatType_420YpCbCr8Planar:
        return AV_PIX_FMT_YUV420P;
    default:
        return AV_PIX_FMT_NONE;
    }
}

AVSampleFormat ffmpegSampleFormat(const AudioStreamBasicDescription &description) {
    const AudioFormatFlags flags = description.mFormatFlags;
    // FFmpeg's sample formats are in the machine's byte order, so big-endian data has no match.
    if (description.mFormatID != kAudioFormatLinearPCM || (flags & kAudioFormatFlagIsBigEndian))
        return AV_SAMPLE_FMT_NONE;
    const bool planar = flags & kAudioFormatFlagIsNonInterleaved;
    const uint32_t bits = description.mBitsPerChannel;
    // mBytesPerFrame covers one channel in planar data and all channels in interleaved data:
    // 16-bit stereo has 2 and 4, and both give 2 bytes a sample. Zero channels give 0 instead of a
    // division by zero.
    const uint32_t bytesPerSample =
        planar ? description.mBytesPerFrame
               : (description.mChannelsPerFrame
                      ? description.mBytesPerFrame / description.mChannelsPerFrame
                      : 0);
    // 24 bits in 4 bytes stop here, as 32 is not 24. 24 bits in 3 bytes pass, and are refused
    // below because no case has that depth.
    if (bytesPerSample * 8 != bits)
        return AV_SAMPLE_FMT_NONE; // padded or packed-24 layouts
    if (flags & kAudioFormatFlagIsFloat) {
        if (bits == 32)
            return planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
        if (bits == 64)
            return planar ? AV_SAMPLE_FMT_DBLP : AV_SAMPLE_FMT_DBL;
        return AV_SAMPLE_FMT_NONE;
    }
    if (flags & kAudioFormatFlagIsSignedInteger) {
        if (bits == 16)
            return planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
        if (bits == 32)
            return planar ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S32;
        return AV_SAMPLE_FMT_NONE;
    }
    // Neither float nor signed means unsigned, which FFmpeg has for 8 bits alone.
    if (bits == 8)
        return planar ? AV_SAMPLE_FMT_U8P : AV_SAMPLE_FMT_U8;
    return AV_SAMPLE_FMT_NONE;
}

// A tag counts when it agrees with the channel count; otherwise FFmpeg's default layout for the
// count is used, for example 5.1 for six channels.
AVChannelLayout channelLayoutFor(uint32_t channels, const AudioChannelLayout *layout) {
    AVChannelLayout made;
    if (layout && layout->mChannelLayoutTag == kAudioChannelLayoutTag_Mono && channels == 1)
        made = AV_CHANNEL_LAYOUT_MONO;
    else if (layout && layout->mChannelLayoutTag == kAudioChannelLayoutTag_Stereo && channels == 2)
        made = AV_CHANNEL_LAYOUT_STEREO;
    else
        av_channel_layout_default(&made, int(channels));
    return made;
}

// FFmpeg's free functions take the address of a pointer and null it; here that is the deleter's
// own copy.
struct CodecContextDeleter {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// Sends a frame (nullptr: drain) and hands every packet that comes out to
// take; false on an encoder failure (reason in *error) or a refused packet.
template <typename Take>
bool sendAndReceive(AVCodecContext *context, const AVFrame *frame, AVPacket *packet, Take take,
                    std::string *error) {
    int result = avcodec_send_frame(context, frame);
    // AVERROR_EOF means the encoder is already draining; the packets it still has are fetched
    // below.
    if (result < 0 && result != AVERROR_EOF) {
        *error = averror(result);
        return false;
    }
    for (;;) {
        result = avcodec_receive_packet(context, packet);
        // EAGAIN is the normal end after a frame and EOF the normal end of a drain. Reading until
        // one of them comes leaves the encoder ready to accept the next frame.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0) {
            *error = averror(result);
            return false;
        }
        const bool taken = take(packet);
        // Released before the answer is looked at, so a refused packet does not leak. If take
        // moved the contents away, the packet is blank and this does nothing.
        av_packet_unref(packet);
        if (!taken)
            return false;
    }
}

// A picture is scaled into mFrame and encoded, its packet arrives in mPacket, moves to mHeld, and
// goes to the sink when the next packet or finish settles its duration.
class VideoEncoder final : public AssetWriterInput::Encoder {
public:
    bool open(const VideoSettings &settings, std::string *error) {
        // Asked for by name because the preset and tune options below are libx264's own.
        const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) {
            *error = "The H.264 encoder is not available";
            return false;
        }
        mContext.reset(avcodec_alloc_context3(codec));
        mFrame.reset(av_frame_alloc());
        mPacket.reset(av_packet_alloc());
        mHeld.reset(av_packet_alloc());
        if (!mContext || !mFrame || !mPacket || !mHeld) {
            *error = "Out of memory for the video encoder";
            return false;
        }
        AVCodecContext *context = mContext.get();
        context->width = settings.width;
        context->height = settings.height;
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        // The unit in which appendPicture checks that times increase, so time stamps that passed
        // there stay distinct here.
        context->time_base = AVRational{1, kVideoTimescale};
        context->framerate = AVRational{30000, 1001}; // a hint for rate control's start
        context->bit_rate = settings.averageBitRate;
        context->gop_size = kKeyFrameInterval;
        // Without B-frames, packets come out in picture order and the difference of two dts is the
        // time between two pictures, which holdBack relies on.
        context->max_b_frames = 0;
        context->thread_count = 1; // one encoder thread per input
        // MPEG-4 files keep the H.264 parameter sets in the track's header, so they must be in the
        // context before the first packet.
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Video range and the BT.601 matrix are written into the stream for players; the frame
        // below carries the same values.
        context->color_range = AVCOL_RANGE_MPEG;
        context->colorspace = AVCOL_SPC_SMPTE170M;
        // Reduced to lowest terms: 80:66 becomes 40:33.
        if (settings.pixelAspect && settings.pixelAspect->horizontalSpacing > 0 &&
            settings.pixelAspect->verticalSpacing > 0)
            av_reduce(&context->sample_aspect_ratio.num, &context->sample_aspect_ratio.den,
                      settings.pixelAspect->horizontalSpacing,
                      settings.pixelAspect->verticalSpacing, INT32_MAX);
        AVDictionary *options = nullptr;
        av_dict_set(&options, "preset", "veryfast", 0);
        // Switches off the encoder's look-ahead, so pictures do not pile up inside it.
        av_dict_set(&options, "tune", "zerolatency", 0);
        const int result = avcodec_open2(context, codec, &options);
        // Options the encoder did not use remain in the dictionary, so it is freed whether or not
        // opening worked.
        av_dict_free(&options);
        if (result < 0) {
            *error = "The H.264 encoder refuses the settings: " + averror(result);
            return false;
        }
        mFrame->format = AV_PIX_FMT_YUV420P;
        mFrame->width = settings.width;
        mFrame->height = settings.height;
        mFrame->color_range = AVCOL_RANGE_MPEG;
        mFrame->colorspace = AVCOL_SPC_SMPTE170M;
        // Format and size must be set before this call, which allocates by them. The frame is then
        // reused for each picture.
        if (av_frame_get_buffer(mFrame.get(), 0) < 0) {
            *error = "Out of memory for the video encoder";
            return false;
        }
        return true;
    }

    ~VideoEncoder() override { sws_freeContext(mScaler); }

    const AVCodecContext *context() const override { return mContext.get(); }

    bool encode(const QueuedMedia &media, const PacketSink &sink, std::string *error) override {
        PixelBuffer &picture = *media.picture;
        // Never AV_PIX_FMT_NONE for a picture that came through appendPicture, which refuses
        // formats without a match.
        const AVPixelFormat source = ffmpegPixelFormat(picture.pixelFormatType());
        // Keeps the scaler while size and format stay the same; otherwise it frees the old one and
        // returns a new one, so the result must replace mScaler. A picture of another size is
        // stretched to the output size.
        mScaler = sws_getCachedContext(mScaler, int(picture.width()), int(picture.height()), source,
                                       mContext->width, mContext->height, AV_PIX_FMT_YUV420P,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!mScaler) {
            *error = "Cannot convert the picture";
            return false;
        }
        // The encoder may still refer to the buffer of the previous picture. In that case the
        // frame gets a new buffer; otherwise scaling would overwrite a picture in use.
        if (av_frame_make_writable(mFrame.get()) < 0) {
            *error = "Out of memory for the video encoder";
            return false;
        }
        const uint8_t *planes[4] = {};
        int strides[4] = {};
        // The plane addresses are fetched and used inside this lock. After sws_scale the frame has
        // its own copy of the picture.
        picture.lockBaseAddress(kCVPixelBufferLock_ReadOnly);
        // Packed formats such as UYVY may report no planes; their single block of pixels goes in
        // as plane 0.
        if (picture.planeCount() == 0) {
            planes[0] = picture.baseAddress();
            strides[0] = int(picture.bytesPerRow());
        } else {
            for (size_t i = 0; i < picture.planeCount(); ++i) {
                planes[i] = picture.baseAddressOfPlane(i);
                strides[i] = int(picture.bytesPerRowOfPlane(i));
            }
        }
        sws_scale(mScaler, planes, strides, 0, int(picture.height()), mFrame->data,
                  mFrame->linesize);
        picture.unlockBaseAddress(kCVPixelBufferLock_ReadOnly);

        // The same rounding as in appendPicture, so the increasing order checked there holds here.
        mFrame->pts = rescaleTime(media.time, 1, kVideoTimescale);
        // Kept for finish alone; earlier pictures last until the next one starts. A picture
        // without a duration leaves the older value in place.
        if (media.duration.isValid())
            mLastGivenDuration = rescaleTime(media.duration, 1, kVideoTimescale);
        return sendAndReceive(
            mContext.get(), mFrame.get(), mPacket.get(),
            [&](AVPacket *packet) { return holdBack(packet, sink); }, error);
    }

    // Drains the encoder first, so that mHeld is truly the last packet, then settles its duration
    // and sends it.
    bool finish(const PacketSink &sink, std::string *error) override {
        if (!sendAndReceive(
                mContext.get(), nullptr, mPacket.get(),
                [&](AVPacket *packet) { return holdBack(packet, sink); }, error))
            return false;
        // No packet ever came out, for instance because no picture was appended.
        if (!mHolding)
            return true;
        // The last picture lasts until the session's end, else as long as it
        // said, or as the one before.
        int64_t duration = mLastGivenDuration > 0 ? mLastGivenDuration : mLastDuration;
        // A single picture without a duration lasts one frame at 30000/1001 per second; with a
        // timescale of 30000 that would be 1001 ticks.
        if (duration <= 0)
            duration = av_rescale(kVideoTimescale, 1001, 30000);
        // The session's end overrides the guesses above. If it is not after the packet's start,
        // the result is zero or negative and emit drops the packet.
        if (mEndTicks != INT64_MAX)
            duration = mEndTicks - mHeld->pts;
        mHeld->duration = duration;
        mHolding = false;
        return emit(sink);
    }

    void setSessionEnd(MediaTime end) override {
        // INT64_MAX stands for no end, so the comparisons in emit need no special case.
        mEndTicks = end.isValid() ? rescaleTime(end, 1, kVideoTimescale) : INT64_MAX;
    }

private:
    // libx264 leaves packet durations 0, which would shorten the track by a
    // frame: each packet is held until the next one gives its duration.
    bool holdBack(AVPacket *packet, const PacketSink &sink) {
        // Packets at 0, 1001 and 2002 show the delay: the first sends nothing, the second sends
        // the first with 2002 - 1001 = 1001 ticks, and the third stays held for finish.
        bool taken = true;
        if (mHolding) {
            mLastDuration = packet->dts - mHeld->dts;
            mHeld->duration = mLastDuration;
            taken = emit(sink);
            // av_packet_move_ref overwrites its target without releasing it, so what is left of
            // the old packet goes first.
            av_packet_unref(mHeld.get());
        }
        // Takes over the data without a copy and leaves the caller's packet blank. This happens
        // even after a refusal, which is passed on through the return value.
        av_packet_move_ref(mHeld.get(), packet);
        mHolding = true;
        return taken;
    }

    // The held packet, unless it starts at or after the session's end (a
    // picture encoded before the end was known); it lasts until the end at
    // most.
    bool emit(const PacketSink &sink) {
        // A dropped packet is no failure, hence true.
        if (mHeld->pts >= mEndTicks)
            return true;
        // With an end at 3000, a packet at 2000 lasting 1500 is cut to 1000. Without an end the
        // limit is far above any duration, and as pts is not negative the subtraction cannot
        // overflow.
        mHeld->duration = std::min(mHeld->duration, mEndTicks - mHeld->pts);
        return sink(mHeld.get(), mContext->time_base);
    }

    CodecContextPtr mContext;
    FramePtr mFrame;
    PacketPtr mPacket;
    // The newest packet, without its final duration; meaningful while mHolding is true.
    PacketPtr mHeld;
    bool mHolding = false;
    // The gap between the two newest packets, for a last picture without a duration of its own.
    int64_t mLastDuration = 0;
    // The latest valid duration that came with a picture, in ticks; 0 if there was none.
    int64_t mLastGivenDuration = 0;
    int64_t mEndTicks = INT64_MAX; // the session's end
    SwsContext *mScaler = nullptr;
};

// Positions are counted in output samples at mRate from the session start. mWritten is the end of
// the audio in the FIFO and mEncoded its beginning, so their difference is what the FIFO holds;
// audio still inside the resampler comes on top.
class AudioEncoder final : public AssetWriterInput::Encoder {
public:
    bool open(const AudioSettings &settings, std::string *error) {
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) {
            *error = "The AAC encoder is not available";
            return false;
        }
        mContext.reset(avcodec_alloc_context3(codec));
        mFrame.reset(av_frame_alloc());
        mPacket.reset(av_packet_alloc());
        if (!mContext || !mFrame || !mPacket) {
            *error = "Out of memory for the audio encoder";
            return false;
        }
        AVCodecContext *context = mContext.get();
        mRate = int(settings.sampleRate);
        // Planar float is the input FFmpeg's own AAC encoder takes, so everything is converted to
        // it.
        context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        context->sample_rate = mRate;
        context->ch_layout = channelLayoutFor(
            settings.numberOfChannels, settings.channelLayout ? &*settings.channelLayout : nullptr);
        context->bit_rate = settings.bitRate;
        // One tick is one sample, so a sample count can serve as a time stamp.
        context->time_base = AVRational{1, mRate};
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int result = avcodec_open2(context, codec, nullptr);
        if (result < 0) {
            *error = "The AAC encoder refuses the settings: " + averror(result);
            return false;
        }
        // The encoder sets its frame size when it is opened, so this cannot be read earlier.
        mFrameSize = context->frame_size > 0 ? context->frame_size : 1024;
        // Four frames are a starting size; the FIFO grows when more is written.
        mFifo =
            av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, context->ch_layout.nb_channels, mFrameSize * 4);
        mFrame->format = AV_SAMPLE_FMT_FLTP;
        mFrame->nb_samples = mFrameSize;
        mFrame->sample_rate = mRate;
        // Allocated for a full frame; the shorter last frame uses the same buffer.
        if (!mFifo || av_channel_layout_copy(&mFrame->ch_layout, &context->ch_layout) < 0 ||
            av_frame_get_buffer(mFrame.get(), 0) < 0) {
            *error = "Out of memory for the audio encoder";
            return false;
        }
        // 48 samples at 48,000 Hz, and 44 at 44,100 Hz since the fraction is cut off.
        mTolerance = int64_t(mRate * kAudioContinuitySeconds);
        return true;
    }

    // Also runs after an open that failed halfway, when the resampler and the FIFO may still be
    // null.
    ~AudioEncoder() override {
        swr_free(&mResampler);
        if (mFifo)
            av_audio_fifo_free(mFifo);
    }

    const AVCodecContext *context() const override { return mContext.get(); }

    bool encode(const QueuedMedia &media, const PacketSink &sink, std::string *error) override {
        const SampleBuffer &buffer = *media.audio;
        const AudioStreamBasicDescription &description =
            buffer.audioFormatDescription()->streamDescription;
        // Comes first because a change of format flushes the old resampler, which moves mWritten,
        // and because the delay below must be that of the current resampler.
        if (!useSourceFormat(description, sink, error))
            return false;
        const int64_t count = buffer.numSamples();
        // Where the next sample belongs: what was written plus what the resampler still holds.
        // Without the delay, rate-converted audio could look as if it left a gap and get silence
        // put into it.
        const int64_t expected = mWritten + swr_get_delay(mResampler, mRate);
        const int64_t position =
            media.time.isValid() ? rescaleTime(media.time, 1, mRate) : expected;
        int64_t skip = 0; // source frames that overlap the audio so far
        // At 48 kHz with 48,000 samples so far, a buffer at 48,480 gets 480 samples of silence
        // before it. The resampler's rest belongs before the gap, so it is flushed first; that
        // raises mWritten, and the silence is counted from the new value.
        if (position > expected + mTolerance) {
            if (!flushResampler(sink, error) || !writeSilence(position - mWritten, sink, error))
                return false;
        } else if (position < expected - mTolerance) {
            // The overlap is in output samples and the skip in source frames: 480 samples at 48
            // kHz are 441 frames at 44.1 kHz. Rounding up keeps the remainder from overlapping.
            skip = av_rescale_rnd(expected - position, int64_t(description.mSampleRate), mRate,
                                  AV_ROUND_UP);
            // The whole buffer lies before the end of the audio so far.
            if (skip >= count)
                return true;
        }
        int64_t take = count; // source frames before the session's end
        // With the end at 48,000 and equal rates, a buffer of 2,048 frames at 47,000 keeps 1,000.
        // A position at or past the end gives zero or less, and the next test drops the buffer.
        if (mEnd != INT64_MAX)
            take = std::min(count, av_rescale_rnd(mEnd - position, int64_t(description.mSampleRate),
                                                  mRate, AV_ROUND_UP));
        if (skip >= take)
            return true;

        const bool planar = description.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
        const uint8_t *data = buffer.dataBuffer()->data();
        std::vector<const uint8_t *> sources;
        // Planar channels follow one another in the data, count frames each. With 400 float frames
        // and a skip of 10, channel 1 starts at byte (400 + 10) * 4 = 1640.
        if (planar) {
            for (uint32_t channel = 0; channel < description.mChannelsPerFrame; ++channel)
                sources.push_back(data + (channel * count + skip) * description.mBytesPerFrame);
        } else {
            sources.push_back(data + skip * description.mBytesPerFrame);
        }
        return convert(sources.data(), int(take - skip), sink, error);
    }

    void setSessionEnd(MediaTime end) override {
        mEnd = end.isValid() ? rescaleTime(end, 1, mRate) : INT64_MAX;
    }

    // The order follows the audio's path: the resampler's rest goes into the FIFO, the FIFO's rest
    // becomes a last short frame, and then the encoder is drained. AAC encoding allows a short
    // frame at the end alone, so nothing may be encoded after this.
    bool finish(const PacketSink &sink, std::string *error) override {
        if (!flushResampler(sink, error))
            return false;
        const int left = av_audio_fifo_size(mFifo);
        if (left > 0 && !encodeFrame(left, sink, error))
            return false;
        return sendAndReceive(
            mContext.get(), nullptr, mPacket.get(),
            [&](AVPacket *packet) { return sink(packet, mContext->time_base); }, error);
    }

private:
    // A converter from the source's format; a change of source format ends
    // the old converter's output first.
    bool useSourceFormat(const AudioStreamBasicDescription &description, const PacketSink &sink,
                         std::string *error) {
        // These fields determine the converter. The bytes per frame need no test, since in
        // supported formats they follow from the channels, the depth and the planar flag.
        if (mResampler && description.mSampleRate == mSource.mSampleRate &&
            description.mChannelsPerFrame == mSource.mChannelsPerFrame &&
            description.mFormatFlags == mSource.mFormatFlags &&
            description.mBitsPerChannel == mSource.mBitsPerChannel)
            return true;
        // Freeing the old converter without this would lose the samples it holds back.
        if (mResampler && !flushResampler(sink, error))
            return false;
        swr_free(&mResampler);
        // Source channels are taken in FFmpeg's default order for their count; the resampler mixes
        // them if the output has another number.
        AVChannelLayout sourceLayout = channelLayoutFor(description.mChannelsPerFrame, nullptr);
        const int made = swr_alloc_set_opts2(&mResampler, &mContext->ch_layout, AV_SAMPLE_FMT_FLTP,
                                             mRate, &sourceLayout, ffmpegSampleFormat(description),
                                             int(description.mSampleRate), 0, nullptr);
        av_channel_layout_uninit(&sourceLayout);
        if (made < 0 || swr_init(mResampler) < 0) {
            // Also nulls the pointer, so that a converter that failed to start is not taken for a
            // usable one next time.
            swr_free(&mResampler);
            *error = "Cannot convert the audio format";
            return false;
        }
        mSource = description;
        return true;
    }

    // Resamples count source frames into the FIFO and encodes the full frames that result. Null
    // sources with a count of 0 make the resampler give out what it holds.
    bool convert(const uint8_t **sources, int count, const PacketSink &sink, std::string *error) {
        // An upper bound that includes samples held from earlier calls; swr_convert may return
        // fewer, even none.
        const int room = swr_get_out_samples(mResampler, count);
        if (room <= 0)
            return true;
        uint8_t **converted = nullptr;
        if (av_samples_alloc_array_and_samples(&converted, nullptr, mContext->ch_layout.nb_channels,
                                               room, AV_SAMPLE_FMT_FLTP, 0) < 0) {
            *error = "Out of memory for the audio encoder";
            return false;
        }
        const int made = swr_convert(mResampler, converted, room, sources, count);
        bool ok = made >= 0;
        if (!ok)
            *error = "Cannot convert the audio: " + averror(made);
        if (ok && made > 0) {
            ok = av_audio_fifo_write(mFifo, reinterpret_cast<void **>(converted), made) == made;
            if (!ok)
                *error = "Out of memory for the audio encoder";
            // Counts what came out, not what went in; the rest shows up in swr_get_delay.
            mWritten += made;
        }
        // The planes share one block that starts at converted[0], and the array of pointers is a
        // second one, so two frees are needed, in this order.
        av_freep(&converted[0]);
        av_freep(&converted);
        return ok && encodeWholeFrames(sink, error);
    }

    bool flushResampler(const PacketSink &sink, std::string *error) {
        // With equal rates the resampler normally holds nothing, and the call ends here.
        if (!mResampler || swr_get_delay(mResampler, mRate) <= 0)
            return true;
        return convert(nullptr, 0, sink, error);
    }

    bool writeSilence(int64_t samples, const PacketSink &sink, std::string *error) {
        std::vector<float> zeros(size_t(mFrameSize), 0.0f);
        // All channels point to the same zeros, which the FIFO only reads.
        std::vector<void *> planes(size_t(mContext->ch_layout.nb_channels), zeros.data());
        // Written and encoded in pieces, so that a long gap does not swell the FIFO: 2,500 samples
        // go in as 1,024, 1,024 and 452 with a frame size of 1,024.
        while (samples > 0) {
            const int chunk = int(std::min<int64_t>(samples, mFrameSize));
            if (av_audio_fifo_write(mFifo, planes.data(), chunk) != chunk) {
                *error = "Out of memory for the audio encoder";
                return false;
            }
            mWritten += chunk;
            samples -= chunk;
            if (!encodeWholeFrames(sink, error))
                return false;
        }
        return true;
    }

    // Leaves less than one frame in the FIFO, to be completed by later audio or sent by finish.
    bool encodeWholeFrames(const PacketSink &sink, std::string *error) {
        while (av_audio_fifo_size(mFifo) >= mFrameSize)
            if (!encodeFrame(mFrameSize, sink, error))
                return false;
        return true;
    }

    bool encodeFrame(int samples, const PacketSink &sink, std::string *error) {
        // The encoder may still refer to the previous frame's buffer, as with pictures.
        if (av_frame_make_writable(mFrame.get()) < 0) {
            *error = "Out of memory for the audio encoder";
            return false;
        }
        // Less than mFrameSize in the call from finish alone.
        mFrame->nb_samples = samples;
        if (av_audio_fifo_read(mFifo, reinterpret_cast<void **>(mFrame->data), samples) !=
            samples) {
            *error = "Cannot read the audio queue";
            return false;
        }
        // Source times are not needed here: gaps have become silence and overlaps are gone, so the
        // count is the time. Frames of 1,024 start at 0, 1024, 2048.
        mFrame->pts = mEncoded; // the running sample count
        mEncoded += samples;
        return sendAndReceive(
            mContext.get(), mFrame.get(), mPacket.get(),
            [&](AVPacket *packet) { return sink(packet, mContext->time_base); }, error);
    }

    CodecContextPtr mContext;
    FramePtr mFrame;
    PacketPtr mPacket;
    SwrContext *mResampler = nullptr;
    // The source format mResampler was built for; set once the converter has started.
    AudioStreamBasicDescription mSource;
    AVAudioFifo *mFifo = nullptr;
    int mRate = 0;
    int mFrameSize = 1024;
    // kAudioContinuitySeconds in output samples.
    int64_t mTolerance = 0;
    int64_t mWritten = 0;     // samples put into the FIFO: the end of the audio so far
    int64_t mEnd = INT64_MAX; // the session's end, in samples
    int64_t mEncoded = 0;     // samples handed to the encoder
};

} // namespace

std::unique_ptr<AssetWriterInput::Encoder> makeVideoEncoder(const VideoSettings &settings,
                                                            std::string *error) {
    // YUV 4:2:0 stores colour at half the width and half the height, so both must be even. Sides
    // above 16,384 are refused with the same message. The error pointer must not be null in either
    // factory.
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 != 0 ||
        settings.height % 2 != 0 || settings.width > 16384 || settings.height > 16384) {
        *error = "The picture size must be even and above 0";
        return nullptr;
    }
    if (settings.averageBitRate <= 0) {
        *error = "The video bit rate must be above 0";
        return nullptr;
    }
    auto encoder = std::make_unique<VideoEncoder>();
    if (!encoder->open(settings, error))
        return nullptr;
    return encoder;
}

std::unique_ptr<AssetWriterInput::Encoder> makeAudioEncoder(const AudioSettings &settings,
                                                            std::string *error) {
    static constexpr int kAacRates[] = {7350,  8000,  11025, 12000, 16000, 22050, 24000,
                                        32000, 44100, 48000, 64000, 88200, 96000};
    if (settings.formatID != kAudioFormatMPEG4AAC) {
        *error = "Only AAC audio can be written";
        return nullptr;
    }
    // The table is searched with the whole part of the rate, and the second test refuses
    // fractions: 44,100.5 would be found as 44,100 but is not equal to it.
    if (std::find(std::begin(kAacRates), std::end(kAacRates), int(settings.sampleRate)) ==
            std::end(kAacRates) ||
        settings.sampleRate != int(settings.sampleRate)) {
        *error = "AAC cannot be written at this sample rate";
        return nullptr;
    }
    if (settings.numberOfChannels < 1 || settings.numberOfChannels > 8 || settings.bitRate <= 0) {
        *error = "The audio needs 1 to 8 channels and a bit rate above 0";
        return nullptr;
    }
    auto encoder = std::make_unique<AudioEncoder>();
    if (!encoder->open(settings, error))
        return nullptr;
    return encoder;
}

bool isSupportedPixelFormat(OSType pixelFormat) {
    return ffmpegPixelFormat(pixelFormat) != AV_PIX_FMT_NONE;
}

// Asked before audio is queued, so useSourceFormat meets formats that have an FFmpeg counterpart,
// a rate above 0 and 1 to 8 channels.
bool isSupportedAudioFormat(const AudioStreamBasicDescription &description) {
    return ffmpegSampleFormat(description) != AV_SAMPLE_FMT_NONE && description.mSampleRate > 0 &&
           description.mChannelsPerFrame > 0 && description.mChannelsPerFrame <= 8;
}

} // namespace platform
