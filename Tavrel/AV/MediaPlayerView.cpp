/*
 * Shows a player's pictures above a bar with a play button and a position slider. Clicks and
 * slider drags go straight to the player, while its state comes back by polling: followPlayer
 * reads rate and time on a timer and after each change made here. Pictures take their own path, on
 * the player's picture thread, through the sink's single frame into the preview. setPlayer joins
 * all of this to a player and also puts the view into its empty state when given null.
 */
#include "Tavrel/AV/MediaPlayerView.h"

#include "Platform/media/media_log.h"
#include "Platform/media/media_player.h"
#include "Tavrel/AV/RKVideoView.h"
#include "Tavrel/Device/TQ500/alog.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

constexpr int kFollowMilliseconds = 100;
// Items at least this much wider than tall are shown 16:9.
constexpr double kWideAspect = 1.6;

// The button's two faces, drawn here: a triangle to play, two bars to pause.
QIcon controlIcon(bool pause) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 40, 40));
    if (pause) {
        painter.drawRect(QRectF(3, 2, 3.5, 12));
        painter.drawRect(QRectF(9.5, 2, 3.5, 12));
    } else {
        const QPointF triangle[] = {{4, 2}, {14, 8}, {4, 14}};
        painter.drawPolygon(triangle, 3);
    }
    return QIcon(pixmap);
}

int sliderValue(platform::MediaTime time) {
    // The slider counts kSliderSteps per second of media, rounded to the nearest step;
    // seekToSlider turns a value back into time with the same scale.
    return int(std::lround(platform::seconds(time) * MediaPlayerView::kSliderSteps));
}

} // namespace

void routeMediaLogToProgramLog() {
    // Each view's constructor comes through here, but the handler is installed once per process.
    static std::once_flag once;
    std::call_once(once,
                   [] { platform::setMediaLog([](const char *line) { alogf("%s", line); }); });
}

// The player's pictures, 640 x 480 '2vuy', into a one-buffer ring of the
// preview. Called on the player's picture thread only.
class MediaPlayerView::FrameSink final : public platform::PlayerFrameSink {
public:
    explicit FrameSink(RKVideoView &video) : mVideo(video), mFrame(RKVideoView::kFrameBytes) {}
    // Needs the preview to be alive still. It is when the view goes: the view's members are
    // destroyed before QWidget deletes its child widgets.
    ~FrameSink() override { detach(); }

    // Main thread, while no player calls the sink.
    void attach() { mVideo.setBufs(mFrame.data(), mFrame.size(), 1); }
    // The preview draws black and no longer reads the frame.
    void detach() { mVideo.setBufs(nullptr, 0, 0); }

    platform::PictureSize pictureSize() override {
        return {RKVideoView::RES_X_OUT, RKVideoView::RES_Y_OUT};
    }
    void displayPicture(const platform::PlayerPicture &picture) override {
        // The copy below assumes exactly this size, so a picture of another size is skipped and
        // the preview keeps what it had.
        if (picture.width != RKVideoView::RES_X_OUT || picture.height != RKVideoView::RES_Y_OUT)
            return;
        // '2vuy' takes two bytes a pixel: 640 * 2 = 1280 bytes a row. Rows are copied one by one
        // because the source's bytesPerRow may include padding, while the frame has none.
        const size_t row = size_t(RKVideoView::RES_X_OUT) * 2;
        for (int y = 0; y < picture.height; ++y)
            std::memcpy(mFrame.data() + size_t(y) * row,
                        picture.data + size_t(y) * picture.bytesPerRow, row);
        // The preview copies the frame before drawRect returns.
        mVideo.setActiveFrameIndex(0);
        mVideo.drawRect();
    }

private:
    RKVideoView &mVideo;
    std::vector<uint8_t> mFrame;
};

