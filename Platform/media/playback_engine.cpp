/*
 * Plays one media item as a chain of threads: packets read from the file are decoded into pictures
 * and sound, and the pictures are timed against the sound output's clock. Queues between the
 * stages are bounded, so a slow or paused consumer holds back the decoders and then the reader. A
 * generation number travels with the work, and a stage whose number no longer matches mGeneration
 * drops what it has. mLock covers the queues and flags and is released around file reads,
 * decoding, drawing and listener calls. The sound output's own lock may be taken while mLock is
 * held.
 */
#include "Platform/media/playback_engine.h"

#include "Platform/media/picture_conversion.h"
#include "Platform/media/player_sound_output.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <system_error>

namespace platform {

namespace {

using namespace std::chrono_literals;

// Counting starts at 1 because 0 stands for no generation yet: the decoder loops, mShownGeneration
// and mVideoEndedGeneration all begin at 0, so the first number handed out is seen as new.
std::atomic<uint64_t> gNextGeneration{1};

// Packets read ahead of each decoder, and the most memory they may take.
constexpr int64_t kReadAheadNs = 2'000'000'000;
constexpr size_t kMostQueuedBytes = 16 * 1024 * 1024;
// Decoded pictures waiting for their time.
constexpr size_t kMostPictures = 4;
// The presenter looks at the clock at least this often while playing.
constexpr auto kPresenterStep = 10ms;
// A picture this close to its time is shown now.
constexpr int64_t kEarlyNs = 2'000'000;
// Sound whose time stamps move by more than this from the sound before is
// placed by its own stamps (a gap or an overlap in the file).
constexpr int64_t kSoundJumpNs = 40'000'000;

// Rounds to the nearest nanosecond: 480 frames at a rate of 48000 give 10000000.
int64_t framesToNs(int64_t frames, double rate) {
    return int64_t(std::llround(double(frames) * 1e9 / rate));
}

} // namespace

uint64_t PlaybackEngine::newGeneration() {
    return gNextGeneration.fetch_add(1);
}

// The duration is read through mItem, since item has been moved from by then; this relies on mItem
// being declared before mDurationNs. The sound output and the listener are held by reference and
// must outlive the engine.
PlaybackEngine::PlaybackEngine(MediaPlayerItemRef item, PlayerSoundOutput &sound,
                               Listener &listener)
    : mItem(std::move(item)), mSound(sound), mListener(listener),
      mDurationNs(rescaleTime(mItem->duration(), 1, 1000000000)) {}

PlaybackEngine::~PlaybackEngine() {
    mQuit = true;
    {
        // mQuit is set without the lock, so a thread may have tested it just before and be about
        // to wait. Taking the lock lets that thread reach its wait first, and the notification
        // then finds it.
        std::lock_guard<std::mutex> lock(mLock);
        mReaderWake.notify_all();
        mPictureRoom.notify_all();
        mPresenterWake.notify_all();
        mVideoPackets.ready.notify_all();
        mAudioPackets.ready.notify_all();
    }
    // The audio thread may be blocked inside mSound.push, which waits on the output's own
    // condition and not on one of those above.
    mSound.wake();
    for (std::thread &thread : mThreads)
        thread.join();
    // Freed only after the joins, because the presenter uses the scaler until it leaves its loop.
    sws_freeContext(mScaler);
}

bool PlaybackEngine::start(std::string *reason) {
    mInput = openMediaInput(mItem->path(), reason);
    if (!mInput)
        return false;
    if (mItem->hasVideo() && mInput->video()) {
        mVideoDecoder = openDecoder(mInput->video(), 0, reason);
        if (!mVideoDecoder)
            return false;
        mVideoTimeBase = mInput->video()->time_base;
    }
    // Sound is optional: if its decoder can't be opened the reason is thrown away and the item
    // plays without it, while a video decoder that fails makes start fail.
    if (mItem->hasAudio() && mInput->audio() && mSound.wantsSound()) {
        std::string ignored;
        mAudioDecoder = openDecoder(mInput->audio(), 1, &ignored);
        if (mAudioDecoder)
            mAudioTimeBase = mInput->audio()->time_base;
    }
    {
        // The first generation is set before a thread exists, so the loops never run with
        // generation 0. mSeekPending stays false, so the reader begins where opening left the
        // file.
        std::lock_guard<std::mutex> lock(mLock);
        mGeneration = newGeneration();
        mTargetNs = 0;
        mSound.flush(mGeneration, 0);
        // With no audio decoder nobody else would mark the end of the sound, and the output's
        // clock would have nothing to make it run on while the device is running.
        if (!mAudioDecoder)
            mSound.endOfSound(mGeneration);
    }
    // If a later thread can't be created, the ones already started stay in mThreads and run until
    // the destructor joins them.
    try {
        mThreads.emplace_back(&PlaybackEngine::readLoop, this);
        if (mVideoDecoder)
            mThreads.emplace_back(&PlaybackEngine::videoLoop, this);
        if (mAudioDecoder)
            mThreads.emplace_back(&PlaybackEngine::audioLoop, this);
        mThreads.emplace_back(&PlaybackEngine::presentLoop, this);
    } catch (const std::system_error &error) {
        *reason = std::string("no thread: ") + error.what();
        return false;
    }
    return true;
}

void PlaybackEngine::setPlaying(bool playing) {
    std::lock_guard<std::mutex> lock(mLock);
    mPlaying = playing;
    mSound.setPlaying(playing);
    // While paused the presenter waits without a timeout, so it needs this wake to start playing.
    mPresenterWake.notify_all();
}

bool PlaybackEngine::isPlaying() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mPlaying;
}

