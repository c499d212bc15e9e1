/*
 * Turns a name into its resource path and loads it; an unknown name's empty path becomes a null
 * image.
 */
#include "Tavrel/Common/Images.h"

#include <QFile>

namespace ui {

QString imagePath(const QString &name) {
    const QString path = QStringLiteral(":/images/%1.png").arg(name);
    return QFile::exists(path) ? path : QString();
}

QImage image(const QString &name) {
    const QString path = imagePath(name);
    return path.isEmpty() ? QImage() : QImage(path);
}

} // namespace ui
