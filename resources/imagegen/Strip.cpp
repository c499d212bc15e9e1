/*
 * Supplies the colours of a button face for each state and paints the five-frame strip. A caller's
 * face painter fills four clipped frames, then the same outline is filled as the hit mask, so the
 * picture and the mask share one shape.
 */
#include "Strip.h"

#include "Theme.h"

namespace imagegen {

// Normal has no return of its own: it breaks out to the last line, which also serves a value
// outside the enum.
FaceColours faceColours(ButtonState state) {
    switch (state) {
    case ButtonState::Normal:
        break;
    case ButtonState::Hover:
        return {QColor(66, 70, 78), QColor(40, 42, 47), colour::accent, colour::accentLight};
    case ButtonState::Pressed:
        return {QColor(30, 31, 35), QColor(44, 46, 52), colour::accentDark, colour::accent, 1};
    case ButtonState::Disabled:
        return {QColor(42, 43, 48), QColor(36, 37, 41), colour::lineSoft, QColor(90, 94, 102)};
    }
    return {QColor(58, 61, 68), QColor(40, 42, 47), colour::line, colour::textLight};
}

void drawStrip(QPainter &p, const QSizeF &frame, const QPainterPath &shape,
               const FacePainter &face) {
    const ButtonState states[] = {ButtonState::Normal, ButtonState::Hover, ButtonState::Pressed,
                                  ButtonState::Disabled};
    for (int i = 0; i < 4; ++i) {
        p.save();
        // Shape and face stay in frame coordinates: with frames 80 wide, Disabled starts at x 240
        // and the mask at 320.
        p.translate(i * frame.width(), 0);
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipPath(shape);
        face(p, QRectF(QPointF(0, 0), frame), states[i]);
        p.restore();
    }
    // The mask is drawn without antialiasing: each of its pixels is either
    // exactly red (outside) or exactly white (inside).
    p.save();
    p.translate(4 * frame.width(), 0);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRectF(QPointF(0, 0), frame), QColor(255, 0, 0));
    p.fillPath(shape, QColor(255, 255, 255));
    p.restore();
}

} // namespace imagegen
