/*
 * Supplies the shared fills, wells, cards and fitted text on which the art functions are built.
 * The helpers that set a pen, brush or font save the painter first and restore it after, so
 * callers find their own state unchanged. Only `fillAccentDisc` turns antialiasing on by itself;
 * for the other shapes the caller has to do it.
 */
#include "Painting.h"

#include <QFontMetricsF>
#include <QLinearGradient>

#include <cstdio>
#include <cstdlib>

namespace imagegen {

QFont font(double pixelSize, bool bold) {
    QFont f(QStringLiteral("DejaVu Sans"));
    // Qt takes whole pixel sizes only, so a fractional size from `drawText` is rounded here.
    f.setPixelSize(qRound(pixelSize));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QPainterPath rounded(const QRectF &rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void fillRounded(QPainter &p, const QRectF &rect, double radius, const QColor &top,
                 const QColor &bottom, const QColor &outline) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawPath(rounded(rect, radius));
    // The default argument is an invalid colour, which means no outline.
    if (outline.isValid()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(outline, 1));
        // A one-pixel pen is centred on its path. Moving the path in by half a pixel puts the
        // whole stroke inside the rectangle, on full pixels.
        p.drawPath(rounded(rect.adjusted(0.5, 0.5, -0.5, -0.5), qMax(0.0, radius - 0.5)));
    }
    p.restore();
}

void fillAccentDisc(QPainter &p, const QRectF &box, const QColor &top, const QColor &bottom) {
    QLinearGradient shine(box.topLeft(), box.bottomLeft());
    shine.setColorAt(0, top);
    shine.setColorAt(1, bottom);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawEllipse(box);
    p.restore();
}

void drawWell(QPainter &p, const QRectF &rect, double radius, const QColor &inside,
              const QColor &rim) {
    p.save();
    p.setPen(Qt::NoPen);
    // The light lip below and right, then the well one pixel up and left of it.
    p.setBrush(QColor(255, 255, 255, 18));
    p.drawPath(rounded(rect.adjusted(0, 1, 0, 1), radius));
    p.setBrush(rim);
    p.drawPath(rounded(rect, radius));
    p.setBrush(inside);
    p.drawPath(rounded(rect.adjusted(1, 1, -1, -1), qMax(0.0, radius - 1)));
    // The shade fades out over at most 8 pixels; beyond its end the gradient stays fully
    // transparent, so the rest of the well keeps its colour.
    QLinearGradient shade(rect.topLeft(), rect.topLeft() + QPointF(0, qMin(8.0, rect.height())));
    shade.setColorAt(0, QColor(0, 0, 0, 70));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    p.setBrush(shade);
    p.drawPath(rounded(rect.adjusted(1, 1, -1, -1), qMax(0.0, radius - 1)));
    p.restore();
}

void drawCard(QPainter &p, const QRectF &rect, double radius) {
    p.save();
    p.setPen(Qt::NoPen);
    // Three faint layers, largest first. With i = 3 the layer reaches 2 pixels sideways, 1 up and
    // 3 down; with i = 1 only 1 down. They overlap near the card, so the shadow is darkest there.
    // Leave 3 pixels free below a card.
    for (int i = 3; i >= 1; --i) {
        p.setBrush(QColor(20, 30, 45, 10));
        p.drawPath(rounded(rect.adjusted(-i + 1, -i + 2, i - 1, i), radius + i));
    }
    p.restore();
    fillRounded(p, rect, radius, colour::card, QColor(250, 251, 253), colour::cardLine);
}

void drawText(QPainter &p, const QRectF &box, const QString &text, double pixelSize, Weight weight,
              const QColor &colour, int flags) {
    const bool bold = weight == Weight::Bold;
    // Tries sizes in half-pixel steps: from 23 the last one tried is 14, as 60 % is 13.8.
    for (double size = pixelSize; size >= pixelSize * 0.6; size -= 0.5) {
        const QFont f = font(size, bold);
        const QFontMetricsF metrics(f);
        // Measured in a box of the real width but 10000 high, so that wrapped text reports its
        // full height.
        const QRectF needed =
            metrics.boundingRect(QRectF(box.x(), box.y(), box.width(), 10000), flags, text);
        if (needed.width() <= box.width() + 0.01 && metrics.height() <= box.height() + 0.01 &&
            needed.height() <= box.height() + 0.01) {
            p.save();
            p.setFont(f);
            p.setPen(colour);
            p.drawText(box, flags, text);
            p.restore();
            return;
        }
    }
    std::fprintf(stderr, "imagegen: the text \"%s\" does not fit %.0f x %.0f at %.1f px\n",
                 text.toUtf8().constData(), box.width(), box.height(), pixelSize);
    std::exit(2);
}

void fillPaper(QPainter &p, const QRectF &rect) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, colour::paper);
    gradient.setColorAt(1, colour::paperShade);
    p.fillRect(rect, gradient);
}

void fillChrome(QPainter &p, const QRectF &rect) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, colour::window.lighter(112));
    gradient.setColorAt(1, colour::windowDeep);
    p.fillRect(rect, gradient);
    p.fillRect(QRectF(rect.x(), rect.y(), rect.width(), 1), QColor(255, 255, 255, 16));
}

// Centres the largest square: a box of 56 x 40 gives side 40 and scale 0.4. Keep the object as a
// named local while drawing, since its destructor undoes the mapping.
GlyphSpace::GlyphSpace(QPainter &p, const QRectF &box) : painter_(p) {
    const double side = qMin(box.width(), box.height());
    painter_.save();
    painter_.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter_.scale(side / 100.0, side / 100.0);
}

GlyphSpace::~GlyphSpace() {
    painter_.restore();
}

} // namespace imagegen
