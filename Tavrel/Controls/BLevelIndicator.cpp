/*
 * Keeps an image and a range with a value, and paints as much of the image's left side as
 * levelShareWidth grants.
 */
#include "Tavrel/Controls/BLevelIndicator.h"

#include "Tavrel/Controls/ControlGeometry.h"

#include <QPainter>

namespace tavrel {

BLevelIndicator::BLevelIndicator(QWidget *parent) : QWidget(parent) {}

void BLevelIndicator::setImage(const QString &imageFile) {
    QImage loaded(imageFile);
    if (loaded.isNull())
        return;
    mImage = loaded;
    update();
}

void BLevelIndicator::setMinValue(double minimum) {
    mMinimum = minimum;
    update();
}

void BLevelIndicator::setMaxValue(double maximum) {
    mMaximum = maximum;
    update();
}

void BLevelIndicator::setDoubleValue(double value) {
    mValue = value;
    update();
}

std::optional<int> BLevelIndicator::shareWidth() const {
    if (mImage.isNull())
        return std::nullopt;
    return levelShareWidth(mMinimum, mMaximum, mValue, mImage.width());
}

void BLevelIndicator::paintEvent(QPaintEvent *) {
    const std::optional<int> width = shareWidth();
    // A zero or negative share leaves the control blank, just as a missing image does.
    if (!width || *width <= 0)
        return;
    // A value above the range is cut here: 300 for an image 200 wide becomes 200.
    const int shown = qMin(*width, mImage.width());
    // Serving as both source and target, this rectangle crops the image without scaling it.
    const QRect share(0, 0, shown, mImage.height());
    QPainter painter(this);
    painter.drawImage(share, mImage, share);
}

} // namespace tavrel
