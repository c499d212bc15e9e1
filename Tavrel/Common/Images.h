#pragma once

// The program's named images, drawn at build time and compiled into the
// program as resources (":/images/<name>.png"). Main thread (Qt's image
// classes).

#include <QImage>
#include <QString>

namespace ui {

// The resource path of the named image, or an empty text when the program
// has no image of that name.
QString imagePath(const QString &name);

// The named image; a null image when there is none.
QImage image(const QString &name);

} // namespace ui
