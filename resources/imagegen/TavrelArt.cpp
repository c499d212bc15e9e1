/*
 * Paints the pictures of a wizard: its window frame, page backgrounds by step, buttons, step
 * markers, connection diagrams, meters and icons. The public functions draw one picture each, from
 * the origin into the size they are given, and private helpers hold what several pictures share,
 * such as the segment pattern, the cables and the capture device. Layers go down from back to
 * front, so the order of calls decides what covers what. Pens and brushes mostly stay set on the
 * painter, so a step that needs another one sets it itself. Many positions are plain numbers that
 * depend on each other, so moving one element can mean moving its partners.
 */
#include "Art.h"

#include "Painting.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

namespace imagegen::tavrel {
namespace {

// The meter and progress layout of the recording pages, in page pixels
// (top-left origin; the page is 580 x 380).
const QRectF kPreview(26, 24.5, 320, 240);
const QRectF kMeterLeft(19.8, 305.5, 100, 5);
// Starts 6 below the left meter, which leaves one pixel between the two 5-pixel bars. The dark
// well in pageBackground is derived from kMeterLeft alone and spans y 303.5 to 318.5, so it frames
// both bars only while this offset holds.
const QRectF kMeterRight(19.8, 311.5, 100, 5);
const QRectF kProgressTrack(14, 354.5, 306, 10);
// Shared by the unlit meters on the page and the lit levelMeter picture, so their segments divide
// a bar in the same way.
const int kMeterSegments = 20;

// Segments count from 0 at the left: 0 to 13 are good, 14 to 16 caution and 17 to 19 hot, so the
// colour changes at 70 and 85 percent of the bar.
QColor meterColour(int segment) {
    if (segment < 14)
        return colour::good;
    if (segment < 17)
        return colour::caution;
    return colour::hot;
}

// Each cell is one pixel narrower than its share of the width, and that pixel is the gap: a
// 100-pixel bar gives shares of 5 and cells of 4. The background is not painted here, so the gaps
// show whatever lies beneath.
void paintSegments(QPainter &p, const QRectF &rect, bool lit) {
    const double width = rect.width() / kMeterSegments;
    for (int i = 0; i < kMeterSegments; ++i) {
        QColor c = meterColour(i);
        // An unlit segment keeps a hint of its hue: a quarter of each channel plus a dark base.
        // Good (60, 203, 127) becomes (45, 80, 63). The highest possible result is 63 + 32 = 95,
        // so no channel can overflow.
        if (!lit)
            c = QColor(c.red() / 4 + 30, c.green() / 4 + 30, c.blue() / 4 + 32);
        const QRectF cell(rect.x() + i * width, rect.y(), width - 1, rect.height());
        p.fillRect(cell, c);
        if (lit)
            p.fillRect(QRectF(cell.x(), cell.y(), cell.width(), 1), c.lighter(135));
    }
}

// Fills the area between an S-shaped curve and the bottom edge with a faint accent tint. On a 580
// x 380 page the curve runs from y 334 at the left to y 322 at the right. Its heights are measured
// from the bottom, so the page must be clearly taller than 90 pixels.
void wave(QPainter &p, const QSizeF &size) {
    QPainterPath path;
    path.moveTo(0, size.height() - 46);
    path.cubicTo(size.width() * 0.35, size.height() - 10, size.width() * 0.6, size.height() - 90,
                 size.width(), size.height() - 58);
    path.lineTo(size.width(), size.height());
    path.lineTo(0, size.height());
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(52, 171, 217, 22));
    p.drawPath(path);
}

// Two one-pixel rows, a grey one and a nearly white one below it, read as an engraved line. It
// keeps 20 pixels clear at both ends: 540 long on a 580 page.
void hairline(QPainter &p, double y, double width) {
    p.fillRect(QRectF(20, y, width - 40, 1), colour::cardLine);
    p.fillRect(QRectF(20, y + 1, width - 40, 1), QColor(255, 255, 255, 200));
}

// The rim grows 5 pixels outwards, so the picture rectangle itself stays the exact black area.
// Neighbours must leave that much room: kPreview takes up x 21 to 351 with its rim.
void screenFrame(QPainter &p, const QRectF &picture) {
    fillRounded(p, picture.adjusted(-5, -5, 5, 5), 8, QColor(58, 61, 68), QColor(30, 31, 35));
    p.fillRect(picture, QColor(0, 0, 0));
}

} // namespace

