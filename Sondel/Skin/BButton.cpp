/*
 * Draws a button from a five-frame image strip and limits its clicks to the shape given by the
 * last frame. setStrip stores the image, derives the size of one frame and builds the widget mask
 * from it. Hit questions, whether from Qt or from a caller, end in isOnRegion, which reads the
 * mask frame. Mouse events go to the cell, which records whether the pointer is over the button
 * and asks for a repaint; paintEvent then has the cell choose and draw the frame.
 */
#include "Sondel/Skin/BButton.h"

#include "Tavrel/Common/Placement.h"

#include <QBitmap>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include <cmath>

namespace sondel {

namespace {
constexpr QRgb kMaskRed = qRgba(255, 0, 0, 255);
} // namespace

// ---- BButtonCell ----------------------------------------------------------

int BButtonCell::frameIndex() const {
    // The order of the tests sets the priority: a disabled button shows frame 3 even with the
    // pointer over it, and a pressed one shows 2 whatever mMouseOver says.
    if (!mParent)
        return 0;
    if (!mParent->isEnabled())
        return 3;
    if (mParent->isDown())
        return 2;
    return mMouseOver ? 1 : 0;
}

void BButtonCell::drawImage(QPainter &painter, const QImage &strip, const QRectF &frame) const {
    // Real division keeps the frames evenly spaced when the width is no multiple of 5: a strip 102
    // wide has frames of 20.4, and frame 2 starts at 40.8.
    const qreal frameWidth = strip.width() / qreal(BButton::kFrames);
    const QRectF source(frameIndex() * frameWidth, 0, frameWidth, strip.height());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(frame, strip, ui::topLeft(source, qreal(strip.height())));
}

void BButtonCell::drawTitle(QPainter &painter, const QString &title, const QRectF &frame) const {
    if (!mParent || title.isEmpty())
        return;
    painter.save();
    painter.setFont(mParent->font());
    painter.setPen(mParent->palette().color(QPalette::ButtonText));
    painter.drawText(frame.translated(-1, -1), Qt::AlignCenter, title);
    painter.restore();
}

void BButtonCell::mouseEntered(const QPointF &point) {
    mMouseOver = true;
    // The region check also sets the cursor, so this call matters beyond deciding on the redraw.
    if (mParent && mParent->isRegionMousePoint(point))
        mParent->update();
}

void BButtonCell::mouseMoved(const QPointF &point) {
    if (!mParent)
        return;
    mMouseOver = mParent->isRegionMousePoint(point);
    mParent->update();
}

void BButtonCell::mouseExited() {
    mMouseOver = false;
    if (mParent)
        mParent->update();
}

// ---- BButton --------------------------------------------------------------

BButton::BButton(QWidget *parent) : QAbstractButton(parent) {
    // Moves without a pressed button reach the cell, as over a tracking
    // area covering the button.
    setMouseTracking(true);
    // Clicking the button leaves the keyboard focus where it was (a time
    // field being edited keeps it).
    setFocusPolicy(Qt::NoFocus);
    setCursorHand(true);
}

BButton *BButton::initWithOrigin(const QPoint &origin, const QString &imagePath, QWidget *parent) {
    const QImage strip = imagePath.isEmpty() ? QImage() : QImage(imagePath);
    // Checked before the widget is created, so a failed load leaves nothing behind in the parent.
    if (strip.isNull())
        return nullptr;
    auto *button = new BButton(parent);
    button->setStrip(strip);
    // Needs setStrip to have run, since the size comes from mImgRect. In a parent 100 high, a
    // frame 30 high with origin y 10 gets its top at 100 - 10 - 30 = 60.
    const QRect frame(origin, button->mImgRect.size().toSize());
    button->setGeometry(parent ? ui::topLeft(frame, parent->height()) : frame);
    return button;
}

void BButton::setImageFile(const QString &path, const QString &title) {
    const QImage strip = path.isEmpty() ? QImage() : QImage(path);
    if (!strip.isNull())
        setStrip(strip);
    setText(title);
    update();
}

void BButton::setStrip(const QImage &strip) {
    mImage = strip.convertToFormat(QImage::Format_ARGB32);
    // Must be set before updateHitMask, which reads the frame size from it to find the mask frame.
    mImgRect = QRectF(0, 0, mImage.width() / qreal(kFrames), mImage.height());
    updateHitMask();
    updateGeometry();
}

void BButton::setTitleFontSize(float size, const QColor &colour) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // A size of zero or less keeps the system font's own size.
    if (size > 0)
        font.setPointSizeF(size);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::ButtonText, colour);
    setPalette(palette);
}