// The inner max keeps the upper bound at 0 or more, as std::clamp needs; with a duration of 0 or
// less each position becomes 0.
int64_t PlaybackEngine::clampedNs(int64_t nanoseconds) const {
    return std::clamp<int64_t>(nanoseconds, 0, std::max<int64_t>(0, mDurationNs));
}

// Empties all queues and moves the output to the new generation under one hold of mLock, so no
// loop sees the new number with old packets or pictures. Work a decoder holds at this moment is
// refused later, by queuePicture or by the output's push.
void PlaybackEngine::seek(uint64_t generation, int64_t nanoseconds) {
    std::lock_guard<std::mutex> lock(mLock);
    mGeneration = generation;
    mTargetNs = clampedNs(nanoseconds);
    mSeekPending = true;
    // Without this a seek made after the end of the file would leave the reader asleep.
    mReaderAtEnd = false;
    for (PacketQueue *queue : {&mVideoPackets, &mAudioPackets}) {
        queue->packets.clear();
        queue->durationNs = 0;
        queue->bytes = 0;
    }
    mPictures.clear();
    mSound.flush(mGeneration, mTargetNs);
    if (!mAudioDecoder)
        mSound.endOfSound(mGeneration);
    mReaderWake.notify_all();
    mPictureRoom.notify_all();
    mPresenterWake.notify_all();
}

int64_t PlaybackEngine::positionNs() const {
    return clampedNs(mSound.clockNs());
}

void PlaybackEngine::setSink(PlayerFrameSink *sink) {
    // Taking mSinkLock waits for a show in progress to finish, which is what lets the caller drop
    // the old sink afterwards. The picture itself is sent later by the presenter, by way of
    // mResendPicture.
    std::lock_guard<std::mutex> sinkLock(mSinkLock);
    mSink = sink;
    std::lock_guard<std::mutex> lock(mLock);
    mResendPicture = sink && mOnShow;
    mPresenterWake.notify_all();
}

// --- Reader ---

bool PlaybackEngine::queuesHaveEnough() const {
    const bool video = !mVideoDecoder || mVideoPackets.durationNs >= kReadAheadNs;
    const bool audio =
        !mAudioDecoder || mAudioPackets.durationNs >= kReadAheadNs || !mSound.wantsSound();
    return (video && audio) || mVideoPackets.bytes + mAudioPackets.bytes >= kMostQueuedBytes;
}

void PlaybackEngine::queuePacket(PacketQueue &queue, QueuedPacket packet) {
    if (packet.packet) {
        const AVRational timeBase = &queue == &mVideoPackets ? mVideoTimeBase : mAudioTimeBase;
        // popPacket subtracts exactly what is added here, with the same floor at 0 and the same
        // time base, so the totals return to 0 when the queue empties. End markers have no packet
        // and count for nothing.
        queue.durationNs += std::max<int64_t>(0, nanosecondsOf(packet.packet->duration, timeBase));
        queue.bytes += size_t(std::max(0, packet.packet->size));
    }
    queue.packets.push_back(std::move(packet));
    queue.ready.notify_one();
}

