/*
 * Draws line-art symbols with QPainter, each into a box and in an ink colour chosen by the caller.
 * The box is used only to construct a GlyphSpace, so every coordinate and pen width after that is
 * a constant on a grid of about 0 to 100 with its middle at 50,50. The small helpers at the top
 * set the painter's pen and brush, which stay in force until the next change, so the order of
 * helper and draw calls decides what is hollow, filled or covered. Ink normally sets the colour,
 * but lamps and plugs also use fixed colours.
 */
#include "Glyphs.h"

#include "Painting.h"

#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

namespace imagegen::glyph {
namespace {

// Round caps add half the width beyond both ends of a line: at width 5, a line from 20 to 44
// covers 17.5 to 46.5. Allow for this when placing ends near other shapes.
QPen stroke(const QColor &ink, double width) {
    return QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Clears the brush as well as setting the pen, otherwise the next closed shape would be filled
// with the colour left by an earlier solid call.
void outline(QPainter &p, const QColor &ink, double width) {
    p.setPen(stroke(ink, width));
    p.setBrush(Qt::NoBrush);
}

// Without a pen the shape keeps its exact size, with no half stroke added around it. Lines and
// arcs draw nothing in this state, so call outline or setPen before them.
void solid(QPainter &p, const QColor &ink) {
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
}

// Scales the ink's own alpha instead of replacing it, so faded parts stay weaker than the rest
// when the ink is translucent. For alpha 90, opaque ink gives 90 and ink at alpha 128 gives 90 *
// 128 / 255 = 45.
QColor faded(const QColor &ink, int alpha) {
    QColor c = ink;
    c.setAlpha(alpha * ink.alpha() / 255);
    return c;
}

// Uses whatever pen and brush are current, and drawPolygon joins the last point to the first, so
// callers list each corner once.
void polygon(QPainter &p, std::initializer_list<QPointF> points) {
    p.drawPolygon(QPolygonF(QList<QPointF>(points)));
}

} // namespace

void camcorder(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    outline(p, ink, 5);
    p.drawRoundedRect(QRectF(10, 36, 56, 38), 7, 7);      // body
    // The left side lies on the body's right edge, 10 + 56 = 66, so the two strokes merge into
    // one.
    polygon(p, {{66, 44}, {88, 34}, {88, 76}, {66, 66}}); // lens hood
    p.drawRoundedRect(QRectF(16, 22, 24, 14), 4, 4);      // viewfinder
    solid(p, faded(ink, 90));
    p.drawEllipse(QPointF(77, 55), 6, 6); // glass
    // A fixed red, so the lamp keeps its colour and full opacity whatever ink is passed.
    solid(p, QColor(224, 71, 76));
    p.drawEllipse(QPointF(56, 45), 3.5, 3.5); // recording lamp
    outline(p, faded(ink, 160), 3);
    p.drawLine(QPointF(20, 60), QPointF(44, 60));
}

void vcr(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    outline(p, ink, 5);
    p.drawRoundedRect(QRectF(6, 32, 88, 40), 5, 5);
    p.drawRoundedRect(QRectF(16, 42, 44, 9), 2, 2); // cassette slot
    outline(p, faded(ink, 170), 3);
    p.drawLine(QPointF(16, 62), QPointF(40, 62));
    solid(p, faded(ink, 120));
    p.drawRoundedRect(QRectF(66, 42, 20, 9), 2, 2); // clock display
    solid(p, ink);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(70 + i * 7, 62), 2.5, 2.5);
    // Brings the pen back after solid removed it; without this the two feet would not appear. They
    // start at y = 72, the case's bottom edge.
    outline(p, ink, 5);
    p.drawLine(QPointF(14, 72), QPointF(14, 78));
    p.drawLine(QPointF(86, 72), QPointF(86, 78));
}

void television(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    outline(p, ink, 5);
    p.drawRoundedRect(QRectF(8, 16, 84, 56), 6, 6);
    // The screen is inset 7 units from the case line. Half the 5 unit stroke lies inside that,
    // leaving a visible gap of 4.5.
    solid(p, faded(ink, 60));
    p.drawRoundedRect(QRectF(15, 23, 70, 42), 3, 3);
    outline(p, ink, 5);
    p.drawLine(QPointF(50, 72), QPointF(50, 82));
    p.drawLine(QPointF(32, 84), QPointF(68, 84));
    outline(p, faded(ink, 200), 3.5);
    p.drawLine(QPointF(22, 56), QPointF(38, 36)); // a glint on the screen
    p.drawLine(QPointF(30, 58), QPointF(40, 46));
}

void dvdPlayer(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    outline(p, ink, 5);
    // The disc's outline reaches down to 33 + 22 + 2.5 = 57.5, exactly where the player's top
    // stroke begins. A larger radius or wider pen would make them overlap.
    p.drawEllipse(QPointF(50, 33), 22, 22); // the disc above the tray
    p.drawEllipse(QPointF(50, 33), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(faded(ink, 50));
    // Qt takes angles in sixteenths of a degree, anticlockwise from three o'clock, so this wedge
    // runs from 30 to 90 degrees. Its rectangle is the bounding box of the larger circle.
    p.drawPie(QRectF(28, 11, 44, 44), 30 * 16, 60 * 16);
    outline(p, ink, 5);
    p.drawRoundedRect(QRectF(6, 60, 88, 22), 4, 4);
    p.drawLine(QPointF(16, 71), QPointF(52, 71)); // tray slot
    solid(p, ink);
    p.drawEllipse(QPointF(74, 71), 3, 3);
    p.drawEllipse(QPointF(84, 71), 3, 3);
}

void gameConsole(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath pad;
    // The outline is symmetric about x = 50: a point at x has its partner at 100 - x, such as 72
    // and 28 or 96 and 4. Move both together to keep the halves alike.
    pad.moveTo(28, 30);
    pad.lineTo(72, 30);
    pad.cubicTo(88, 30, 96, 52, 94, 66);
    pad.cubicTo(92, 80, 80, 82, 72, 72);
    pad.lineTo(66, 64);
    pad.lineTo(34, 64);
    pad.lineTo(28, 72);
    pad.cubicTo(20, 82, 8, 80, 6, 66);
    // Ends on the starting point, so the path needs no closeSubpath, and the round caps hide the
    // seam.
    pad.cubicTo(4, 52, 12, 30, 28, 30);
    outline(p, ink, 5);
    p.drawPath(pad);
    outline(p, ink, 5.5);
    p.drawLine(QPointF(20, 47), QPointF(34, 47)); // direction pad
    p.drawLine(QPointF(27, 40), QPointF(27, 54));
    solid(p, ink);
    // The four buttons form a diamond around (70, 50), 8 units from its centre, two in full ink
    // and two faded.
    p.drawEllipse(QPointF(70, 42), 4, 4);
    p.drawEllipse(QPointF(78, 50), 4, 4);
    solid(p, faded(ink, 150));
    p.drawEllipse(QPointF(62, 50), 4, 4);
    p.drawEllipse(QPointF(70, 58), 4, 4);
}

void setTopBox(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    outline(p, ink, 5);
    p.drawRoundedRect(QRectF(8, 50, 84, 26), 5, 5);
    solid(p, faded(ink, 110));
    p.drawRoundedRect(QRectF(18, 58, 28, 10), 2, 2); // display
    // A fixed green that ignores the ink, like the camcorder's red lamp.
    solid(p, QColor(60, 203, 127));
    p.drawEllipse(QPointF(80, 63), 3.5, 3.5); // power lamp
    outline(p, ink, 5);
    // Both arcs share the centre (50, 30), with radii 16 and 26. Their spans, 45 to 135 and 50 to
    // 130 degrees, are centred on straight up.
    p.drawArc(QRectF(34, 14, 32, 32), 45 * 16, 90 * 16); // broadcast waves
    p.drawArc(QRectF(24, 4, 52, 52), 50 * 16, 80 * 16);
    solid(p, ink);
    p.drawEllipse(QPointF(50, 36), 4, 4);
}

namespace {

// Draws one plug centred on x and relies on the caller's GlyphSpace and antialiasing. The parts
// stack without gaps: the pin ends at y = 26 where the sleeve starts, and the sleeve ends at 40
// where the collar starts.
void rcaPlug(QPainter &p, double x, const QColor &body, const QColor &ink) {
    p.setPen(stroke(ink, 3));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(x - 8, 40, 16, 30), 3, 3); // collar
    p.setBrush(QColor(200, 204, 210));
    p.drawRect(QRectF(x - 5, 26, 10, 14)); // sleeve
    p.setBrush(QColor(230, 232, 236));
    p.drawRect(QRectF(x - 2, 16, 4, 10)); // pin
    // The cable takes a darker shade of the plug's colour. Its round cap reaches up to y = 69,
    // overlapping the collar's lower edge at 70.
    p.setPen(stroke(body.darker(140), 6));
    p.drawLine(QPointF(x, 72), QPointF(x, 92)); // cable
}

} // namespace

void compositePlugs(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    // Yellow, white and red are fixed; the ink only outlines the plugs. Centres 26 apart keep the
    // 16 unit collars clear of each other.
    rcaPlug(p, 24, QColor(242, 194, 48), ink);
    rcaPlug(p, 50, QColor(244, 244, 244), ink);
    rcaPlug(p, 76, QColor(214, 58, 62), ink);
}

void sVideoPlug(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(stroke(ink, 4));
    p.setBrush(QColor(58, 60, 66));
    p.drawRoundedRect(QRectF(36, 58, 28, 22), 4, 4); // grip
    p.setPen(stroke(QColor(40, 40, 44), 8));
    p.drawLine(QPointF(50, 82), QPointF(50, 96));
    p.setPen(stroke(ink, 4));
    p.setBrush(QColor(200, 204, 210));
    // Painted after the grip, because the shell reaches y = 60 and has to cover the grip's top
    // edge at 58. The darker disc that follows leaves a ring of the shell showing.
    p.drawEllipse(QPointF(50, 34), 26, 26); // shell
    p.setBrush(QColor(40, 42, 46));
    p.drawEllipse(QPointF(50, 34), 19, 19);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 232, 236));
    for (const QPointF pin : {QPointF(41, 28), QPointF(59, 28), QPointF(43, 41), QPointF(57, 41)})
        p.drawEllipse(pin, 3, 3);
    p.setBrush(QColor(200, 204, 210));
    // Has the shell's colour and no pen, so it reads as a tab reaching from the ring into the dark
    // face. It must come after that face or it would be covered.
    p.drawRect(QRectF(47, 14, 6, 8)); // key
}

