/*
 * Splits one picture into a skin, handed to the base class, and a lit half kept here; after the
 * base has painted the skin, drawContent() lays the lit half's bottom rows over it.
 */
#include "Sondel/Skin/BLevelView.h"

#include "Sondel/Skin/SkinDrawing.h"

namespace sondel {

BLevelView::BLevelView(QWidget *parent) : BSimpleSkinView(parent) {}

void BLevelView::setLevelImagePath(const QString &path) {
    const QImage image = path.isEmpty() ? QImage() : QImage(path);
    // Integer division drops the last column of an odd width: 101 pixels give two halves of 50.
    const int half = image.width() / 2;
    const int height = image.height();
    resize(half, height);
    setSkinImage(skin::copyImagePart(image, QRect(0, 0, half, height)));
    mLevelImage = skin::copyImagePart(image, QRect(half, 0, half, height));
}

void BLevelView::setRangeMin(float minimum, float maximum) {
    mMinLevel = minimum;
    mMaxLevel = maximum;
}

void BLevelView::setLevel(float level) {
    mLevelValue = level;
    update();
}

void BLevelView::drawContent(QPainter &painter) {
    const int width = mLevelImage.width();
    // Level 25 in a range of 0 to 100 with an 80-pixel image uncovers 20 rows.
    const int bar = skin::barLength(mLevelValue, mMinLevel, mMaxLevel, mLevelImage.height());
    const QRectF part(0, 0, width, bar);
    skin::drawImagePart(painter, mLevelImage, part, part, height());
}

} // namespace sondel