// Runs with mLock held except during the seek and the read, which may block on the file. The local
// generation and target are copied when a seek is picked up, and each queued packet is tagged with
// them.
void PlaybackEngine::readLoop() {
    PacketPtr packet(av_packet_alloc());
    std::unique_lock<std::mutex> lock(mLock);
    uint64_t generation = mGeneration;
    int64_t target = mTargetNs;
    while (!mQuit) {
        if (mSeekPending) {
            generation = mGeneration;
            target = mTargetNs;
            mSeekPending = false;
            lock.unlock();
            seekToKeyFrameBefore(*mInput, target);
            lock.lock();
            // Another seek may have come in while the lock was released, so the state is looked at
            // again before reading.
            continue;
        }
        // Woken by popPacket when a queue shrinks, by a seek or by quit. A failed packet
        // allocation also ends up here, and the loop then only serves seeks.
        if (mReaderAtEnd || queuesHaveEnough() || !packet) {
            mReaderWake.wait(lock);
            continue;
        }
        lock.unlock();
        const int status = av_read_frame(mInput->format.get(), packet.get());
        lock.lock();
        // The read ran without the lock. If a seek came meanwhile, the packet, or the end of file,
        // belongs to the old position and must not be queued under the new generation.
        if (mSeekPending || generation != mGeneration) {
            av_packet_unref(packet.get());
            continue;
        }
        if (status == AVERROR(EAGAIN))
            continue;
        if (status < 0) {
            // The end of the file, or as far as it reads: both streams end.
            mReaderAtEnd = true;
            if (mVideoDecoder)
                queuePacket(mVideoPackets, {generation, target, nullptr});
            if (mAudioDecoder)
                queuePacket(mAudioPackets, {generation, target, nullptr});
            continue;
        }
        // Sound goes only to an output that wants it.
        const bool video = packet->stream_index == mInput->videoStream && mVideoDecoder;
        const bool audio =
            packet->stream_index == mInput->audioStream && mAudioDecoder && mSound.wantsSound();
        PacketQueue *queue = video ? &mVideoPackets : audio ? &mAudioPackets : nullptr;
        // If this allocation fails the packet is dropped; queuing a null one would tell the
        // decoder that the stream has ended.
        PacketPtr queued(queue ? av_packet_alloc() : nullptr);
        if (queued) {
            // Moves the data over without copying and leaves packet blank for the next read.
            av_packet_move_ref(queued.get(), packet.get());
            queuePacket(*queue, {generation, target, std::move(queued)});
        } else {
            av_packet_unref(packet.get());
        }
    }
}

bool PlaybackEngine::popPacket(std::unique_lock<std::mutex> &lock, PacketQueue &queue,
                               QueuedPacket &out) {
    queue.ready.wait(lock, [&] { return mQuit || !queue.packets.empty(); });
    if (mQuit)
        return false;
    out = std::move(queue.packets.front());
    queue.packets.pop_front();
    if (out.packet) {
        const AVRational timeBase = &queue == &mVideoPackets ? mVideoTimeBase : mAudioTimeBase;
        queue.durationNs -= std::max<int64_t>(0, nanosecondsOf(out.packet->duration, timeBase));
        queue.bytes -= size_t(std::max(0, out.packet->size));
    }
    mReaderWake.notify_one();
    return true;
}

// --- Video decoder ---

bool PlaybackEngine::queuePicture(uint64_t generation, FramePtr frame) {
    const int64_t timeNs = frameTimeNs(frame.get(), mVideoTimeBase);
    std::unique_lock<std::mutex> lock(mLock);
    // Also ends on a newer generation, since a seek must not wait for the presenter to make room.
    // As the check and the push share one hold of the lock, and seek clears the queue, mPictures
    // holds pictures of the current generation only.
    mPictureRoom.wait(lock, [&] {
        return mQuit || generation != mGeneration || mPictures.size() < kMostPictures;
    });
    if (mQuit || generation != mGeneration)
        return false;
    mPictures.push_back({generation, timeNs, std::move(frame)});
    mPresenterWake.notify_all();
    return true;
}

