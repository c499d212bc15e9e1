/*
 * Paints the launcher's skin and its button strips. The skin holds only the fixed parts, with dark
 * plates where the buttons go; the strips hold the buttons themselves. Each strip function
 * describes one frame's outline and a painting lambda, and `drawStrip` calls that lambda with a
 * frame and a state.
 */
#include "Art.h"

#include "Painting.h"

namespace imagegen::portiq {

void launcherBase(QPainter &p, const QSizeF &size) {
    p.setRenderHint(QPainter::Antialiasing);
    fillChrome(p, QRectF(QPointF(0, 0), size));
    // Question over the two program buttons (40, 64) and (280, 64), 200 x 180;
    // the brand beside the quit button (384, 262), 96 x 34.
    drawText(p, QRectF(40, 20, size.width() - 80, 28),
             QStringLiteral("What would you like to record?"), 18, Weight::Bold, colour::textLight,
             Qt::AlignLeft | Qt::AlignVCenter);
    // Each plate is 1 pixel wider than its 200 x 180 button on both sides and ends at y 247, 3
    // below the button's edge at 244, so it shows as a shadow.
    for (const double x : {40.0, 280.0}) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 70));
        p.drawRoundedRect(QRectF(x - 1, 65, 202, 182), 15, 15);
    }
    drawText(p, QRectF(40, 262, 300, 34), QStringLiteral("ZAVRIK Palindor"), 12, Weight::Regular,
             colour::textFaint, Qt::AlignLeft | Qt::AlignVCenter);
}

void programButtonStrip(QPainter &p, const QSizeF &size, glyph::Glyph glyph, const QString &name,
                        const QString &what) {
    const QSizeF frame(size.width() / 5, size.height());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), frame).adjusted(1, 1, -1, -1), 14, 14);
    // Offsets such as x 10 and y 22 are counted from the frame's corner, so `r` has to start at
    // (0, 0).
    drawStrip(p, frame, shape, [=](QPainter &q, const QRectF &r, ButtonState state) {
        const QRectF face = r.adjusted(1, 1, -1, -1);
        const FaceColours c = faceColours(state);
        const bool disabled = state == ButtonState::Disabled;
        const QColor title = disabled ? colour::textFaint : colour::textLight;
        const QColor subtitle = disabled ? colour::textFaint : colour::textDim;
        fillRounded(q, face, 13, c.top, c.bottom, c.edge);
        if (state == ButtonState::Hover) {
            q.setPen(QPen(colour::accent, 2));
            q.setBrush(Qt::NoBrush);
            q.drawRoundedRect(face.adjusted(1, 1, -1, -1), 12, 12);
        }
        // The same shift moves the disc, glyph and both texts, while the face stays put.
        const double shift = c.shift;
        const QRectF disc(r.center().x() - 38, 22 + shift, 76, 76);
        if (disabled)
            fillAccentDisc(q, disc, QColor(80, 83, 90), QColor(60, 62, 68));
        else if (state == ButtonState::Pressed)
            fillAccentDisc(q, disc, colour::accent, colour::accentDeep);
        else
            fillAccentDisc(q, disc);
        // The inset of 16 leaves a 44 x 44 box within the disc of 76.
        glyph(q, disc.adjusted(16, 16, -16, -16), title);
        drawText(q, QRectF(10, 108 + shift, r.width() - 20, 30), name, 23, Weight::Bold, title);
        drawText(q, QRectF(10, 140 + shift, r.width() - 20, 20), what, 13, Weight::Regular,
                 subtitle);
    });
}

void exitButtonStrip(QPainter &p, const QSizeF &size) {
    const QSizeF frame(size.width() / 5, size.height());
    QPainterPath shape;
    // For a height of 34 this gives 16, half of the inset height of 32, so the ends are full half
    // circles.
    const double radius = frame.height() / 2 - 1;
    shape.addRoundedRect(QRectF(QPointF(0, 0), frame).adjusted(1, 1, -1, -1), radius, radius);
    drawStrip(p, frame, shape, [=](QPainter &q, const QRectF &r, ButtonState state) {
        const FaceColours c = faceColours(state);
        fillRounded(q, r.adjusted(1, 1, -1, -1), radius, c.top, c.bottom, c.edge);
        glyph::power(q, QRectF(16, 9 + c.shift, 16, 16), c.ink);
        drawText(q, QRectF(36, c.shift, r.width() - 48, r.height()), QStringLiteral("Quit"), 14,
                 Weight::Bold, c.ink);
    });
}

} // namespace imagegen::portiq