void laptop(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    outline(p, ink, 5);
    p.drawRoundedRect(QRectF(18, 20, 64, 44), 4, 4);
    solid(p, faded(ink, 55));
    p.drawRect(QRectF(24, 26, 52, 32));
    outline(p, ink, 5);
    QPainterPath base;
    base.moveTo(10, 70);
    base.lineTo(90, 70);
    // The lower edge runs from 4 to 96, and half the stroke takes it to 1.5 and 98.5, just inside
    // the grid.
    base.lineTo(96, 80);
    base.lineTo(4, 80);
    base.closeSubpath();
    p.drawPath(base);
}

void folder(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(10, 26);
    path.lineTo(38, 26);
    path.lineTo(46, 34);
    path.lineTo(90, 34);
    path.lineTo(90, 78);
    path.lineTo(10, 78);
    path.closeSubpath();
    outline(p, ink, 7);
    p.drawPath(path);
    p.drawLine(QPointF(10, 46), QPointF(90, 46));
}

void gear(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath teeth;
    const int count = 8;
    // Even steps trace a tooth at radius 40, odd ones a gap at radius 30. Each step adds two
    // points 22.5 degrees apart: step 0 covers -11.25 to 11.25 and step 1 goes on from 11.25 to
    // 33.75. Sharing an angle at two radii makes the straight tooth sides.
    for (int i = 0; i < count * 2; ++i) {
        const double radius = (i % 2 == 0) ? 40 : 30;
        for (int k = 0; k < 2; ++k) {
            const double angle = (i + k) * M_PI / count - M_PI / (2 * count);
            const QPointF point(50 + radius * std::cos(angle), 50 + radius * std::sin(angle));
            if (i == 0 && k == 0)
                teeth.moveTo(point);
            else
                teeth.lineTo(point);
        }
    }
    teeth.closeSubpath();
    teeth.addEllipse(QPointF(50, 50), 13, 13);
    // The hub circle lies inside the toothed outline, so its points are enclosed twice and
    // odd-even filling leaves them empty as a hole.
    teeth.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(teeth);
}