// Handles one packet at a time: it resets on a new generation, sends the packet, then takes out
// every picture the decoder has ready. After a seek, pictures go through choice until it settles
// on the one for the target time; later ones are queued directly.
void PlaybackEngine::videoLoop() {
    AVCodecContext *decoder = mVideoDecoder.get();
    uint64_t generation = 0;
    std::optional<PictureAtTime> choice; // until the seek's picture is chosen
    for (;;) {
        QueuedPacket item;
        {
            std::unique_lock<std::mutex> lock(mLock);
            if (!popPacket(lock, mVideoPackets, item))
                return;
        }
        if (item.generation != generation) {
            // Drops reference pictures from the old position, and also makes a decoder that was
            // drained at the end of the file accept packets again.
            avcodec_flush_buffers(decoder);
            generation = item.generation;
            choice.emplace(item.targetNs);
        }
        // A null packet starts draining: the decoder then gives out the pictures it was still
        // holding back.
        avcodec_send_packet(decoder, item.packet.get());
        for (;;) {
            FramePtr frame(av_frame_alloc());
            if (!frame || mQuit || avcodec_receive_frame(decoder, frame.get()) < 0)
                break;
            if (choice) {
                if (!choice->offer(frame, frameTimeNs(frame.get(), mVideoTimeBase)))
                    continue;
                queuePicture(generation, choice->take());
                choice.reset();
                // If offer left a picture in frame, it is queued right after the chosen one; an
                // empty frame means there is nothing more to queue.
                if (!frame)
                    continue;
            }
            queuePicture(generation, std::move(frame));
        }
        if (!item.packet) {
            // Drained: the picture held for the seek (if any) is the last.
            if (choice && choice->holdsPicture())
                queuePicture(generation, choice->take());
            choice.reset();
            // Marked only after the last picture is queued, so an empty mPictures together with
            // this number tells the presenter that no more will come. An older generation must not
            // overwrite the mark.
            std::lock_guard<std::mutex> lock(mLock);
            if (generation == mGeneration)
                mVideoEndedGeneration = generation;
            mPresenterWake.notify_all();
        }
    }
}

// --- Audio decoder ---

void PlaybackEngine::audioLoop() {
    AVCodecContext *decoder = mAudioDecoder.get();
    SwrContext *resampler = nullptr;
    uint64_t generation = 0;
    int64_t targetNs = 0;
    int64_t nextNs = kNoTime;
    for (;;) {
        QueuedPacket item;
        {
            std::unique_lock<std::mutex> lock(mLock);
            if (!popPacket(lock, mAudioPackets, item))
                break;
        }
        if (item.generation != generation) {
            avcodec_flush_buffers(decoder);
            // The resampler may still hold samples from before the seek; the next decoded frame
            // builds a fresh one.
            swr_free(&resampler);
            generation = item.generation;
            targetNs = item.targetNs;
            nextNs = kNoTime;
        }
        decodeSound(decoder, resampler, item.packet.get(), generation, targetNs, nextNs);
        // Comes after decodeSound has pushed the drained tail, as the output treats the sound as
        // over once this is marked and its queue is empty.
        if (!item.packet)
            mSound.endOfSound(generation);
    }
    swr_free(&resampler);
}

