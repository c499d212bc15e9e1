/*
 * Converts lower-left rectangles to top-left ones and centres boxes, by plain arithmetic on the
 * arguments.
 */
#include "Tavrel/Common/Placement.h"

namespace ui {

QRect topLeft(const Frame &frame, int containerHeight) {
    // A frame 30 high at y 10 in a container 200 high gets y 200 - 10 - 30 = 160.
    return QRect(frame.x, containerHeight - frame.y - frame.height, frame.width, frame.height);
}

QRect topLeft(const QRect &bottomLeft, int containerHeight) {
    return topLeft(Frame{bottomLeft.x(), bottomLeft.y(), bottomLeft.width(), bottomLeft.height()},
                   containerHeight);
}

QRectF topLeft(const QRectF &bottomLeft, qreal containerHeight) {
    return QRectF(bottomLeft.x(), containerHeight - bottomLeft.y() - bottomLeft.height(),
                  bottomLeft.width(), bottomLeft.height());
}

// A box 401 wide on a window 300 wide at x 100 gets the offset -101 / 2 = -50, so x 50.
QPoint centredOrigin(const QRect &main, const QSize &box) {
    // Integer division truncates toward zero, as the rule asks.
    return QPoint(main.x() + (main.width() - box.width()) / 2,
                  main.y() + (main.height() - box.height()) / 2);
}

} // namespace ui