bool BButton::isOnRegion(const QPointF &point) const {
    // Written as a negated range test so that a coordinate that is no number also counts as
    // outside.
    if (!(point.x() >= 0 && point.x() < width() && point.y() >= 0 && point.y() < height()))
        return false;
    return !isRedMaskPixel(point);
}

bool BButton::isRedMaskPixel(const QPointF &point) const {
    // With frames 20 wide, x 3.7 reads column trunc(83.7) = 83. A negative x would land in the
    // disabled frame (-1 gives 79), so callers must rule it out first, as isOnRegion does.
    const int column = static_cast<int>(point.x() + kMaskFrame * mImgRect.width());
    const int row = static_cast<int>(point.y());
    return mImage.valid(column, row) && mImage.pixel(column, row) == kMaskRed;
}

QWidget *BButton::hitTest(const QPoint &point) {
    return isOnRegion(mapFromParent(QPointF(point))) ? this : nullptr;
}

bool BButton::isRegionMousePoint(const QPointF &point) {
    const bool onRegion = isOnRegion(point);
    setCursorHand(onRegion);
    return onRegion;
}

void BButton::setCursorHand(bool hand) {
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QSize BButton::sizeHint() const {
    return mImgRect.size().toSize();
}

void BButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QRectF bounds = rect();
    // No bezel: the frame, centred, then the title.
    if (!mImage.isNull()) {
        // Rounded down to a whole pixel so the image is not drawn at a half-pixel offset: a frame
        // 21 wide in a button 50 wide starts at 14, not 14.5.
        const qreal x = std::floor((bounds.width() - mImgRect.width()) / 2);
        const qreal y = std::floor((bounds.height() - mImgRect.height()) / 2);
        mCell.drawImage(painter, mImage, QRectF(QPointF(x, y), mImgRect.size()));
    }
    mCell.drawTitle(painter, text(), bounds);
}

void BButton::enterEvent(QEnterEvent *event) {
    mCell.mouseEntered(event->position());
    QAbstractButton::enterEvent(event);
}

void BButton::leaveEvent(QEvent *event) {
    mCell.mouseExited();
    QAbstractButton::leaveEvent(event);
}

void BButton::mouseMoveEvent(QMouseEvent *event) {
    mCell.mouseMoved(event->position());
    QAbstractButton::mouseMoveEvent(event);
}

bool BButton::hitButton(const QPoint &pos) const {
    // QAbstractButton asks this on press, move and release, so dragging a held button onto a red
    // pixel lifts it, and releasing there makes no click.
    return isOnRegion(QPointF(pos));
}

// The frame width is rounded up so that a fractional frame loses no column: at 20.4 it scans x 0
// to 20, and x 20 reads column trunc(101.6) = 101, the last of a strip 102 wide.
void BButton::updateHitMask() {
    // The points off the region are the red pixels of the mask frame; the
    // mask is everything else, so that it holds for any size the button is
    // given (Qt keeps a hidden widget's resize event until it is shown).
    const int frameWidth = static_cast<int>(std::ceil(mImgRect.width()));
    const int frameHeight = mImage.height();
    if (mImage.isNull() || frameWidth <= 0 || frameHeight <= 0) {
        clearMask();
        return;
    }
    // A bitmap's black (1) pixels make a region.
    QImage off(frameWidth, frameHeight, QImage::Format_MonoLSB);
    off.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // A new QImage holds uninitialised pixels, so they are cleared before single ones are set.
    off.fill(0);
    bool anyOff = false;
    for (int y = 0; y < frameHeight; ++y)
        for (int x = 0; x < frameWidth; ++x)
            if (isRedMaskPixel(QPointF(x, y))) {
                off.setPixel(x, y, 1);
                anyOff = true;
            }
    // Without red pixels no mask is needed, but one left from an earlier strip must still be
    // removed.
    if (!anyOff) {
        clearMask();
        return;
    }
    const QRegion everywhere(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setMask(everywhere.subtracted(QRegion(QBitmap::fromImage(off))));
}

} // namespace sondel
