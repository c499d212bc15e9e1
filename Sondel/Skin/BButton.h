#pragma once

// Sondel's and Portiq's image-strip button. One image holds five frames of
// equal width side by side: the button normal, under the pointer, pressed
// and disabled, then its hit mask. Where the mask is pure opaque red
// (255, 0, 0, 255) the point is not part of the button: clicks there go to
// whatever lies beneath (the widget's mask, which QWidget::childAt and
// Qt's mouse delivery respect) and the pointing-hand cursor shows only over
// the button's region. Any other mask colour, (254, 0, 0) included, is
// part of the button. The button draws no bezel: the frame that fits its
// state, then its title (if any) over it.
//
// The button's coordinates have their origin at its top left (it is
// flipped), so a mask pixel is read at the same place in the mask frame:
// column trunc(x + 4 x frame width), row trunc(y).
//
// Main thread (a widget).

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QString>

namespace sondel {

class BButton;

// The button's cell: the pointer state and the drawing. Owned by its
// button.
class BButtonCell {
public:
    explicit BButtonCell(BButton *parent = nullptr) : mParent(parent) {}

    void setParent(BButton *parent) { mParent = parent; }
    BButton *parent() const { return mParent; }
    // The pointer is over the button's region; false at creation.
    bool mouseOver() const { return mMouseOver; }

    // The strip frame that fits the parent's state: 3 disabled, else 2
    // pressed, else 1 with the pointer over it, else 0.
    int frameIndex() const;
    // Draws that frame of the strip into `frame`, composited over.
    void drawImage(QPainter &painter, const QImage &strip, const QRectF &frame) const;
    // The title in the parent's font and title colour, centred in the frame
    // moved up and left by one pixel.
    void drawTitle(QPainter &painter, const QString &title, const QRectF &frame) const;

    // Pointer tracking, points in the parent's coordinates. An entry sets
    // the pointer state and asks for a redraw only when it lies on the
    // region; a move sets it from the mask (with a redraw); an exit clears
    // it (with a redraw).
    void mouseEntered(const QPointF &point);
    void mouseMoved(const QPointF &point);
    void mouseExited();

private:
    bool mMouseOver = false;
    BButton *mParent;
};

class BButton : public QAbstractButton {
public:
    static constexpr int kFrames = 5;
    static constexpr int kMaskFrame = 4;

    // A button without an image (its mask then covers its whole bounds).
    explicit BButton(QWidget *parent = nullptr);

    // A button one frame in size showing the strip of the file, at `origin`
    // (its lower left corner, measured from the parent's lower left; taken
    // as the top left position when there is no parent). Owned by the
    // parent (by the caller without one); null when the strip cannot be
    // loaded.
    static BButton *initWithOrigin(const QPoint &origin, const QString &imagePath,
                                   QWidget *parent = nullptr);

    // The strip of the file becomes the button's image (a strip that cannot
    // be loaded keeps the previous one); the title is set in every case.
    // The button keeps its size: give it imgRect()'s size where it should
    // be one frame in size.
    void setImageFile(const QString &path, const QString &title);
    // The title's font becomes the user font of that size, its colour
    // `colour`.
    void setTitleFontSize(float size, const QColor &colour);

    // This button when the point (in the parent's coordinates) is on its
    // region, else null.
    QWidget *hitTest(const QPoint &point);
    // Whether the point (the button's coordinates) is on the button's
    // region; sets the hand cursor when it is, the arrow when not.
    bool isRegionMousePoint(const QPointF &point);
    // The cursor over the button: the pointing hand or the arrow.
    void setCursorHand(bool hand);
    // The mask lookup alone: inside the bounds (lower edges included, upper
    // edges excluded) and not on a pure red mask pixel.
    bool isOnRegion(const QPointF &point) const;

    // Origin (0, 0) and one frame's size, (image width / 5, image height);
    // zero until a strip is set.
    const QRectF &imgRect() const { return mImgRect; }
    const QImage &image() const { return mImage; }
    BButtonCell &cell() { return mCell; }
    const BButtonCell &cell() const { return mCell; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void setStrip(const QImage &strip);
    // Whether the point's pixel in the mask frame is pure opaque red (a
    // point beyond the strip is not).
    bool isRedMaskPixel(const QPointF &point) const;
    // The widget's mask: every point but those on red mask pixels.
    void updateHitMask();

    QImage mImage; // the strip, 32-bit ARGB
    QRectF mImgRect;
    BButtonCell mCell{this};
};

} // namespace sondel