void play(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen in the same ink rounds the triangle's corners and grows it by 3 units all round.
    p.setPen(stroke(ink, 6));
    p.setBrush(ink);
    polygon(p, {{32, 20}, {80, 50}, {32, 80}});
}

void stop(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    solid(p, ink);
    p.drawRoundedRect(QRectF(24, 24, 52, 52), 7, 7);
}

void recordDot(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    solid(p, ink);
    p.drawEllipse(QPointF(50, 50), 30, 30);
}

void trash(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    outline(p, ink, 7);
    p.drawLine(QPointF(16, 26), QPointF(84, 26));
    p.drawLine(QPointF(40, 16), QPointF(60, 16));
    // The can stays open at the top, where the lid line at y = 26 closes it. The brush must be
    // empty here, as drawPath would also fill an open path.
    QPainterPath can;
    can.moveTo(24, 26);
    can.lineTo(30, 86);
    can.lineTo(70, 86);
    can.lineTo(76, 26);
    p.drawPath(can);
    outline(p, ink, 5);
    p.drawLine(QPointF(42, 40), QPointF(43, 72));
    p.drawLine(QPointF(58, 40), QPointF(57, 72));
}

void forward(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(stroke(ink, 4));
    p.setBrush(ink);
    // The first triangle's tip touches the middle of the second's base at x = 50. The backward
    // glyph mirrors these points as 100 - x.
    polygon(p, {{14, 26}, {50, 50}, {14, 74}});
    polygon(p, {{50, 26}, {86, 50}, {50, 74}});
}

