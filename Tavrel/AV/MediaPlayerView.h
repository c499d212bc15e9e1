#pragma once

// The player view of the playback page: a media player's pictures in the
// preview's OpenGL view (RKVideoView), in the item's shape (4:3, or 16:9
// for a wide one), with a small control bar under them standing in for the
// system player view's inline controls: a play/pause button and a position
// slider that seeks.
//
// Like the system view's player property, the view keeps the player it is
// given (shared) until it is given another: a page that drops its player
// leaves the view showing the last picture. Pictures come on the player's
// picture thread through the view's frame sink, which copies each into the
// preview's frame buffer and has it drawn; the bar follows the player on
// the main thread ten times a second.
//
// (The media layer's header stays out of this one: Qt's moc does not read
// the C++20 library headers it includes.)
//
// Main thread only. Making the first view routes the media layer's log
// lines (a file that does not play) to the program log.

#include "Platform/app/notification_center.h"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

namespace platform {
class MediaPlayer;
} // namespace platform
class QSlider;
class QToolButton;
class RKVideoView;

class MediaPlayerView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kControlBarHeight = 24;
    static constexpr int kSliderSteps = 1000; // per second of the item

    explicit MediaPlayerView(QWidget *parent = nullptr);
    ~MediaPlayerView() override; // stops taking the player's pictures

    // nullptr shows black and disables the bar.
    void setPlayer(std::shared_ptr<platform::MediaPlayer> player);
    const std::shared_ptr<platform::MediaPlayer> &player() const { return mPlayer; }

    RKVideoView *videoView() const { return mVideo; }
    QToolButton *playPauseButton() const { return mPlayPause; }
    QSlider *positionSlider() const { return mPosition; }

private:
    class FrameSink;

    void togglePlaying();
    void seekToSlider(int value);
    void followPlayer();

    std::shared_ptr<platform::MediaPlayer> mPlayer;
    RKVideoView *mVideo = nullptr;
    QToolButton *mPlayPause = nullptr;
    QSlider *mPosition = nullptr;
    std::unique_ptr<FrameSink> mSink;
    QTimer mFollow;
    bool mShowsPause = false; // the button's face
    // The item played to its end, and has not moved since.
    bool mAtEnd = false;
    platform::ObserverRegistration mEndNotice;
    platform::ObserverRegistration mJumpNotice;
};

// Sends the media layer's lines to the program log (once per process).
void routeMediaLogToProgramLog();
