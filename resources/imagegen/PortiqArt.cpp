#include "Art.h"

#include "Painting.h"

#include <QLinearGradient>

namespace imagegen::portiq {

void launcherBase(QPainter &p, const QSizeF &size) {
    p.setRenderHint(QPainter::Antialiasing);
    fillChrome(p, QRectF(QPointF(0, 0), size));
    // Question over the two program buttons (40, 64) and (280, 64), 200 x 180;
    // the brand beside the quit button (384, 262), 96 x 34.
    drawText(p, QRectF(40, 20, size.width() - 80, 28),
             QStringLiteral("What would you like to record?"), 18, Weight::Bold, colour::textLight,
             Qt::AlignLeft | Qt::AlignVCenter);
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
    drawStrip(p, frame, shape, [=](QPainter &q, const QRectF &r, ButtonState state) {
        const QRectF face = r.adjusted(1, 1, -1, -1);
        QColor top(52, 55, 62), bottom(36, 37, 42), edge = colour::line;
        QColor discTop = colour::accentLight, discBottom = colour::accentDark;
        QColor title = colour::textLight, subtitle = colour::textDim;
        double shift = 0;
        switch (state) {
        case ButtonState::Normal:
            break;
        case ButtonState::Hover:
            top = QColor(62, 66, 75);
            edge = colour::accent;
            break;
        case ButtonState::Pressed:
            top = QColor(30, 31, 35);
            bottom = QColor(42, 44, 50);
            edge = colour::accentDark;
            discTop = colour::accent;
            discBottom = colour::accentDeep;
            shift = 1;
            break;
        case ButtonState::Disabled:
            top = QColor(42, 43, 48);
            bottom = QColor(34, 35, 39);
            edge = colour::lineSoft;
            discTop = QColor(80, 83, 90);
            discBottom = QColor(60, 62, 68);
            title = colour::textFaint;
            subtitle = colour::textFaint;
            break;
        }
        fillRounded(q, face, 13, top, bottom, edge);
        if (state == ButtonState::Hover) {
            q.setPen(QPen(colour::accent, 2));
            q.setBrush(Qt::NoBrush);
            q.drawRoundedRect(face.adjusted(1, 1, -1, -1), 12, 12);
        }
        const QRectF disc(r.center().x() - 38, 22 + shift, 76, 76);
        QLinearGradient fill(disc.topLeft(), disc.bottomLeft());
        fill.setColorAt(0, discTop);
        fill.setColorAt(1, discBottom);
        q.setPen(Qt::NoPen);
        q.setBrush(fill);
        q.drawEllipse(disc);
        glyph(q, disc.adjusted(16, 16, -16, -16), title);
        drawText(q, QRectF(10, 108 + shift, r.width() - 20, 30), name, 23, Weight::Bold, title);
        drawText(q, QRectF(10, 140 + shift, r.width() - 20, 20), what, 13, Weight::Regular,
                 subtitle);
    });
}

void exitButtonStrip(QPainter &p, const QSizeF &size) {
    const QSizeF frame(size.width() / 5, size.height());
    QPainterPath shape;
    const double radius = frame.height() / 2 - 1;
    shape.addRoundedRect(QRectF(QPointF(0, 0), frame).adjusted(1, 1, -1, -1), radius, radius);
    drawStrip(p, frame, shape, [=](QPainter &q, const QRectF &r, ButtonState state) {
        QColor top(58, 61, 68), bottom(40, 42, 47), edge = colour::line, ink = colour::textLight;
        double shift = 0;
        switch (state) {
        case ButtonState::Normal:
            break;
        case ButtonState::Hover:
            edge = colour::accent;
            ink = colour::accentLight;
            break;
        case ButtonState::Pressed:
            top = QColor(30, 31, 35);
            bottom = QColor(44, 46, 52);
            edge = colour::accentDark;
            ink = colour::accent;
            shift = 1;
            break;
        case ButtonState::Disabled:
            top = QColor(42, 43, 48);
            bottom = QColor(36, 37, 41);
            edge = colour::lineSoft;
            ink = QColor(90, 94, 102);
            break;
        }
        fillRounded(q, r.adjusted(1, 1, -1, -1), radius, top, bottom, edge);
        glyph::power(q, QRectF(16, 9 + shift, 16, 16), ink);
        drawText(q, QRectF(36, shift, r.width() - 48, r.height()), QStringLiteral("Quit"), 14,
                 Weight::Bold, ink);
    });
}

} // namespace imagegen::portiq