void backward(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(stroke(ink, 4));
    p.setBrush(ink);
    polygon(p, {{86, 26}, {50, 50}, {86, 74}});
    polygon(p, {{50, 26}, {14, 50}, {50, 74}});
}

void toStart(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(stroke(ink, 4));
    p.setBrush(ink);
    polygon(p, {{80, 24}, {36, 50}, {80, 76}});
    // The bar's stroke ends at x = 31 and the triangle's tip at about 34, leaving a narrow gap.
    // The toEnd glyph is the mirror image, so change both together.
    p.drawRoundedRect(QRectF(20, 24, 9, 52), 2, 2);
}

void toEnd(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(stroke(ink, 4));
    p.setBrush(ink);
    polygon(p, {{20, 24}, {64, 50}, {20, 76}});
    p.drawRoundedRect(QRectF(71, 24, 9, 52), 2, 2);
}

void fullScreen(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    outline(p, ink, 8);
    // The values mirror around 50, since a + d and b + c are both 100. Arms end 20 apart, and the
    // round caps of the 8 unit pen reduce the visible gap to 12.
    const double a = 16, b = 40, c = 60, d = 84;
    p.drawPolyline(QPolygonF({QPointF(a, b), QPointF(a, a), QPointF(b, a)}));
    p.drawPolyline(QPolygonF({QPointF(c, a), QPointF(d, a), QPointF(d, b)}));
    p.drawPolyline(QPolygonF({QPointF(d, c), QPointF(d, d), QPointF(c, d)}));
    p.drawPolyline(QPolygonF({QPointF(b, d), QPointF(a, d), QPointF(a, c)}));
}

void install(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    outline(p, ink, 8);
    p.drawLine(QPointF(50, 12), QPointF(50, 58));
    p.drawPolyline(QPolygonF({QPointF(32, 42), QPointF(50, 60), QPointF(68, 42)}));
    p.drawPolyline(QPolygonF({QPointF(14, 62), QPointF(14, 84), QPointF(86, 84), QPointF(86, 62)}));
}

void power(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    outline(p, ink, 8);
    // Starts at 125 degrees and sweeps 290 to end at 415, that is 55. The 70 degree opening is
    // centred on the top, where the upright line passes through.
    p.drawArc(QRectF(18, 20, 64, 64), 125 * 16, 290 * 16);
    p.drawLine(QPointF(50, 12), QPointF(50, 48));
}

void arrowRight(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    outline(p, ink, 11);
    p.drawPolyline(QPolygonF({QPointF(36, 18), QPointF(68, 50), QPointF(36, 82)}));
}

void arrowLeft(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    outline(p, ink, 11);
    p.drawPolyline(QPolygonF({QPointF(64, 18), QPointF(32, 50), QPointF(64, 82)}));
}