// nextNs is the running time of the next output sample, kept by the caller from packet to packet.
// Counting samples avoids small gaps from rounded time stamps; the stamps take over at the start
// and after a jump.
void PlaybackEngine::decodeSound(AVCodecContext *decoder, SwrContext *&resampler,
                                 const AVPacket *packet, uint64_t generation, int64_t targetNs,
                                 int64_t &nextNs) {
    const double rate = mSound.sampleRate();
    const int channels = int(mSound.channels());
    std::vector<float> converted;
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return;
    avcodec_send_packet(decoder, packet);
    while (!mQuit && avcodec_receive_frame(decoder, frame.get()) >= 0) {
        // Built from the first frame's actual format. If that fails the frame is skipped and the
        // next one tries again.
        if (!resampler) {
            AVChannelLayout layout;
            av_channel_layout_default(&layout, channels);
            const int status = swr_alloc_set_opts2(
                &resampler, &layout, AV_SAMPLE_FMT_FLT, int(rate), &frame->ch_layout,
                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&layout);
            if (status < 0 || swr_init(resampler) < 0) {
                swr_free(&resampler);
                continue;
            }
        }
        const int64_t frameNs = frameTimeNs(frame.get(), mAudioTimeBase);
        // With nextNs at 1000 ms, a frame stamped 1021 ms keeps the running time, while one
        // stamped 1050 ms is over the 40 ms limit and restarts it. Samples still inside the
        // resampler come out first, so their length is subtracted.
        if (frameNs != kNoTime &&
            (nextNs == kNoTime || std::llabs(frameNs - nextNs) > kSoundJumpNs))
            nextNs = frameNs - framesToNs(swr_get_delay(resampler, int64_t(rate)), rate);
        // Sound that has no time stamps at all is taken to start at the seek's time.
        if (nextNs == kNoTime)
            nextNs = targetNs;
        const int room = swr_get_out_samples(resampler, frame->nb_samples);
        converted.resize(size_t(std::max(0, room)) * size_t(channels));
        uint8_t *out = reinterpret_cast<uint8_t *>(converted.data());
        const int made =
            swr_convert(resampler, &out, room, const_cast<const uint8_t **>(frame->extended_data),
                        frame->nb_samples);
        // nextNs is passed twice: by value as the start of these samples, and by reference to be
        // moved to their end.
        if (made > 0)
            queueSound(generation, targetNs, nextNs, converted.data(), size_t(made), nextNs);
    }
    if (!packet && resampler && nextNs != kNoTime) {
        // The resampler's last frames.
        const int room = swr_get_out_samples(resampler, 0);
        converted.resize(size_t(std::max(0, room)) * size_t(channels));
        uint8_t *out = reinterpret_cast<uint8_t *>(converted.data());
        const int made = swr_convert(resampler, &out, room, nullptr, 0);
        if (made > 0)
            queueSound(generation, targetNs, nextNs, converted.data(), size_t(made), nextNs);
    }
}

void PlaybackEngine::queueSound(uint64_t generation, int64_t targetNs, int64_t startNs,
                                const float *samples, size_t frames, int64_t &nextNs) {
    const double rate = mSound.sampleRate();
    const size_t channels = mSound.channels();
    // Advanced before anything is cut or refused, so the running time stays right for sound that
    // is left out.
    nextNs = startNs + framesToNs(int64_t(frames), rate);
    if (startNs < targetNs) {
        // Sound before the seek's time is left out.
        const auto skip = size_t(std::ceil(double(targetNs - startNs) * rate / 1e9));
        if (skip >= frames)
            return;
        samples += skip * channels;
        frames -= skip;
        startNs += framesToNs(int64_t(skip), rate);
    }
    // Blocks while the output is full, which is what paces the audio decoder. The callback lets
    // the destructor end the wait.
    mSound.push(generation, startNs, samples, frames, [this] { return mQuit.load(); });
}

// --- Presenter ---

