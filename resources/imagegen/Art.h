#pragma once

// The painters behind the image table, one family per program plus the
// pieces all three share. Each paints the whole image of the given size.

#include "Glyphs.h"
#include "Strip.h"

#include <QPainter>
#include <QSizeF>
#include <QString>

namespace imagegen {

// Shared by the three programs.
namespace common {
// A title-bar logo: background rows identical from the left edge on (the
// title bar stretches the leftmost columns across the bar), a glyph in an
// accent disc, the program's name and a tag line.
void titleLogo(QPainter &p, const QSizeF &size, glyph::Glyph glyph, const QString &name,
               const QString &tagline);
// A program icon: a rounded square with the program's glyphs.
void appIcon(QPainter &p, const QSizeF &size, glyph::Glyph first, glyph::Glyph second);
// An outside application's stand-in icon: an accent tile with a white glyph.
void applicationTile(QPainter &p, const QSizeF &size, glyph::Glyph glyph);
} // namespace common

namespace tavrel {
enum class Source { Camcorder, Vcr, Television, DvdPlayer, GameConsole, SetTopBox };
enum class Cable { Composite, SVideo };

void frameBase(QPainter &p, const QSizeF &size);
// Backgrounds of the pages: 1 (pages 0, 1, 5), 3 (pages 2, 3), 4, 5 (pages 6, 7), 6.
void pageBackground(QPainter &p, const QSizeF &size, int step);
enum class WizardButton { Next, Finish, Back };
void wizardButton(QPainter &p, const QSizeF &size, WizardButton which);
void stepMarker(QPainter &p, const QSizeF &size, int number, bool on);
void connection(QPainter &p, const QSizeF &size, Source source, Cable cable);
void deviceMissing(QPainter &p, const QSizeF &size);
void levelMeter(QPainter &p, const QSizeF &size);
void progressFill(QPainter &p, const QSizeF &size);
void sourceIcon(QPainter &p, const QSizeF &size, Source source);
void cableIcon(QPainter &p, const QSizeF &size, Cable cable);
// A small control symbol in the accent (or its own) colour.
void controlIcon(QPainter &p, const QSizeF &size, glyph::Glyph glyph, const QColor &ink);
} // namespace tavrel

namespace sondel {
void windowBase(QPainter &p, const QSizeF &size);
enum class BigButton { Record, Stop };
void bigButtonStrip(QPainter &p, const QSizeF &size, BigButton which);
void smallButtonStrip(QPainter &p, const QSizeF &size, glyph::Glyph glyph);
void levelBar(QPainter &p, const QSizeF &size);
void progressBar(QPainter &p, const QSizeF &size);
void spectrumBackground(QPainter &p, const QSizeF &size, const QString &channel);
void peakBody(QPainter &p, const QSizeF &size);
} // namespace sondel

namespace portiq {
void launcherBase(QPainter &p, const QSizeF &size);
void programButtonStrip(QPainter &p, const QSizeF &size, glyph::Glyph glyph, const QString &name,
                        const QString &what);
void exitButtonStrip(QPainter &p, const QSizeF &size);
} // namespace portiq

} // namespace imagegen
