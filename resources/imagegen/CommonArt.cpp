/*
 * Paints whole images from a size and glyph functions supplied by the caller. Backgrounds and
 * accent shapes go down first and glyphs over them, since later drawing covers earlier.
 * Proportions follow the image or tile size, while a few margins are fixed units.
 */
#include "Art.h"

#include "Painting.h"

#include <QFontMetricsF>
#include <QLinearGradient>

namespace imagegen::common {

void titleLogo(QPainter &p, const QSizeF &size, glyph::Glyph glyph, const QString &name,
               const QString &tagline) {
    const double h = size.height();
    // Every column alike, so the bar painted from the leftmost ones meets
    // the logo without a seam.
    QLinearGradient rows(0, 0, 0, h);
    rows.setColorAt(0, QColor(44, 46, 52));
    rows.setColorAt(1, QColor(27, 28, 31));
    p.fillRect(QRectF(QPointF(0, 0), size), rows);
    p.fillRect(QRectF(0, h - 1, size.width(), 1), QColor(0, 0, 0, 90));

    p.setRenderHint(QPainter::Antialiasing);
    const double disc = h * 0.7;
    // With h = 40 the disc is 28 across and sits at y = 5.5, centred in the 39 units above the
    // bottom line. Starting at x = 12 leaves plain background columns on its left.
    const QRectF discBox(12, (h - disc) / 2 - 0.5, disc, disc);
    fillAccentDisc(p, discBox);
    glyph(p, discBox.adjusted(disc * 0.18, disc * 0.18, -disc * 0.18, -disc * 0.18),
          colour::textLight);

    const double nameSize = h * 0.56;
    const double left = discBox.right() + h * 0.3;
    // Must use the same size and bold face as the drawText call below, because this width also
    // decides where the tag line starts.
    const double nameWidth = QFontMetricsF(font(nameSize, true)).horizontalAdvance(name) + 2;
    drawText(p, QRectF(left, 0, nameWidth, h - 1), name, nameSize, Weight::Bold, colour::textLight,
             Qt::AlignVCenter | Qt::AlignLeft);
    const double taglineLeft = left + nameWidth + h * 0.25;
    drawText(p, QRectF(taglineLeft, 0, size.width() - taglineLeft - 10, h - 1), tagline,
             qMax(9.0, h * 0.3), Weight::Regular, colour::accentLight,
             Qt::AlignVCenter | Qt::AlignLeft);
}

void appIcon(QPainter &p, const QSizeF &size, glyph::Glyph first, glyph::Glyph second) {
    p.setRenderHint(QPainter::Antialiasing);
    // The margin does not scale: a 256 unit image gives a 240 unit tile, and a side of 16 or less
    // leaves none.
    const QRectF tile = QRectF(QPointF(0, 0), size).adjusted(8, 8, -8, -8);
    const double radius = tile.width() * 0.22;
    fillRounded(p, tile, radius, QColor(50, 52, 58), QColor(24, 25, 28), colour::line);
    const QRectF inner = tile.adjusted(tile.width() * 0.14, tile.height() * 0.14,
                                       -tile.width() * 0.14, -tile.height() * 0.14);
    fillAccentDisc(p, inner);
    if (!second) {
        first(p,
              inner.adjusted(inner.width() * 0.17, inner.height() * 0.17, -inner.width() * 0.17,
                             -inner.height() * 0.17),
              colour::textLight);
        return;
    }
    // In units of half, the glyphs span 0.2 to 0.94 and 1.06 to 1.8, so the outer margins match
    // and the gap is 0.12.
    const double half = inner.width() / 2;
    first(p, QRectF(inner.x() + half * 0.2, inner.y() + half * 0.55, half * 0.74, half * 0.74),
          colour::textLight);
    second(
        p,
        QRectF(inner.center().x() + half * 0.06, inner.y() + half * 0.55, half * 0.74, half * 0.74),
        colour::textLight);
}

void applicationTile(QPainter &p, const QSizeF &size, glyph::Glyph glyph) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1);
    fillRounded(p, tile, tile.width() * 0.23, colour::accentLight, colour::accentDeep);
    glyph(p,
          tile.adjusted(tile.width() * 0.2, tile.height() * 0.2, -tile.width() * 0.2,
                        -tile.height() * 0.2),
          colour::textLight);
}

} // namespace imagegen::common
