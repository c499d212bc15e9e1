#pragma once

// The playback page's players for real: the media layer's player (decoding
// on its own threads, sound on the default output) shown in the page's
// MediaPlayerView.
//
// Main thread. The view is borrowed and must outlive the object.

#include "Platform/media/media_player.h"
#include "Tavrel/Pages/PlaybackPlayer.h"

class MediaPlayerView;

namespace tavrel {

class MediaPlaybackPlayer final : public PlaybackPlayer {
public:
    explicit MediaPlaybackPlayer(platform::MediaPlayerRef player) : mPlayer(std::move(player)) {}

    bool replaceCurrentItemWithPath(const std::string &path) override;
    void play() override { mPlayer->play(); }
    void pause() override { mPlayer->pause(); }
    void setVolume(float volume) override { mPlayer->setVolume(volume); }
    platform::MediaTime currentTime() const override { return mPlayer->currentTime(); }
    platform::MediaTime duration() const override;
    void seekToTime(platform::MediaTime time) override { mPlayer->seekToTime(time); }
    TimeObserver addPeriodicTimeObserverForInterval(platform::MediaTime interval,
                                                    std::function<void()> block) override;
    void removeTimeObserver(TimeObserver observer) override {
        mPlayer->removeTimeObserver(observer);
    }

    const platform::MediaPlayerRef &mediaPlayer() const { return mPlayer; }

private:
    platform::MediaPlayerRef mPlayer;
};

class MediaPlaybackPlayers final : public PlaybackPlayers {
public:
    explicit MediaPlaybackPlayers(MediaPlayerView &view) : mView(view) {}

    std::shared_ptr<PlaybackPlayer> createWithPath(const std::string &path) override;
    void showPlayer(const std::shared_ptr<PlaybackPlayer> &player) override;

    // The media layer's player behind a page's player; nullptr for none.
    static platform::MediaPlayer *mediaPlayerOf(const PlaybackPlayer *player);

private:
    MediaPlayerView &mView;
};

} // namespace tavrel
