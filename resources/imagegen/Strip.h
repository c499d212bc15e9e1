#pragma once

// Five-frame button strips for the image-strip button: frames of equal size
// side by side, showing the button normal, under the pointer, pressed and
// disabled, then its hit mask. The mask is pure red (255, 0, 0) wherever the
// button shows nothing, so clicks there fall through to what lies beneath,
// and white over the button itself.

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QSizeF>

#include <functional>

namespace imagegen {

enum class ButtonState { Normal, Hover, Pressed, Disabled };

// The colours of a dark button face in each state: lighter with an accent
// edge under the pointer, sunken and accent when pressed, faded when
// disabled. `shift` moves the content down a pixel while pressed.
struct FaceColours {
    QColor top, bottom, edge, ink;
    double shift = 0;
};
FaceColours faceColours(ButtonState state);

// Draws one frame's face into the frame rectangle (origin 0, 0).
using FacePainter = std::function<void(QPainter &, const QRectF &frame, ButtonState)>;

// Paints the strip into a painter whose device is 5 frames wide. The faces
// are clipped to the button's shape (given in frame coordinates), so nothing
// is drawn where the mask is red.
void drawStrip(QPainter &p, const QSizeF &frame, const QPainterPath &shape,
               const FacePainter &face);

} // namespace imagegen
