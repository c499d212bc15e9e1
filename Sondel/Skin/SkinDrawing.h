#pragma once

// Drawing parts of the skins' images. The skins' rectangles have their
// origin at the lower left, y growing upwards, both in the image and in
// the view; these helpers convert them with the placement rule. Main thread
// (Qt's painting).

#include <QImage>
#include <QPainter>
#include <QRectF>

namespace sondel::skin {

// Draws `source` of the image into `target` of a view `viewHeight` tall,
// composited over at full opacity. An empty source or target draws
// nothing; a source reaching beyond the image draws only what the image
// holds, in the matching share of the target.
void drawImagePart(QPainter &painter, const QImage &image, const QRectF &source,
                   const QRectF &target, qreal viewHeight);

// The part `source` of the image as an image of its own (a null image when
// the part is empty or the image is null).
QImage copyImagePart(const QImage &image, const QRect &source);

// A bar's length for a value in a range: trunc((value - minimum) x length /
// (maximum - minimum)), the differences in single precision, the product
// and quotient in double precision. A quotient that is no number or lies
// outside the integer range (an empty range) gives no bar.
int barLength(float value, float minimum, float maximum, int length);

} // namespace sondel::skin
