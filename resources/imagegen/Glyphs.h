#pragma once

// Line-art glyphs of the things the programs show: the video sources, the
// cables, the capture device, the computer and the controls' symbols. Each
// draws into the centred square of its box in one ink (plus the fixed
// colours of plugs and lamps).

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace imagegen::glyph {

using Glyph = void (*)(QPainter &, const QRectF &box, const QColor &ink);

// Video sources.
void camcorder(QPainter &p, const QRectF &box, const QColor &ink);
void vcr(QPainter &p, const QRectF &box, const QColor &ink);
void television(QPainter &p, const QRectF &box, const QColor &ink);
void dvdPlayer(QPainter &p, const QRectF &box, const QColor &ink);
void gameConsole(QPainter &p, const QRectF &box, const QColor &ink);
void setTopBox(QPainter &p, const QRectF &box, const QColor &ink);

// Cables: three RCA plugs (yellow, white, red); an S-Video plug.
void compositePlugs(QPainter &p, const QRectF &box, const QColor &ink);
void sVideoPlug(QPainter &p, const QRectF &box, const QColor &ink);

// The computer.
void laptop(QPainter &p, const QRectF &box, const QColor &ink);

// Control symbols.
void folder(QPainter &p, const QRectF &box, const QColor &ink);
void gear(QPainter &p, const QRectF &box, const QColor &ink);
void play(QPainter &p, const QRectF &box, const QColor &ink);
void stop(QPainter &p, const QRectF &box, const QColor &ink);
void recordDot(QPainter &p, const QRectF &box, const QColor &ink);
void trash(QPainter &p, const QRectF &box, const QColor &ink);
void forward(QPainter &p, const QRectF &box, const QColor &ink);
void backward(QPainter &p, const QRectF &box, const QColor &ink);
void toStart(QPainter &p, const QRectF &box, const QColor &ink);
void toEnd(QPainter &p, const QRectF &box, const QColor &ink);
void fullScreen(QPainter &p, const QRectF &box, const QColor &ink);
void install(QPainter &p, const QRectF &box, const QColor &ink);
void power(QPainter &p, const QRectF &box, const QColor &ink);
void arrowRight(QPainter &p, const QRectF &box, const QColor &ink);
void arrowLeft(QPainter &p, const QRectF &box, const QColor &ink);
void check(QPainter &p, const QRectF &box, const QColor &ink);

// Outside applications: video editor, media library, disc authoring.
void clapper(QPainter &p, const QRectF &box, const QColor &ink);
void musicLibrary(QPainter &p, const QRectF &box, const QColor &ink);
void disc(QPainter &p, const QRectF &box, const QColor &ink);

// Sound.
void waveform(QPainter &p, const QRectF &box, const QColor &ink);
void microphone(QPainter &p, const QRectF &box, const QColor &ink);
void filmFrame(QPainter &p, const QRectF &box, const QColor &ink);

} // namespace imagegen::glyph
