#pragma once

// Page 8, playback and hand-off: the widget over Step6ViewLogic. The
// player view (playerView) with the drag field over its picture (dragView,
// a MyDragDropView carrying the recording, with the hint label infoText
// between the two), the time labels (mTimeText, mDurationText) and the
// play, stop and seek buttons under it, and the hand-off card beside it:
// the video editor (mBtnIMovie), media library or TV application
// (mBtnITunes, caption mITunesText), DVD authoring (mBtnIDVD) and folder
// buttons with their captions, and the card's note (mInfoText).
//
// Frames follow the page's layout, given with the origin at the lower
// left of the 580 x 380 page (converted with ui::topLeft).
//
// Main thread (a widget).

#include "Tavrel/Controls/MyDragDropView.h"
#include "Tavrel/Pages/Handoff/DesktopHandoffServices.h"
#include "Tavrel/Pages/MediaPlaybackPlayer.h"
#include "Tavrel/Pages/Step6ViewLogic.h"
#include "Tavrel/Wizard/BaseView.h"

#include <QRectF>
#include <QSizeF>

#include <vector>

class MediaPlayerView;
class QLabel;
class QToolButton;

namespace tavrel {

struct PageContext;

// The page's fixed frames (lower-left origin, single precision as laid out).
inline constexpr double kStep6PageHeight = 380;
inline constexpr QRectF kPlayerViewFrame{22.2f, 104.4f, 336, 252};

// The drag field's rectangles for a field of that size (its own lower-left
// coordinates): all of it but the bottom strip of 50 and a 60 x 67 notch
// above that strip, 110 to 50 from the right.
std::vector<QRectF> step6DragBounds(QSizeF field);
// The hint label's frame over the player frame: moved by (10, 60), 20
// narrower, its height less the style's reduction.
QRectF hintLabelFrame(const QRectF &player, HintLabelStyle style);

class Step6View final : public BaseView, public MyDragDropViewDelegate {
public:
    explicit Step6View(const PageContext &context);
    ~Step6View() override;

    Step6ViewLogic &pageLogic() { return mLogic; }

    // MyDragDropViewDelegate: the picture on show now, 320 x 240; blank
    // without a player.
    QImage getThumbnail() override;

private:
    // The logic's outlets, on the page's labels (set once they are made).
    class Outlets final : public Step6Outlets {
    public:
        void setTimeText(const std::string &text) override;
        void setDurationText(const std::string &text) override;
        void setHintShown(bool shown) override;
        void setDragFile(const std::optional<std::string> &path) override;

        QLabel *timeText = nullptr;
        QLabel *durationText = nullptr;
        QLabel *hint = nullptr;
        MyDragDropView *dragView = nullptr;
    };

    void makeDragField(const QRectF &player);
    void makeTimeControls();
    void makeHandoffCard();
    QToolButton *addButton(const char *name, const QString &image, const char *toolTip,
                           const QRect &frame, void (Step6ViewLogic::*action)());

    Outlets mOutlets;
    DesktopHandoffServices mDesktop;
    MediaPlayerView *playerView; // a child of the page, made first
    MediaPlaybackPlayers mPlayers;
    Step6ViewLogic mLogic;
    MyDragDropView *dragView = nullptr;
    QLabel *infoText = nullptr;
};

} // namespace tavrel