void frameBase(QPainter &p, const QSizeF &size) {
    p.setRenderHint(QPainter::Antialiasing);
    fillChrome(p, QRectF(QPointF(0, 0), size));

    // Header card behind the step title (black text): (16, 12, 568, 44).
    const QRectF header(16, 12, size.width() - 32, 44);
    fillRounded(p, header, 8, colour::paper, colour::paperShade, colour::cardLine);
    fillRounded(p, QRectF(header.x() + 8, header.y() + 10, 4, header.height() - 20), 2,
                colour::accent, colour::accentDark);

    // The page sits in (10, 66, 580, 380): a dark rim around it.
    const QRectF page(10, 66, size.width() - 20, 380);
    // The rim is two filled shapes, a translucent shadow reaching one pixel further at the bottom
    // and a solid line colour over it. Both also cover the page area itself, so this part of the
    // frame is not left as chrome.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawRoundedRect(page.adjusted(-2, -2, 2, 3), 4, 4);
    p.setBrush(colour::line);
    p.drawRect(page.adjusted(-1, -1, 1, 1));

    // Marker track: six markers of 32 x 32 at x 24 + 44 i, y 467.
    p.fillRect(QRectF(0, 456, size.width(), 1), QColor(0, 0, 0, 80));
    p.fillRect(QRectF(0, 457, size.width(), 1), QColor(255, 255, 255, 14));
    // The bar joins the marker centres: the first is at 24 + 16 = 40, the sixth at 24 + 5 x 44 +
    // 16 = 260, hence 220 wide. Its middle, y 483, is also that of a marker, 467 + 16.
    fillRounded(p, QRectF(40, 481, 220, 4), 2, colour::lineSoft, colour::line);
}

