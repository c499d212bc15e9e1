#include "Strip.h"

namespace imagegen {

void drawStrip(QPainter &p, const QSizeF &frame, const QPainterPath &shape,
               const FacePainter &face) {
    const ButtonState states[] = {ButtonState::Normal, ButtonState::Hover, ButtonState::Pressed,
                                  ButtonState::Disabled};
    for (int i = 0; i < 4; ++i) {
        p.save();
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
