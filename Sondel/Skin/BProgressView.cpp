/*
 * Splits one picture into a skin, handed to the base class, and a filled half kept here; after the
 * base has painted the skin, drawContent() lays the filled half's leftmost columns over it.
 */
#include "Sondel/Skin/BProgressView.h"

#include "Sondel/Skin/SkinDrawing.h"

namespace sondel {

BProgressView::BProgressView(QWidget *parent) : BSimpleSkinView(parent) {}

void BProgressView::setProgressImagePath(const QString &path) {
    const QImage image = path.isEmpty() ? QImage() : QImage(path);
    const int width = image.width();
    // This is also the upper half's y, since y counts from the bottom; height 41 gives 20 and
    // leaves out the top row.
    const int half = image.height() / 2;
    resize(width, half);
    setSkinImage(skin::copyImagePart(image, QRect(0, half, width, half)));
    mProgressImage = skin::copyImagePart(image, QRect(0, 0, width, half));
}

void BProgressView::setRangeMin(float minimum, float maximum) {
    mMinValue = minimum;
    mMaxValue = maximum;
}

void BProgressView::setValue(float value) {
    mCurrentValue = value;
    update();
}

void BProgressView::drawContent(QPainter &painter) {
    const int bar = skin::barLength(mCurrentValue, mMinValue, mMaxValue, mProgressImage.width());
    const QRectF part(0, 0, bar, mProgressImage.height());
    skin::drawImagePart(painter, mProgressImage, part, part, height());
}

} // namespace sondel
