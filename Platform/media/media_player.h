#pragma once

// The system media player: plays one media file (an item) with its sound on
// the default output and its pictures handed to a frame sink, each on time
// by the sound's clock.
//
// A player decodes on threads of its own: one reads the file, one decodes
// the pictures, one the sound; a fourth hands each picture to the sink when
// the sound reaches its time. The sound plays on the default output's IO
// thread, from the first play on. Without an output (or when it does not
// start: one log line) the pictures keep time by the monotonic clock.
//
// Threads: every operation of MediaPlayer on the main thread unless said.
// Periodic time observers, seek completions and the two notices run on the
// main thread (through the Qt event loop; with no Qt application object
// they run at once on the player's thread that raised them). The frame
// sink is called on the player's picture thread.

#include "Platform/media/media_time.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Notices, posted on the main thread with the item as sender: the item
// played to its end (the player then pauses), and its time moved other than
// by playing (a seek took effect).
inline constexpr const char *MediaPlayerItemDidPlayToEndTimeNotification =
    "MediaPlayerItemDidPlayToEndTime";
inline constexpr const char *MediaPlayerItemTimeJumpedNotification = "MediaPlayerItemTimeJumped";

// One picture handed to a sink: '2vuy' pixels (Cb Y0 Cr Y1, 2 bytes a
// pixel), valid only during the call.
struct PlayerPicture {
    const uint8_t *data = nullptr;
    size_t bytesPerRow = 0;
    int width = 0;
    int height = 0;
    MediaTime time; // its presentation time in the item
};

struct PictureSize {
    int width = 0; // 0 x 0: the file's own size
    int height = 0;
};

// Receives the pictures of a player. Both operations are called on the
// player's picture thread, never on the main thread; they must not call the
// player's setFrameSink.
class PlayerFrameSink {
public:
    virtual ~PlayerFrameSink() = default;
    // The size the sink takes pictures in (asked before every picture).
    virtual PictureSize pictureSize() { return {}; }
    // A picture is on show from now on. Return soon: the next one waits.
    virtual void displayPicture(const PlayerPicture &picture) = 0;
};

// A media file checked for playing: opened, its first picture (and its
// sound's decoder) made ready. Immutable; shared between threads.
class MediaPlayerItem {
public:
    // nullptr, with one line in the media log (media_log.h) and the reason
    // in *error when given, for a file that cannot be opened, is not media,
    // or has no picture or sound that decodes. Any thread; blocks while it
    // reads the file.
    static std::shared_ptr<MediaPlayerItem> create(const std::string &path,
                                                   std::string *error = nullptr);

    const std::string &path() const { return mPath; }
    // The length of the asset: its longest stream.
    MediaTime duration() const { return mDuration; }
    bool hasVideo() const { return mWidth > 0; }
    bool hasAudio() const { return mHasAudio; }
    // The pictures' size in pixels (0 x 0 without pictures) and the shape
    // they are shown in: width / height with the pixel aspect applied.
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    double displayAspect() const { return mDisplayAspect; }

private:
    MediaPlayerItem() = default;
    std::string mPath;
    MediaTime mDuration = kMediaTimeZero;
    int mWidth = 0;
    int mHeight = 0;
    double mDisplayAspect = 0.0;
    bool mHasAudio = false;
};

using MediaPlayerItemRef = std::shared_ptr<MediaPlayerItem>;

class PlayerSoundOutput;
class PlaybackEngine;
struct PlayerObservers;

class MediaPlayer {
public:
    using TimeObserver = uint64_t; // 0 names none
    using SeekCompletion = std::function<void(bool finished)>;
    using TimeObserverBlock = std::function<void(MediaTime time)>;

    // A player of the item, paused at its start with volume 1.0; its first
    // picture goes to the sink as soon as one is set. nullptr (logged) when
    // the player's threads cannot start, or without an item.
    static std::shared_ptr<MediaPlayer> create(MediaPlayerItemRef item);
    // The item of the file and its player; nullptr (logged once) when the
    // file does not play.
    static std::shared_ptr<MediaPlayer> createWithPath(const std::string &path,
                                                       std::string *error = nullptr);
    ~MediaPlayer(); // stops the sound and the threads
    MediaPlayer(const MediaPlayer &) = delete;
    MediaPlayer &operator=(const MediaPlayer &) = delete;

    MediaPlayerItemRef currentItem() const;
    // The new item plays from its start, at the player's rate (false, with
    // the old item gone, when its threads cannot start). nullptr: nothing is
    // left to play.
    bool replaceCurrentItemWithPlayerItem(MediaPlayerItemRef item);

    // Playing (rate 1) or paused (rate 0). Playing at the end of the item
    // ends at once: the end notice comes and the player pauses again.
    void play();
    void pause();
    float rate() const; // any thread

    // 0.0 to 1.0, applied to the sound at once. Any thread.
    void setVolume(float volume);
    float volume() const;

    // Moves to the time, held within the item: the picture on show at that
    // time is decoded from the key frame before it and shown, and playing
    // goes on from there. currentTime() answers the new time at once; the
    // time-jumped notice and then the completion (finished true) follow on
    // the main thread once the picture is shown. A completion whose seek was
    // overtaken by a later one is called with false.
    void seekToTime(MediaTime time, SeekCompletion completion = {});

    // Where the item is: while playing, the time of the sound reaching the
    // output. Any thread. Zero without an item.
    MediaTime currentTime() const;

    // Calls the block on the main thread with the current time every
    // interval of the item's time while playing, and whenever the time
    // jumps, playing starts or it stops. A block not yet run when a newer
    // time comes runs once, with the newer time. An interval not above 0
    // gives no observer (0).
    TimeObserver addPeriodicTimeObserverForInterval(MediaTime interval, TimeObserverBlock block);
    // Once it returns the block is not called again. Unknown observers are
    // ignored.
    void removeTimeObserver(TimeObserver observer);

    // Not owned; nullptr for none. Once this returns the previous sink is
    // not called again. The picture on show goes to the new sink at once.
    void setFrameSink(PlayerFrameSink *sink);

    // Tests: called on the output's IO thread with the frames of every IO
    // cycle that played sound, as handed to the output, and the cycle's
    // monotonic time (steady clock, nanoseconds). Set before playing.
    using OutputTap = std::function<void(const float *samples, uint32_t frames, uint32_t channels,
                                         double sampleRate, int64_t cycleNanoseconds)>;
    void setOutputTapForTesting(OutputTap tap);

private:
    class Listener;
    MediaPlayer();
    void openSoundFor(const MediaPlayerItem &item);
    bool startEngine(MediaPlayerItemRef item, std::string *reason);

    MediaPlayerItemRef mItem;
    std::unique_ptr<PlayerSoundOutput> mSound;
    PlayerFrameSink *mSink = nullptr;
    std::atomic<float> mVolume{1.0f};
    std::shared_ptr<PlayerObservers> mObservers; // shared with calls waiting for the main thread
    std::unique_ptr<Listener> mListener;
    std::unique_ptr<PlaybackEngine> mEngine; // of the current item; last, so it stops first
};

using MediaPlayerRef = std::shared_ptr<MediaPlayer>;

} // namespace platform
