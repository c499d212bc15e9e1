#include "Sondel/Skin/SkinDrawing.h"

#include "Tavrel/Common/Placement.h"

#include <cmath>
#include <limits>

namespace sondel::skin {

void drawImagePart(QPainter &painter, const QImage &image, const QRectF &source,
                   const QRectF &target, qreal viewHeight) {
    // QPainter reads an empty source as "the rest of the image" and a
    // negative target as "the source's size": neither may reach it.
    if (image.isNull() || !(source.width() > 0 && source.height() > 0) ||
        !(target.width() > 0 && target.height() > 0))
        return;
    painter.drawImage(ui::topLeft(target, viewHeight), image,
                      ui::topLeft(source, qreal(image.height())));
}

QImage copyImagePart(const QImage &image, const QRect &source) {
    if (image.isNull() || source.isEmpty())
        return QImage();
    return image.copy(ui::topLeft(source, image.height()));
}

int barLength(float value, float minimum, float maximum, int length) {
    const float above = value - minimum;
    const float range = maximum - minimum;
    const double quotient = static_cast<double>(above) * length / static_cast<double>(range);
    if (!(quotient > std::numeric_limits<int>::min() - 1.0 &&
          quotient < std::numeric_limits<int>::max() + 1.0))
        return 0;
    return static_cast<int>(quotient);
}

} // namespace sondel::skin
