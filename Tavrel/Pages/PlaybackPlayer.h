#pragma once

// The playback page's player as the page's logic uses it: one media file
// (its current item) at a time, paused until it is played. The program's
// players are the media layer's (MediaPlaybackPlayer.h); the page's logic
// tests use a fake.
//
// Main thread: every operation, and the observers' blocks.

#include "Platform/media/media_time.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavrel {

class PlaybackPlayer {
public:
    using TimeObserver = uint64_t; // 0 names none

    virtual ~PlaybackPlayer() = default;

    // The file becomes the current item, from its start; false, and the
    // current item stays, when the file does not play (the media layer
    // logs why).
    virtual bool replaceCurrentItemWithPath(const std::string &path) = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void setVolume(float volume) = 0;

    // Zero without an item.
    virtual platform::MediaTime currentTime() const = 0;
    // The current item's length; zero without an item.
    virtual platform::MediaTime duration() const = 0;
    // The time is held within the item by the player.
    virtual void seekToTime(platform::MediaTime time) = 0;

    // The block runs every interval while playing and whenever the time
    // jumps; 0 for an interval that is not above zero.
    virtual TimeObserver addPeriodicTimeObserverForInterval(platform::MediaTime interval,
                                                            std::function<void()> block) = 0;
    // The block is not called again; unknown observers are ignored.
    virtual void removeTimeObserver(TimeObserver observer) = 0;
};

// Makes the page's players and puts them on show.
class PlaybackPlayers {
public:
    virtual ~PlaybackPlayers() = default;

    // A player of the file, paused at its start; nullptr when the file does
    // not play (logged by the media layer).
    virtual std::shared_ptr<PlaybackPlayer> createWithPath(const std::string &path) = 0;
    // The page's player view shows the player from now on; the view keeps
    // it until it is given another.
    virtual void showPlayer(const std::shared_ptr<PlaybackPlayer> &player) = 0;
};

} // namespace tavrel