void check(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    outline(p, ink, 11);
    p.drawPolyline(QPolygonF({QPointF(18, 52), QPointF(40, 74), QPointF(82, 28)}));
}

void clapper(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    outline(p, ink, 6);
    p.drawRoundedRect(QRectF(14, 42, 72, 42), 4, 4);
    p.save();
    // Puts the origin at the arm's lower left corner so that it turns about its hinge. With y
    // pointing down, a negative angle lifts the right end.
    p.translate(14, 40);
    p.rotate(-14);
    p.drawRoundedRect(QRectF(0, -14, 72, 14), 3, 3);
    solid(p, ink);
    // Slanted stripes 18 units apart; the last spans 54 to 69, inside the 72 unit arm.
    for (int i = 0; i < 4; ++i)
        polygon(p,
                {{6.0 + i * 18, -14}, {15.0 + i * 18, -14}, {9.0 + i * 18, 0}, {0.0 + i * 18, 0}});
    p.restore();
    // Needed again because restore also brought back the hollow outline state from before save;
    // without it the triangle would be empty.
    solid(p, ink);
    polygon(p, {{42, 52}, {62, 63}, {42, 74}});
}

void musicLibrary(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    solid(p, ink);
    p.drawEllipse(QPointF(34, 72), 13, 10);
    p.drawEllipse(QPointF(74, 64), 13, 10);
    outline(p, ink, 7);
    p.drawLine(QPointF(45, 70), QPointF(45, 22));
    p.drawLine(QPointF(85, 62), QPointF(85, 14));
    p.setPen(stroke(ink, 10));
    // Joins the tops of both stems. The beam rises 8 units from left to right, the same as the
    // offset between the note heads.
    p.drawLine(QPointF(45, 22), QPointF(85, 14));
}

void disc(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    outline(p, ink, 6);
    p.drawEllipse(QPointF(50, 50), 38, 38);
    p.drawEllipse(QPointF(50, 50), 9, 9);
    p.setPen(Qt::NoPen);
    p.setBrush(faded(ink, 90));
    // The wedges start 180 degrees apart, so they face each other. Their radius of 32 stops 3
    // units short of the rim's inner edge.
    p.drawPie(QRectF(18, 18, 64, 64), 20 * 16, 50 * 16);
    p.drawPie(QRectF(18, 18, 64, 64), 200 * 16, 50 * 16);
}

void waveform(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    outline(p, ink, 7);
    // Full bar lengths, centred on y = 50, so 62 runs from 19 to 81 before the caps. The loop's
    // limit of 8 must match the number of entries.
    const double heights[] = {10, 24, 40, 62, 34, 50, 22, 12};
    for (int i = 0; i < 8; ++i) {
        const double x = 15 + i * 10;
        p.drawLine(QPointF(x, 50 - heights[i] / 2), QPointF(x, 50 + heights[i] / 2));
    }
}

void microphone(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    solid(p, ink);
    // A corner radius of 13, half the width, turns the rectangle into a capsule.
    p.drawRoundedRect(QRectF(37, 10, 26, 46), 13, 13);
    outline(p, ink, 6);
    // Sweeps from nine o'clock through the bottom to three o'clock, forming the cradle. Its lowest
    // point, 26 + 42 = 68, is where the stem starts.
    p.drawArc(QRectF(26, 26, 48, 42), 180 * 16, 180 * 16);
    p.drawLine(QPointF(50, 68), QPointF(50, 84));
    p.drawLine(QPointF(36, 86), QPointF(64, 86));
}

void filmFrame(QPainter &p, const QRectF &box, const QColor &ink) {
    GlyphSpace space(p, box);
    p.setRenderHint(QPainter::Antialiasing);
    outline(p, ink, 6);
    p.drawRoundedRect(QRectF(12, 20, 76, 60), 5, 5);
    solid(p, ink);
    for (int i = 0; i < 5; ++i) {
        // Holes begin at x = 17, 32, 47, 62 and 77; the last ends at 84, just inside the frame's
        // inner edge at 85.
        p.drawRect(QRectF(17 + i * 15, 25, 7, 6));
        p.drawRect(QRectF(17 + i * 15, 69, 7, 6));
    }
    polygon(p, {{42, 38}, {62, 50}, {42, 62}});
}

} // namespace imagegen::glyph
