/*
 * Paints Sondel's window skin, button strips, meter, progress bar and spectrum pictures. The skin
 * carries the panels, rims, scales and captions, and the other pictures are sized to lie in the
 * places it leaves, so positions in `windowBase` and sizes in the image table must change
 * together. Button strips pass an outline and a lambda to `drawStrip`, which supplies the state to
 * paint. The meter and progress pictures instead hold their empty and filled looks side by side or
 * one above the other.
 */
#include "Art.h"

#include "Painting.h"

#include <QLinearGradient>
#include <QRadialGradient>

namespace imagegen::sondel {
namespace {

// The window's panels (top-left origin, 680 x 520).
const QRectF kDisplay(12, 12, 656, 232);
// The panels are 12 pixels apart: the display ends at 12 + 232 = 244 and this one starts at 256;
// it ends at 368 and the table starts at 380.
const QRectF kControls(12, 256, 656, 112);
const QRectF kTable(12, 380, 656, 128);

void caption(QPainter &p, double x, double y, double width, const QString &text) {
    drawText(p, QRectF(x, y, width, 12), text, 10, Weight::Bold, colour::textDim,
             Qt::AlignLeft | Qt::AlignVCenter);
}

// Draws around a view, not on it. For the meter at x 24 the line covers x 22 to 23 and leaves one
// pixel free, so a view painted over its own rectangle never hides its rim. The pen and brush stay
// changed afterwards.
void rim(QPainter &p, const QRectF &view) {
    p.setPen(QPen(colour::lineSoft, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(view.adjusted(-1.5, -1.5, 1.5, 1.5), 3, 3);
}

QColor levelColour(double fromBottom, double height) {
    // dB from -80 (bottom) to +20 (top), 2 pixels a dB: green up to -12 dB,
    // amber to 0 dB, red above.
    const double db = -80 + fromBottom / height * 100;
    // The limits belong to the upper colour: exactly -12 dB is amber and exactly 0 dB is red. At a
    // height of 200, 136 pixels from the bottom is -80 + 68 = -12 dB, the first amber point.
    if (db < -12)
        return colour::good;
    if (db < 0)
        return colour::caution;
    return colour::hot;
}

} // namespace

void windowBase(QPainter &p, const QSizeF &size) {
    p.setRenderHint(QPainter::Antialiasing);
    fillChrome(p, QRectF(QPointF(0, 0), size));
    for (const QRectF &panel : {kDisplay, kControls, kTable})
        fillRounded(p, panel, 10, colour::panel, QColor(33, 34, 38), colour::lineSoft);

    // Display: meters (24, 26) and (58, 26), 30 x 200; their dB scale.
    rim(p, QRectF(24, 26, 30, 200));
    rim(p, QRectF(58, 26, 30, 200));
    const int marks[] = {20, 0, -20, -40, -60, -80};
    for (const int db : marks) {
        // Must follow the meter's own scale of 2 pixels a dB with -80 at its lower edge, y 226. So
        // +20 dB lands on 226 - 200 = 26, the top of the meter, and 0 dB on 66.
        const double y = 226 - (db + 80) * 2.0;
        p.fillRect(QRectF(90, y - 0.5, 5, 1), colour::textFaint);
        drawText(p, QRectF(96, y - 6, 26, 12),
                 db > 0 ? QStringLiteral("+%1").arg(db) : QString::number(db), 9, Weight::Regular,
                 colour::textDim, Qt::AlignLeft | Qt::AlignVCenter);
    }
    drawText(p, QRectF(24, 229, 30, 12), QStringLiteral("L"), 10, Weight::Bold, colour::textDim);
    drawText(p, QRectF(58, 229, 30, 12), QStringLiteral("R"), 10, Weight::Bold, colour::textDim);

    // Spectra (128, 22) and (128, 132), 216 x 104.
    rim(p, QRectF(128, 22, 216, 104));
    rim(p, QRectF(128, 132, 216, 104));

    // Record and stop button (360, 28), 88 x 88; status texts to its right;
    // progress bar (356, 196), 300 x 20, with its ends labelled.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 70));
    // A dark disc a little larger than the 88-pixel button: 2 pixels beyond it at the sides, 1
    // above and 3 below, which reads as a shadow.
    p.drawEllipse(QRectF(358, 27, 92, 92));
    caption(p, 460, 30, 196, QStringLiteral("ELAPSED"));
    caption(p, 460, 84, 80, QStringLiteral("DONE"));
    caption(p, 540, 84, 116, QStringLiteral("SIZE"));
    caption(p, 356, 180, 300, QStringLiteral("TIME LIMIT"));
    rim(p, QRectF(356, 196, 300, 20));
    drawText(p, QRectF(356, 219, 40, 12), QStringLiteral("0%"), 9, Weight::Regular,
             colour::textFaint, Qt::AlignLeft | Qt::AlignVCenter);
    drawText(p, QRectF(616, 219, 40, 12), QStringLiteral("100%"), 9, Weight::Regular,
             colour::textFaint, Qt::AlignRight | Qt::AlignVCenter);

    // Controls: input and volume; folder and time limit.
    caption(p, 28, 266, 280, QStringLiteral("INPUT"));
    caption(p, 328, 266, 260, QStringLiteral("VOLUME"));
    caption(p, 28, 318, 372, QStringLiteral("RECORDING FOLDER"));
    caption(p, 468, 318, 140, QStringLiteral("TIME LIMIT (H : M : S)"));
    // Fills the 10-pixel gap between two time fields: the first ends at 468 + 40 = 508 and the
    // next begins at 518.
    drawText(p, QRectF(508, 334, 10, 26), QStringLiteral(":"), 16, Weight::Bold, colour::textDim);
    drawText(p, QRectF(558, 334, 10, 26), QStringLiteral(":"), 16, Weight::Bold, colour::textDim);

    // Recordings table.
    caption(p, 28, 390, 400, QStringLiteral("RECORDINGS"));
}

// The outline is built before the kind of button matters, so record and stop share it. The lambda
// takes `which` and `side` by copy and works in coordinates of one frame.
void bigButtonStrip(QPainter &p, const QSizeF &size, BigButton which) {
    const double side = size.height();
    QPainterPath shape;
    shape.addEllipse(QRectF(2, 2, side - 4, side - 4));
    drawStrip(p, QSizeF(side, side), shape,
              [which, side](QPainter &q, const QRectF &frame, ButtonState state) {
                  const bool disabled = state == ButtonState::Disabled;
                  const bool pressed = state == ButtonState::Pressed;
                  const bool hover = state == ButtonState::Hover;
                  const QPointF centre = frame.center();
                  // The bezel ring.
                  QLinearGradient ring(0, 2, 0, side - 2);
                  ring.setColorAt(0, pressed ? QColor(40, 42, 47) : QColor(78, 81, 90));
                  ring.setColorAt(1, pressed ? QColor(62, 65, 72) : QColor(34, 35, 39));
                  q.setPen(Qt::NoPen);
                  q.setBrush(ring);
                  q.drawEllipse(QRectF(2, 2, side - 4, side - 4));
                  if (hover) {
                      q.setPen(QPen(colour::accent, 2));
                      q.setBrush(Qt::NoBrush);
                      // The 2-pixel pen on a path inset by 3 covers the band from 2 to 4 pixels,
                      // so the ring stays inside the bezel's outline.
                      q.drawEllipse(QRectF(3, 3, side - 6, side - 6));
                  }
                  const double inner = side * 0.34;
                  const QPointF offset = pressed ? QPointF(0, 1) : QPointF(0, 0);
                  const QColor red = disabled  ? QColor(92, 95, 103)
                                     : hover   ? colour::record.lighter(115)
                                     : pressed ? colour::recordDark
                                               : colour::record;
                  if (which == BigButton::Record) {
                      // The glow's centre lies above the middle of the dot, so the light seems to
                      // come from above; it moves with the dot when pressed.
                      QRadialGradient glow(centre + offset - QPointF(0, inner * 0.4), inner * 1.4);
                      glow.setColorAt(0, red.lighter(130));
                      glow.setColorAt(1, red.darker(115));
                      q.setPen(QPen(red.darker(150), 1.5));
                      q.setBrush(glow);
                      q.drawEllipse(centre + offset, inner, inner);
                  } else {
                      q.setPen(Qt::NoPen);
                      q.setBrush(QColor(20, 21, 24));
                      q.drawEllipse(centre + offset, inner + 4, inner + 4);
                      // With a side of 88, `inner` is about 29.9 and `half` about 18.6. The
                      // square's corners are then some 26 pixels from the centre, well within the
                      // dark disc of radius 33.9.
                      const double half = inner * 0.62;
                      fillRounded(
                          q,
                          QRectF(centre + offset - QPointF(half, half), QSizeF(2 * half, 2 * half)),
                          5, red.lighter(120), red.darker(110));
                  }
              });
}

// The frame rectangle goes unused: the face is placed from (1, 1), so the painter's origin must
// already be at the frame's corner.
void smallButtonStrip(QPainter &p, const QSizeF &size, glyph::Glyph glyph) {
    const double side = size.height();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(1, 1, side - 2, side - 2), 8, 8);
    drawStrip(p, QSizeF(side, side), shape,
              [glyph, side](QPainter &q, const QRectF &, ButtonState state) {
                  const QRectF face(1, 1, side - 2, side - 2);
                  const FaceColours c = faceColours(state);
                  fillRounded(q, face, 8, c.top, c.bottom, c.edge);
                  // For 36-pixel frames the padding is 9.36, which leaves the glyph about 15
                  // pixels inside the 34-pixel face.
                  const double pad = side * 0.26;
                  glyph(q, face.adjusted(pad, pad, -pad, -pad).translated(0, c.shift), c.ink);
              });
}

void levelBar(QPainter &p, const QSizeF &size) {
    // Left half: the meter unlit; right half: lit. Segments of 5 pixels,
    // counted from the bottom, so a level fills whole segments evenly.
    const double half = size.width() / 2;
    const double h = size.height();
    for (int side = 0; side < 2; ++side) {
        const QRectF well(side * half, 0, half, h);
        p.fillRect(well, colour::screen);
        // Whole segments only: a height of 200 gives 40, and a remainder under 5 pixels at the top
        // would stay dark.
        for (double from = 0; from + 5 <= h; from += 5) {
            // Takes the colour at the middle of the segment, so no segment is split between two
            // colours. The one centred at 132.5 is -13.75 dB and green, the next at 137.5 is
            // -11.25 dB and amber.
            QColor c = levelColour(from + 2.5, h);
            if (side == 0)
                c = QColor(c.red() / 5 + 22, c.green() / 5 + 22, c.blue() / 5 + 24);
            // Only 4 of the 5 rows are filled; the lowest one keeps the screen colour and
            // separates the segments.
            const QRectF cell(well.x() + 4, h - from - 5, half - 8, 4);
            p.fillRect(cell, c);
            if (side == 1)
                p.fillRect(QRectF(cell.x(), cell.y(), cell.width(), 1), c.lighter(130));
        }
    }
}

void progressBar(QPainter &p, const QSizeF &size) {
    p.setRenderHint(QPainter::Antialiasing);
    // Upper half: the empty bar; lower half: the filled bar, same outline.
    const double h = size.height() / 2;
    const QRectF track(0, 0, size.width(), h);
    const QRectF fill(0, h, size.width(), h);
    p.fillRect(track, colour::screen);
    fillRounded(p, track.adjusted(1, 4, -1, -4), 4, QColor(12, 13, 15), QColor(28, 29, 33),
                colour::lineSoft);
    p.fillRect(fill, colour::screen);
    // Uses the same inset and radius as the empty bar, 12 pixels high in a 20-pixel half. A view
    // can show part of one half beside the rest of the other without a step in the outline.
    fillRounded(p, fill.adjusted(1, 4, -1, -4), 4, colour::accentLight, colour::accentDark,
                colour::accentDeep);
}

void spectrumBackground(QPainter &p, const QSizeF &size, const QString &channel) {
    const double h = size.height();
    p.fillRect(QRectF(QPointF(0, 0), size), colour::screen);
    // A slot behind every band (x = 2 + 7 i, 6 wide) and a line every 10 %.
    for (int i = 0; i < 30; ++i)
        p.fillRect(QRectF(2 + i * 7, h - 100, 6, 100), QColor(27, 29, 33));
    // One pixel stands for one percent, counted from the bottom: at a height of 104 the 10 % line
    // is at y 94 and the 100 % line at y 4. Drawn after the slots, so that the lines cross them.
    for (int level = 10; level <= 100; level += 10)
        p.fillRect(QRectF(0, h - level, size.width(), 1),
                   level == 100 ? QColor(70, 40, 44) : QColor(38, 41, 46));
    p.setRenderHint(QPainter::Antialiasing);
    drawText(p, QRectF(size.width() - 22, 2, 20, 12), channel, 10, Weight::Bold, colour::textFaint,
             Qt::AlignRight | Qt::AlignTop);
}

void peakBody(QPainter &p, const QSizeF &size) {
    // Bottom (quiet) green to top (loud) red; the peak marker takes the
    // colour just below its height.
    QLinearGradient body(0, size.height(), 0, 0);
    // The gradient runs upwards from the lower edge, so stop 0 is the bottom. In a bar 100 high,
    // amber at 0.62 falls 62 pixels up, at y 38.
    body.setColorAt(0, colour::good);
    body.setColorAt(0.62, colour::caution);
    body.setColorAt(1, colour::hot);
    p.fillRect(QRectF(QPointF(0, 0), size), body);
    // A second, mostly transparent layer across the width: darker at both edges and lightest at
    // 0.4, which makes the flat bar look round without hiding its colours.
    QLinearGradient sheen(0, 0, size.width(), 0);
    sheen.setColorAt(0, QColor(0, 0, 0, 40));
    sheen.setColorAt(0.4, QColor(255, 255, 255, 50));
    sheen.setColorAt(1, QColor(0, 0, 0, 50));
    p.fillRect(QRectF(QPointF(0, 0), size), sheen);
}

} // namespace imagegen::sondel