// Paper and wave go down first because they cover the whole page. Steps without a case of their
// own, 2 among them, get nothing more.
void pageBackground(QPainter &p, const QSizeF &size, int step) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all(QPointF(0, 0), size);
    fillPaper(p, all);
    wave(p, size);
    switch (step) {
    case 1:
        // Description (20, 14, 540, 44) over the choices.
        hairline(p, 64, size.width());
        break;
    case 3:
        // Description above the picture (20, 60, 540, 250), the note below.
        hairline(p, 54, size.width());
        hairline(p, 318, size.width());
        break;
    case 4: {
        // Two cards: the time limit and the recording folder.
        const QRectF time(20, 72, 540, 124), folder(20, 214, 540, 124);
        drawCard(p, time);
        drawCard(p, folder);
        // The glyph gets the painter itself and may change its hints. Switching the saved ones on
        // again afterwards keeps antialiasing for what follows.
        QPainter::RenderHints hints = p.renderHints();
        p.setPen(QPen(colour::accent, 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // A clock with two hands, centred on x 52. The folder glyph below is 36 wide from x 34, so
        // it shares that centre line; move the two together.
        p.drawEllipse(QPointF(52, 110), 15, 15);
        p.drawLine(QPointF(52, 110), QPointF(52, 100));
        p.drawLine(QPointF(52, 110), QPointF(60, 114));
        glyph::folder(p, QRectF(34, 234, 36, 36), colour::accent);
        p.setRenderHints(hints);
        hairline(p, 64, size.width());
        break;
    }
    case 5: {
        screenFrame(p, kPreview);
        // Meter wells, the progress groove and the controls card.
        p.fillRect(kMeterLeft.adjusted(-2, -2, 2, 8), QColor(30, 32, 36));
        paintSegments(p, kMeterLeft, false);
        paintSegments(p, kMeterRight, false);
        // Same height and corner radius as the bar in progressFill, so the fill matches the
        // outline of the groove.
        drawWell(p, kProgressTrack, 5, QColor(206, 213, 222), QColor(178, 187, 199));
        drawCard(p, QRectF(362, 20, 198, 340));
        break;
    }
    case 6: {
        // The picture is 4:3, like the preview of step 5. With its rim it ends at about x 363 and
        // y 281, just short of the cards at x 372 and y 288.
        screenFrame(p, QRectF(22.2, 23.6, 336, 252));
        // Time labels and seek buttons below the player, hand-off on the right.
        drawCard(p, QRectF(22, 288, 336, 76));
        drawCard(p, QRectF(372, 20, 188, 344));
        break;
    }
    default:
        break;
    }
}

void wizardButton(QPainter &p, const QSizeF &size, WizardButton which) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1);
    const bool back = which == WizardButton::Back;
    if (back)
        fillRounded(p, r, 8, QColor(70, 73, 81), QColor(46, 48, 54), QColor(90, 94, 103));
    else
        fillRounded(p, r, 8, colour::accent, colour::accentDark, colour::accentDeep);
    p.fillRect(QRectF(r.x() + 6, r.y() + 1, r.width() - 12, 1), QColor(255, 255, 255, 60));

    // Whatever is neither Next nor Finish is labelled Back, while the colours and the layout
    // follow the separate test for Back above.
    const QString label = which == WizardButton::Next     ? QStringLiteral("Next")
                          : which == WizardButton::Finish ? QStringLiteral("Finish")
                                                          : QStringLiteral("Back");
    const double glyphSize = 14;
    if (back) {
        glyph::arrowLeft(p, QRectF(12, (size.height() - glyphSize) / 2, glyphSize, glyphSize),
                         colour::textLight);
        drawText(p, QRectF(28, 0, size.width() - 36, size.height()), label, 15, Weight::Bold,
                 colour::textLight);
    } else {
        // Mirrors the Back layout: the mark ends 12 pixels from the right edge and the label stops
        // 2 pixels before it. On a button 100 wide the mark covers x 74 to 88 and the label box x
        // 8 to 72.
        const QRectF mark(size.width() - 12 - glyphSize, (size.height() - glyphSize) / 2, glyphSize,
                          glyphSize);
        if (which == WizardButton::Next)
            glyph::arrowRight(p, mark, colour::textLight);
        else
            glyph::check(p, mark, colour::textLight);
        drawText(p, QRectF(8, 0, size.width() - 36, size.height()), label, 15, Weight::Bold,
                 colour::textLight);
    }
}

// Both states draw their circle inside the same inset, so a marker keeps its place when it is
// switched on; the 2 pixels around it are room for the glow.
void stepMarker(QPainter &p, const QSizeF &size, int number, bool on) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = QRectF(QPointF(0, 0), size).adjusted(2, 2, -2, -2);
    if (on) {
        // For a 32-pixel marker the gradient radius is 14 + 2 = 16. It is even up to 12 and fades
        // to nothing at the edge, and the disc painted later covers the inner 13.5, so only a thin
        // halo remains.
        QRadialGradient glow(disc.center(), disc.width() / 2 + 2);
        glow.setColorAt(0.75, QColor(52, 171, 217, 90));
        glow.setColorAt(1, QColor(52, 171, 217, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QRectF(QPointF(0, 0), size));
        QLinearGradient fill(disc.topLeft(), disc.bottomLeft());
        fill.setColorAt(0, colour::accentLight);
        fill.setColorAt(1, colour::accentDark);
        p.setBrush(fill);
        p.setPen(QPen(colour::accentDeep, 1));
        p.drawEllipse(disc.adjusted(1, 1, -1, -1));
        drawText(p, disc, QString::number(number), 15, Weight::Bold, colour::textLight);
    } else {
        p.setBrush(colour::panel);
        p.setPen(QPen(colour::line, 2));
        p.drawEllipse(disc.adjusted(1, 1, -1, -1));
        drawText(p, disc, QString::number(number), 14, Weight::Bold, colour::textDim);
    }
}

