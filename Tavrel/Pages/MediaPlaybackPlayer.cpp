/*
 * Adapts the media layer's player to the page's PlaybackPlayer interface: the factory wraps a
 * player, and showPlayer unwraps it again for the view. Unwrapping is a dynamic_cast, so a null
 * pointer or another implementation counts as no player.
 */
#include "Tavrel/Pages/MediaPlaybackPlayer.h"

#include "Tavrel/AV/MediaPlayerView.h"

namespace tavrel {

bool MediaPlaybackPlayer::replaceCurrentItemWithPath(const std::string &path) {
    platform::MediaPlayerItemRef item = platform::MediaPlayerItem::create(path);
    // When no item can be made from the path, the && stops here and the player is not touched.
    return item && mPlayer->replaceCurrentItemWithPlayerItem(std::move(item));
}

platform::MediaTime MediaPlaybackPlayer::duration() const {
    const platform::MediaPlayerItemRef item = mPlayer->currentItem();
    return item ? item->duration() : platform::kMediaTimeZero;
}

PlaybackPlayer::TimeObserver
MediaPlaybackPlayer::addPeriodicTimeObserverForInterval(platform::MediaTime interval,
                                                        std::function<void()> block) {
    return mPlayer->addPeriodicTimeObserverForInterval(
        interval, [block = std::move(block)](platform::MediaTime) { block(); });
}

std::shared_ptr<PlaybackPlayer> MediaPlaybackPlayers::createWithPath(const std::string &path) {
    platform::MediaPlayerRef player = platform::MediaPlayer::createWithPath(path);
    if (!player)
        return nullptr;
    return std::make_shared<MediaPlaybackPlayer>(std::move(player));
}

void MediaPlaybackPlayers::showPlayer(const std::shared_ptr<PlaybackPlayer> &player) {
    const auto *media = dynamic_cast<const MediaPlaybackPlayer *>(player.get());
    mView.setPlayer(media ? media->mediaPlayer() : nullptr);
}

// The returned pointer is borrowed: it is good only while the player passed in keeps its
// reference.
platform::MediaPlayer *MediaPlaybackPlayers::mediaPlayerOf(const PlaybackPlayer *player) {
    const auto *media = dynamic_cast<const MediaPlaybackPlayer *>(player);
    return media ? media->mediaPlayer().get() : nullptr;
}

} // namespace tavrel
