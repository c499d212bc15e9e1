#pragma once

// Internal to the player (includes FFmpeg): the playing of one item. Four
// threads: the reader takes packets from the file into a video and an audio
// queue; the video decoder turns packets into pictures, the audio decoder
// into sound at the output's rate and channels (PlayerSoundOutput); the
// presenter hands each picture to the sink once the sound's clock reaches
// it, and notices the end.
//
// Every seek starts a generation: the reader seeks to the key frame before
// the time and tags what it reads with the generation and the time; the
// decoders, on a new generation, start afresh and leave out what comes
// before the time (the picture on show at the time is kept); the presenter
// shows that picture at once, playing or not, and then reports the seek
// done. Loading is the seek to 0 of the first generation.
//
// Threads: the public operations on any thread (the player calls them on
// the main thread); the listener is called on the engine's threads, never
// with an engine lock held.

#include "Platform/media/ffmpeg_decoding.h"
#include "Platform/media/media_player.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

struct SwsContext;
struct SwrContext;

namespace platform {

class PlaybackEngine {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // The picture of the generation's seek is shown (or, without
        // pictures, none will come). Presenter thread.
        virtual void engineDidSeek(uint64_t generation, int64_t positionNs) = 0;
        // Played to the end; the engine has paused. Presenter thread.
        virtual void engineDidPlayToEnd(int64_t positionNs) = 0;
        // The time while playing, about every 10 ms. Presenter thread.
        virtual void engineTimeDidAdvance(int64_t positionNs) = 0;
    };

    PlaybackEngine(MediaPlayerItemRef item, PlayerSoundOutput &sound, Listener &listener);
    ~PlaybackEngine(); // stops and joins the threads
    PlaybackEngine(const PlaybackEngine &) = delete;
    PlaybackEngine &operator=(const PlaybackEngine &) = delete;

    // Opens the file and its decoders and starts the threads, paused at 0.
    // False, with the reason, when any of it fails.
    bool start(std::string *reason);

    void setPlaying(bool playing);
    bool isPlaying() const;
    // Whether the item's sound is decoded for the output.
    bool playsSound() const { return mAudioDecoder != nullptr; }
    // A number for a new generation, unique in the process. Any thread.
    static uint64_t newGeneration();
    // Starts the generation at the time (held within the item).
    void seek(uint64_t generation, int64_t nanoseconds);
    // The item's time now, within 0 and its duration.
    int64_t positionNs() const;
    // Once it returns the previous sink is not called again; the picture on
    // show goes to the new one.
    void setSink(PlayerFrameSink *sink);

private:
    struct QueuedPacket {
        uint64_t generation = 0;
        int64_t targetNs = 0;
        PacketPtr packet; // nullptr: the end of the stream
    };
    struct PacketQueue {
        std::deque<QueuedPacket> packets;
        int64_t durationNs = 0; // of the packets queued
        size_t bytes = 0;
        std::condition_variable ready; // a decoder waits here for packets
    };
    struct QueuedPicture {
        uint64_t generation = 0;
        int64_t timeNs = 0;
        FramePtr frame;
    };

    void readLoop();
    void videoLoop();
    void audioLoop();
    void presentLoop();

    // Waits for the next packet of the queue; false on quit. mLock held.
    bool popPacket(std::unique_lock<std::mutex> &lock, PacketQueue &queue, QueuedPacket &out);
    void queuePacket(PacketQueue &queue, QueuedPacket packet); // mLock held
    bool queuesHaveEnough() const;                             // mLock held
    // Waits for room; false (the picture dropped) on quit or a newer
    // generation.
    bool queuePicture(uint64_t generation, FramePtr frame);
    // Decodes the sound of one packet (nullptr drains the decoder) and
    // queues it for the output.
    void decodeSound(AVCodecContext *decoder, SwrContext *&resampler, const AVPacket *packet,
                     uint64_t generation, int64_t targetNs, int64_t &nextNs);
    void queueSound(uint64_t generation, int64_t targetNs, int64_t startNs, const float *samples,
                    size_t frames, int64_t &nextNs);
    // Converts the picture for the sink and hands it over (mSinkLock held).
    void show(const AVFrame *frame, int64_t timeNs);
    int64_t clampedNs(int64_t nanoseconds) const;

    const MediaPlayerItemRef mItem;
    PlayerSoundOutput &mSound;
    Listener &mListener;
    const int64_t mDurationNs;

    std::unique_ptr<MediaInput> mInput; // reader thread once started
    CodecContextPtr mVideoDecoder;      // video thread once started
    CodecContextPtr mAudioDecoder;      // audio thread once started
    AVRational mVideoTimeBase{1, 1};
    AVRational mAudioTimeBase{1, 1};

    // Guards everything below.
    mutable std::mutex mLock;
    std::condition_variable mReaderWake;    // a seek, room in the queues, quit
    std::condition_variable mPictureRoom;   // the video decoder waits for room
    std::condition_variable mPresenterWake; // a picture, a seek, play, a sink, quit
    std::atomic<bool> mQuit{false};
    uint64_t mGeneration = 0;  // the newest seek's
    int64_t mTargetNs = 0;     // ... and its time
    bool mSeekPending = false; // the reader has not made it yet
    bool mPlaying = false;
    PacketQueue mVideoPackets;
    PacketQueue mAudioPackets;
    bool mReaderAtEnd = false;
    std::deque<QueuedPicture> mPictures;
    uint64_t mVideoEndedGeneration = 0; // the last picture of it is queued
    uint64_t mShownGeneration = 0;      // its seek picture has been shown
    bool mResendPicture = false;        // the picture on show goes to a new sink

    // The sink and the presenter's picture on show. mSinkLock is taken
    // before mLock when both are held; the sink is called under it.
    std::mutex mSinkLock;
    PlayerFrameSink *mSink = nullptr;
    FramePtr mOnShow;
    int64_t mOnShowNs = 0;
    SwsContext *mScaler = nullptr; // presenter thread
    std::vector<uint8_t> mConverted;

    std::vector<std::thread> mThreads;
};

} // namespace platform