namespace {

// The drawing function for a source and its two captions: the name, and the output that the cable
// comes from.
struct SourceArt {
    glyph::Glyph glyph;
    QString name;
    QString output;
};

// The switch has no default, so compilers that check enum switches can report a new source without
// a case. A value outside the enum still gets a callable glyph, with empty captions.
SourceArt sourceArt(Source source) {
    switch (source) {
    case Source::Camcorder:
        return {glyph::camcorder, QStringLiteral("Camcorder"), QStringLiteral("AV output")};
    case Source::Vcr:
        return {glyph::vcr, QStringLiteral("VCR"), QStringLiteral("Video and audio out")};
    case Source::Television:
        return {glyph::television, QStringLiteral("TV"), QStringLiteral("AV output")};
    case Source::DvdPlayer:
        return {glyph::dvdPlayer, QStringLiteral("DVD player"),
                QStringLiteral("Video and audio out")};
    case Source::GameConsole:
        return {glyph::gameConsole, QStringLiteral("Game console"), QStringLiteral("AV cable")};
    case Source::SetTopBox:
        return {glyph::setTopBox, QStringLiteral("Set-top box"),
                QStringLiteral("Video and audio out")};
    }
    return {glyph::vcr, QString(), QString()};
}

// A cable that leaves and arrives horizontally, because each control point is level with its own
// end. From x 152 to x 259 the bend is 107 x 0.55, about 59. It is drawn twice on one path, and
// the wider dark pass must come first to remain as an outline.
void cableLine(QPainter &p, const QPointF &from, const QPointF &to, const QColor &colour,
               double width) {
    QPainterPath path(from);
    const double bend = (to.x() - from.x()) * 0.55;
    path.cubicTo(from + QPointF(bend, 0), to - QPointF(bend, 0), to);
    p.setBrush(Qt::NoBrush);
    // Light cables get a milder outline: the white audio lead, with lightness 244, uses 135 and
    // falls to about 180 grey, while the yellow one uses 160. The extra 2.5 of width shows as 1.25
    // on each side.
    p.setPen(QPen(colour.darker(colour.lightness() > 200 ? 135 : 160), width + 2.5, Qt::SolidLine,
                  Qt::RoundCap));
    p.drawPath(path);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);
}

void jack(QPainter &p, const QPointF &at, const QColor &ring, double radius) {
    p.setPen(QPen(QColor(20, 22, 26), 1.2));
    p.setBrush(ring);
    p.drawEllipse(at, radius, radius);
    p.setBrush(QColor(30, 32, 36));
    p.drawEllipse(at, radius * 0.45, radius * 0.45);
}

// The capture device: a small box with its input jacks on the left, the
// USB lead on the right.
void captureDevice(QPainter &p, const QRectF &body, bool sVideo) {
    // The jack positions, 13 from the left and 16, 32 and 48 from the top, are repeated in
    // connection for the cable ends, so change both together. The body has to be at least about 56
    // high to hold the lowest jack.
    fillRounded(p, body, 10, colour::accent, colour::accentDeep, colour::accentDeep.darker(120));
    p.fillRect(QRectF(body.x() + 10, body.y() + 2, body.width() - 20, 1),
               QColor(255, 255, 255, 80));
    drawText(p, QRectF(body.x() + 26, body.y() + 8, body.width() - 32, 18),
             QStringLiteral("ZAVRIK"), 13, Weight::Bold, colour::textLight);
    drawText(p, QRectF(body.x() + 26, body.y() + 26, body.width() - 32, 14),
             QStringLiteral("USB capture"), 10, Weight::Regular, QColor(220, 240, 250));
    const double x = body.x() + 13;
    // Only the picture socket depends on the cable. The S-Video one is drawn by hand with four
    // pins, and the two audio jacks are the same either way.
    if (sVideo) {
        p.setPen(QPen(QColor(20, 22, 26), 1.2));
        p.setBrush(QColor(45, 47, 52));
        p.drawEllipse(QPointF(x, body.y() + 16), 7.5, 7.5);
        p.setBrush(QColor(220, 222, 226));
        p.setPen(Qt::NoPen);
        for (const QPointF pin :
             {QPointF(-2.5, -2), QPointF(2.5, -2), QPointF(-2, 2.5), QPointF(2, 2.5)})
            p.drawEllipse(QPointF(x, body.y() + 16) + pin, 1.1, 1.1);
    } else {
        jack(p, QPointF(x, body.y() + 16), colour::cableVideo, 6.5);
    }
    jack(p, QPointF(x, body.y() + 32), colour::cableAudioLeft, 6.5);
    jack(p, QPointF(x, body.y() + 48), colour::cableAudioRight, 6.5);
}

} // namespace

