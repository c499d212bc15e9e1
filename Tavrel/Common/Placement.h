#pragma once

// Window and view placement.
//
// The layouts of the programs are given as frames whose origin is the lower
// left corner of their container, y growing upwards; Qt puts the origin at
// the top left, y growing downwards. Every fixed frame (views, controls,
// drag rectangles) goes through topLeft() with the container's height:
// y' = H - y - h.
//
// centredOrigin() is the rule by which alerts and the about box sit on the
// main window: origin = main origin + (int)((main size - box size) / 2) on
// each axis, the half truncated toward zero (so a box larger than the
// window gets a negative offset). It is applied in Qt's coordinates.
//
// Pure functions; any thread.

#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>

namespace ui {

// A frame with its origin at the lower left of its container.
struct Frame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The same rectangle with its origin at the top left of a container of
// height containerHeight.
QRect topLeft(const Frame &frame, int containerHeight);
// A bottom-left rectangle held in a QRect (x, y, width, height as given).
QRect topLeft(const QRect &bottomLeft, int containerHeight);
QRectF topLeft(const QRectF &bottomLeft, qreal containerHeight);

// The origin of a box of size `box` centred on `main` by the rule above.
QPoint centredOrigin(const QRect &main, const QSize &box);

} // namespace ui
