/*
 * Paints a widget's background from an image or, lacking one, a plain colour, then lets the
 * subclass draw over it. paintEvent() passes one painter to drawSkin() and drawContent() in that
 * order. The setters only store state that the next paint reads.
 */
#include "Sondel/Skin/BSimpleSkinView.h"

#include "Sondel/Skin/SkinDrawing.h"

#include <QEvent>
#include <QPainter>

namespace sondel {

// The qualified call names the base version: a subclass override cannot run during construction,
// so whatever a subclass adds takes effect only on later parent changes.
BSimpleSkinView::BSimpleSkinView(QWidget *parent) : QWidget(parent) {
    // A view made inside its window has entered it; Qt tells only later
    // parent changes.
    if (parent)
        BSimpleSkinView::viewDidMoveToWindow();
}

void BSimpleSkinView::setBkImagePath(const QString &path, int64_t drawType) {
    mDrawType = drawType;
    mSkinImage = path.isEmpty() ? QImage() : QImage(path);
}

void BSimpleSkinView::setBkColor(const QColor &colour) {
    mBkColor = colour;
    update();
}

void BSimpleSkinView::viewDidMoveToWindow() {
    mBkColor = windowColour();
}

bool BSimpleSkinView::event(QEvent *event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        viewDidMoveToWindow();
    return handled;
}

std::vector<int> BSimpleSkinView::tileOffsets(int extent, int tile) {
    std::vector<int> offsets;
    // A zero tile would never advance the offset, and the loop below would not end.
    if (tile <= 0)
        return offsets;
    // Extent 100 and tile 30 give a limit of 129, hence 0, 30, 60, 90 and 120; the last lies
    // wholly outside and is clipped.
    for (int offset = 0; extent + tile - 1 > offset; offset += tile)
        offsets.push_back(offset);
    return offsets;
}

void BSimpleSkinView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    drawSkin(painter);
    drawContent(painter);
}

void BSimpleSkinView::drawSkin(QPainter &painter) const {
    // The whole view is painted on every redraw (Qt clips to what needs
    // it), so tiles keep their places however little is redrawn.
    const QRectF bounds = rect();
    if (mSkinImage.isNull()) {
        painter.fillRect(bounds, mBkColor);
        return;
    }
    const qreal w = mSkinImage.width();
    const qreal h = mSkinImage.height();
    const QRectF whole(0, 0, w, h);
    switch (mDrawType) {
    case 0:
        skin::drawImagePart(painter, mSkinImage, whole, whole, height());
        break;
    case 1:
        for (int offset : tileOffsets(height(), mSkinImage.height()))
            skin::drawImagePart(painter, mSkinImage, whole, QRectF(0, offset, w, h), height());
        break;
    case 2:
        for (int offset : tileOffsets(width(), mSkinImage.width()))
            skin::drawImagePart(painter, mSkinImage, whole, QRectF(offset, 0, w, h), height());
        break;
    default:
        break;
    }
}

} // namespace sondel