void connection(QPainter &p, const QSizeF &size, Source source, Cable cable) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(QPointF(0, 0), size).adjusted(2, 1, -2, -3);
    drawCard(p, card);
    const SourceArt art = sourceArt(source);
    const bool sVideo = cable == Cable::SVideo;

    // The source, left.
    const QRectF sourceTile(28, 46, 126, 104);
    fillRounded(p, sourceTile, 12, QColor(240, 243, 247), QColor(226, 231, 238), colour::cardLine);
    art.glyph(p, sourceTile.adjusted(16, 8, -16, -8), colour::ink);
    drawText(p, QRectF(14, 158, 154, 20), art.name, 15, Weight::Bold, colour::ink);
    drawText(p, QRectF(14, 178, 154, 16), art.output, 11, Weight::Regular, colour::inkDim);

    // The capture device, middle; the computer, right.
    const QRectF device(252, 66, 112, 64);
    const QRectF computer(420, 52, 100, 92);
    // Only x is used, as each cable brings its own y. It lies 2 pixels inside the tile, so no gap
    // shows at the edge.
    const QPointF out(sourceTile.right() - 2, 0);
    const double jackX = device.x() + 13;

    // Cables from the source's outputs to the device's jacks.
    const double ys[] = {device.y() + 16, device.y() + 32, device.y() + 48};
    // The order yellow or black, white, red is that of the jacks in captureDevice, top to bottom.
    // Each end lies at x 259, inside the device body that starts at x 252.
    cableLine(p, QPointF(out.x(), 84), QPointF(jackX - 6, ys[0]),
              sVideo ? colour::cableSVideo : colour::cableVideo, sVideo ? 6.5 : 5);
    cableLine(p, QPointF(out.x(), 98), QPointF(jackX - 6, ys[1]), colour::cableAudioLeft, 5);
    cableLine(p, QPointF(out.x(), 112), QPointF(jackX - 6, ys[2]), colour::cableAudioRight, 5);
    // USB lead to the computer.
    cableLine(p, QPointF(device.right() - 2, device.center().y()),
              QPointF(computer.x() + 6, computer.y() + 66), colour::cableUsb, 4);
    // The USB plug is centred on the height of the cable end: 113 + 5 = 118, which is also
    // computer.y() + 66.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(170, 176, 186));
    p.drawRoundedRect(QRectF(computer.x() - 6, computer.y() + 61, 14, 10), 2, 2);

    // Comes after the cables so that the body and its jacks hide the loose ends. The laptop
    // likewise goes over the plug.
    captureDevice(p, device, sVideo);
    glyph::laptop(p, computer, colour::ink);

    drawText(p, QRectF(228, 140, 160, 20), QStringLiteral("Capture device"), 15, Weight::Bold,
             colour::ink);
    drawText(p, QRectF(228, 160, 160, 16),
             sVideo ? QStringLiteral("S-Video and audio in") : QStringLiteral("Video and audio in"),
             11, Weight::Regular, colour::inkDim);
    drawText(p, QRectF(400, 158, 140, 20), QStringLiteral("Computer"), 15, Weight::Bold,
             colour::ink);
    drawText(p, QRectF(400, 178, 140, 16), QStringLiteral("Any USB port"), 11, Weight::Regular,
             colour::inkDim);

    // What the cable is, along the top.
    drawText(p, QRectF(150, 12, 250, 20),
             sVideo ? QStringLiteral("S-Video cable") : QStringLiteral("Composite cable"), 14,
             Weight::Bold, colour::accentDark);
    drawText(p, QRectF(140, 32, 270, 16),
             sVideo ? QStringLiteral("black: picture · white and red: sound")
                    : QStringLiteral("yellow: picture · white and red: sound"),
             11, Weight::Regular, colour::inkDim);
    drawText(p, QRectF(372, 82, 40, 14), QStringLiteral("USB"), 10, Weight::Bold, colour::inkDim);

    // Matching colours, in one line at the bottom.
    drawText(p, QRectF(20, size.height() - 40, size.width() - 40, 24),
             QStringLiteral("Plug each plug into the socket of the same colour."), 13,
             Weight::Regular, colour::ink);
}