MediaPlayerView::MediaPlayerView(QWidget *parent) : QWidget(parent) {
    routeMediaLogToProgramLog();
    mVideo = new RKVideoView(this);
    mPlayPause = new QToolButton(this);
    mPlayPause->setObjectName("playPauseButton");
    mPlayPause->setAutoRaise(true);
    mPlayPause->setIcon(controlIcon(false));
    mPosition = new QSlider(Qt::Horizontal, this);
    mPosition->setObjectName("positionSlider");
    mPosition->setFocusPolicy(Qt::NoFocus);

    auto *bar = new QWidget(this);
    bar->setFixedHeight(kControlBarHeight);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 0, 6, 0);
    barLayout->setSpacing(4);
    barLayout->addWidget(mPlayPause);
    barLayout->addWidget(mPosition, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mVideo, 1);
    layout->addWidget(bar);

    mSink = std::make_unique<FrameSink>(*mVideo);
    connect(mPlayPause, &QToolButton::clicked, this, &MediaPlayerView::togglePlaying);
    // sliderMoved is emitted only when the user drags, not by setValue, so the updates from
    // followPlayer do not cause seeks.
    connect(mPosition, &QSlider::sliderMoved, this, &MediaPlayerView::seekToSlider);
    connect(&mFollow, &QTimer::timeout, this, &MediaPlayerView::followPlayer);
    // Comes last because it uses the widgets, the sink and the timer made above.
    setPlayer(nullptr);
}

MediaPlayerView::~MediaPlayerView() {
    // The player may outlive this view, so it must let go of the sink before the sink is
    // destroyed.
    if (mPlayer)
        mPlayer->setFrameSink(nullptr);
}

void MediaPlayerView::setPlayer(platform::MediaPlayerRef player) {
    // The old player is parted from the sink first, since attach and detach may run only while no
    // player calls it.
    if (mPlayer)
        mPlayer->setFrameSink(nullptr);
    mPlayer = std::move(player);
    const platform::MediaPlayerItemRef item = mPlayer ? mPlayer->currentItem() : nullptr;
    // 16:9 is about 1.78 and selects 1; 4:3 is about 1.33 and selects 0, as does having no item.
    mVideo->setAspectRaito(item && item->displayAspect() >= kWideAspect ? 1 : 0);
    mPosition->setRange(0, item ? sliderValue(item->duration()) : 0);
    mAtEnd = false;
    // Ends the old item's registrations, so that its notices can no longer change mAtEnd for the
    // new one.
    mEndNotice.reset();
    mJumpNotice.reset();
    if (item) {
        auto &center = platform::NotificationCenter::defaultCenter();
        mEndNotice = platform::ObserverRegistration(
            center, platform::MediaPlayerItemDidPlayToEndTimeNotification, item.get(),
            [this](const platform::Notification &) { mAtEnd = true; });
        mJumpNotice = platform::ObserverRegistration(
            center, platform::MediaPlayerItemTimeJumpedNotification, item.get(),
            [this](const platform::Notification &) { mAtEnd = false; });
    }
    mPlayPause->setEnabled(item != nullptr);
    mPosition->setEnabled(item != nullptr);
    if (mPlayer) {
        // The frame has to be in the preview before the player gets the sink, as pictures may
        // arrive from then on.
        mSink->attach();
        mPlayer->setFrameSink(mSink.get());
        mFollow.start(kFollowMilliseconds);
    } else {
        mSink->detach();
        mFollow.stop();
    }
    // Brings button and slider up to date at once; without a player the timer is stopped and would
    // not do it.
    followPlayer();
}

void MediaPlayerView::togglePlaying() {
    if (!mPlayer || !mPlayer->currentItem())
        return;
    if (mPlayer->rate() > 0.0f) {
        mPlayer->pause();
    } else {
        // As the system view does: at the end, Play starts again from the start.
        const platform::MediaPlayerItemRef item = mPlayer->currentItem();
        // Either sign of the end is enough: the notice, or a clock that has reached the duration.
        if (mAtEnd || mPlayer->currentTime() >= item->duration())
            mPlayer->seekToTime(platform::kMediaTimeZero);
        mAtEnd = false;
        mPlayer->play();
    }
    followPlayer();
}

void MediaPlayerView::seekToSlider(int value) {
    if (mPlayer)
        mPlayer->seekToTime(platform::makeMediaTime(value, kSliderSteps));
}

void MediaPlayerView::followPlayer() {
    const bool playing = mPlayer && mPlayer->rate() > 0.0f;
    // The icon is drawn anew only when the state changes, not at each 100 ms tick.
    if (playing != mShowsPause) {
        mShowsPause = playing;
        mPlayPause->setIcon(controlIcon(playing));
    }
    // While the user holds the handle the player's time is not written to it, or each tick would
    // pull it away from the pointer.
    if (!mPosition->isSliderDown())
        mPosition->setValue(mPlayer ? sliderValue(mPlayer->currentTime()) : 0);
}
