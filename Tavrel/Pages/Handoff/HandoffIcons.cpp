#include "Tavrel/Pages/Handoff/HandoffIcons.h"

#include "Platform/app/system_log.h"
#include "Tavrel/Common/Images.h"

#include <QIcon>
#include <QPainter>

namespace tavrel {

namespace {

// The entry's icon: an absolute path is an image file, anything else a
// name in the icon theme (some entries add the file's extension to it).
QImage applicationIcon(const std::string &icon) {
    if (icon.empty())
        return {};
    QString name = QString::fromStdString(icon);
    QIcon found;
    if (name.startsWith(u'/')) {
        found = QIcon(name);
    } else {
        for (const char *extension : {".png", ".svg", ".xpm"})
            if (name.endsWith(QLatin1String(extension)))
                name.chop(4);
        found = QIcon::fromTheme(name);
    }
    // A file icon is not null before its file is read: the picture tells.
    return found.pixmap(QSize(kHandoffIconSize, kHandoffIconSize)).toImage();
}

} // namespace

QImage imageResize(const QImage &image, QSize size) {
    if (image.isNull()) {
        systemLog("Invalid Image");
        return {};
    }
    QImage resized(size, QImage::Format_ARGB32_Premultiplied);
    resized.fill(Qt::transparent);
    QPainter painter(&resized);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
    return resized;
}

QImage handoffIconImage(const HandoffIcon &icon) {
    QImage image = applicationIcon(icon.icon);
    if (image.isNull())
        image = ui::image(QString::fromStdString(icon.fallbackImage));
    return imageResize(image, QSize(kHandoffIconSize, kHandoffIconSize));
}

} // namespace tavrel