void deviceMissing(QPainter &p, const QSizeF &size) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(QPointF(0, 0), size).adjusted(2, 1, -2, -3);
    drawCard(p, card);
    const QRectF device(120, 64, 112, 64);
    const QRectF computer(340, 50, 100, 92);
    // A lead that ends before the computer.
    cableLine(p, QPointF(device.right() - 2, device.center().y()), QPointF(300, 118),
              colour::cableUsb, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(170, 176, 186));
    p.drawRoundedRect(QRectF(296, 113, 16, 10), 2, 2);
    // The dashes bridge the gap from the plug, which ends at x 312, to the laptop at x 340. They
    // run 4 pixels further, into the laptop's rectangle, which is drawn afterwards.
    p.setPen(QPen(colour::accent, 2, Qt::DashLine, Qt::RoundCap));
    p.drawLine(QPointF(314, 118), QPointF(344, 118));
    captureDevice(p, device, false);
    glyph::laptop(p, computer, colour::ink);

    // A question mark in an accent disc over the gap.
    p.setPen(Qt::NoPen);
    p.setBrush(colour::caution);
    p.drawEllipse(QPointF(322, 86), 15, 15);
    // The text box is the square around the disc, 322 - 15 = 307 and 86 - 15 = 71, so the two must
    // move together.
    drawText(p, QRectF(307, 71, 30, 30), QStringLiteral("?"), 20, Weight::Bold, colour::ink);

    drawText(p, QRectF(20, 158, size.width() - 40, 26), QStringLiteral("No capture device found"),
             18, Weight::Bold, colour::ink);
    drawText(p, QRectF(20, 188, size.width() - 40, 20),
             QStringLiteral("Plug the capture device into a USB port of this computer."), 13,
             Weight::Regular, colour::inkDim);
}

// The lit bar fills the whole picture, without a margin or background of its own.
void levelMeter(QPainter &p, const QSizeF &size) {
    paintSegments(p, QRectF(QPointF(0, 0), size), true);
}

void progressFill(QPainter &p, const QSizeF &size) {
    p.setRenderHint(QPainter::Antialiasing);
    // The fill sits over the page's groove: rows 5 to 14 of the 20.
    const QRectF bar(0, (size.height() - 10) / 2, size.width(), 10);
    fillRounded(p, bar, 5, colour::accentLight, colour::accentDark);
    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    // The half pixel puts the one-pixel pen exactly on one row: with the bar at y 5 the line is
    // centred on 6.5 and fills row 6. At 5 + 1 it would blur over two rows.
    p.drawLine(QPointF(bar.x() + 4, bar.y() + 1.5), QPointF(bar.right() - 4, bar.y() + 1.5));
}

void sourceIcon(QPainter &p, const QSizeF &size, Source source) {
    const QRectF box = QRectF(QPointF(0, 0), size);
    // A soft shadow keeps the white line art readable on the light bezel.
    p.save();
    p.translate(1, 1.5);
    // The shadow must come before the light glyph. The translation moves it while the box stays
    // the same, and the restore brings the second pass back to the origin.
    sourceArt(source).glyph(p, box, QColor(0, 0, 0, 110));
    p.restore();
    sourceArt(source).glyph(p, box, colour::textLight);
}

void cableIcon(QPainter &p, const QSizeF &size, Cable cable) {
    const QRectF box = QRectF(QPointF(0, 0), size);
    if (cable == Cable::Composite)
        glyph::compositePlugs(p, box, colour::ink);
    else
        glyph::sVideoPlug(p, box, colour::ink);
}

// Within the body, glyph is the parameter and not the namespace, so this calls the function the
// caller chose.
void controlIcon(QPainter &p, const QSizeF &size, glyph::Glyph glyph, const QColor &ink) {
    glyph(p, QRectF(QPointF(0, 0), size), ink);
}

} // namespace imagegen::tavrel
