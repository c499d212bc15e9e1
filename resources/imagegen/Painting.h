#pragma once

// Drawing helpers shared by every picture: panels, wells, grooves and text
// that must fit its box (a text that cannot fit even at the smallest size
// stops the generator, so no picture ever ships with a cut-off label).

#include "Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>

namespace imagegen {

QPainterPath rounded(const QRectF &rect, double radius);

// A vertical gradient fill of a rounded rectangle, optionally outlined
// (the outline lies inside the rectangle).
void fillRounded(QPainter &p, const QRectF &rect, double radius, const QColor &top,
                 const QColor &bottom, const QColor &outline = QColor());

// A disc filled with the accent, light at the top and dark at the bottom.
void fillAccentDisc(QPainter &p, const QRectF &box, const QColor &top = colour::accentLight,
                    const QColor &bottom = colour::accentDark);

// A sunken well: dark inside, a shade along its top edge, a light lip below.
void drawWell(QPainter &p, const QRectF &rect, double radius, const QColor &inside,
              const QColor &rim);

// A white content card with a soft shadow, on the light pages.
void drawCard(QPainter &p, const QRectF &rect, double radius = 10);

enum class Weight { Regular, Bold };

// Draws the text inside the box with the flags' alignment at the given pixel
// size, shrinking it (down to 60 %) until it fits; aborts when it cannot.
void drawText(QPainter &p, const QRectF &box, const QString &text, double pixelSize, Weight weight,
              const QColor &colour, int flags = Qt::AlignCenter);

// A vertical page background: paper at the top, shade at the bottom.
void fillPaper(QPainter &p, const QRectF &rect);

// The chrome background: a dark vertical gradient with a faint top highlight.
void fillChrome(QPainter &p, const QRectF &rect);

// Maps the 100 x 100 design square of a glyph into a box (centred, square).
class GlyphSpace {
public:
    GlyphSpace(QPainter &p, const QRectF &box);
    ~GlyphSpace();

private:
    QPainter &painter_;
};

} // namespace imagegen