void PlaybackEngine::show(const AVFrame *frame, int64_t timeNs) {
    const PictureSize wanted = mSink->pictureSize();
    // UYVY stores two pixels in four bytes, so the width is made even: 641 becomes 640, with 1280
    // bytes a row. A size of 0 from the sink means the picture's own size.
    const int width = (wanted.width > 0 ? wanted.width : frame->width) & ~1;
    const int height = wanted.height > 0 ? wanted.height : frame->height;
    if (width <= 0 || height <= 0)
        return;
    const int bytesPerRow = width * 2;
    mConverted.resize(size_t(bytesPerRow) * size_t(height));
    // Needs no scaling. A frame of odd width fails the comparison with the even width and goes
    // through the scaler.
    if (frame->format == AV_PIX_FMT_YUV420P && frame->width == width && frame->height == height) {
        convertPlanar420To2vuy(frame->data[0], frame->linesize[0], frame->data[1],
                               frame->linesize[1], frame->data[2], frame->linesize[2], width,
                               height, mConverted.data(), bytesPerRow);
    } else {
        // Reuses the context while sizes and format stay the same and replaces it when they
        // change.
        mScaler = sws_getCachedContext(mScaler, frame->width, frame->height,
                                       AVPixelFormat(frame->format), width, height,
                                       AV_PIX_FMT_UYVY422, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!mScaler)
            return;
        uint8_t *planes[4] = {mConverted.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {bytesPerRow, 0, 0, 0};
        sws_scale(mScaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    }
    PlayerPicture picture;
    // Points into mConverted, which the next call overwrites, so the bytes hold only until then.
    picture.data = mConverted.data();
    picture.bytesPerRow = size_t(bytesPerRow);
    picture.width = width;
    picture.height = height;
    picture.time = makeMediaTime(timeNs == kNoTime ? 0 : timeNs, 1000000000);
    mSink->displayPicture(picture);
}

// Each pass does the first thing that applies: finish a seek, resend the picture to a new sink,
// sleep while paused, or play.
void PlaybackEngine::presentLoop() {
    std::unique_lock<std::mutex> lock(mLock);
    while (!mQuit) {
        const uint64_t generation = mGeneration;
        if (mShownGeneration != generation) {
            // The seek's picture goes up at once, playing or not.
            const bool pictureReady = !mPictures.empty();
            const bool noPicture = !mVideoDecoder || mVideoEndedGeneration == generation;
            if (!pictureReady && !noPicture) {
                mPresenterWake.wait(lock);
                continue;
            }
            QueuedPicture picture;
            if (pictureReady) {
                picture = std::move(mPictures.front());
                mPictures.pop_front();
                mPictureRoom.notify_all();
            }
            // Set before the lock is released: a seek that arrives during the drawing changes
            // mGeneration, and the next pass sees the difference.
            mShownGeneration = generation;
            const int64_t position = clampedNs(mSound.clockNs());
            lock.unlock();
            if (picture.frame) {
                std::lock_guard<std::mutex> sinkLock(mSinkLock);
                mOnShow = std::move(picture.frame);
                mOnShowNs = picture.timeNs;
                if (mSink)
                    show(mOnShow.get(), mOnShowNs);
            }
            mListener.engineDidSeek(generation, position);
            lock.lock();
            continue;
        }
        if (mResendPicture) {
            mResendPicture = false;
            lock.unlock();
            {
                std::lock_guard<std::mutex> sinkLock(mSinkLock);
                if (mSink && mOnShow)
                    show(mOnShow.get(), mOnShowNs);
            }
            lock.lock();
            continue;
        }
        if (!mPlaying) {
            mPresenterWake.wait(lock);
            continue;
        }
        const int64_t clock = mSound.clockNs();
        // The latest picture that is due; those it overtook are left out.
        QueuedPicture due;
        // With the clock at 1000 ms and pictures at 967, 1000 and 1033 ms, the first is dropped,
        // the second shown and the third kept. Pictures without a time are due at once.
        while (!mPictures.empty() && (mPictures.front().timeNs == kNoTime ||
                                      mPictures.front().timeNs <= clock + kEarlyNs)) {
            due = std::move(mPictures.front());
            mPictures.pop_front();
            mPictureRoom.notify_all();
        }
        // The test for due.frame makes sure the last picture is shown in one pass before a later
        // pass reports the end.
        if (!due.frame && mPictures.empty() &&
            (!mVideoDecoder || mVideoEndedGeneration == generation) &&
            mSound.soundEnded(generation)) {
            // Paused before the listener hears of it, which also stops the clock, so both calls
            // carry the same final position.
            mPlaying = false;
            mSound.setPlaying(false);
            const int64_t position = clampedNs(mSound.clockNs());
            lock.unlock();
            mListener.engineTimeDidAdvance(position);
            mListener.engineDidPlayToEnd(position);
            lock.lock();
            continue;
        }
        const int64_t untilNextNs =
            mPictures.empty() ? INT64_MAX : mPictures.front().timeNs - clock - kEarlyNs;
        lock.unlock();
        if (due.frame) {
            std::lock_guard<std::mutex> sinkLock(mSinkLock);
            mOnShow = std::move(due.frame);
            mOnShowNs = due.timeNs;
            if (mSink)
                show(mOnShow.get(), mOnShowNs);
        }
        mListener.engineTimeDidAdvance(clampedNs(clock));
        lock.lock();
        // A notification sent while the lock was released reached nobody, so the changes it could
        // stand for are checked before sleeping.
        if (due.frame || mQuit || generation != mGeneration || mResendPicture || !mPlaying)
            continue;
        // With the next picture 6 ms away the wait is 4 ms, because of the 2 ms allowance; with
        // none queued it is the full 10 ms step.
        const auto wait = std::min<std::chrono::nanoseconds>(
            kPresenterStep, std::chrono::nanoseconds(std::max<int64_t>(untilNextNs, 0)));
        mPresenterWake.wait_for(lock, wait);
    }
}

} // namespace platform
