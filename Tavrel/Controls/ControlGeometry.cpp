/*
 * Works out where the controls draw and in which colours, from plain values and without touching a
 * widget or painter. The bezel, content and slider functions return rectangles for the paint code
 * to fill or stroke, and the level function returns a pixel width. Oversized content is not fitted
 * to its frame.
 */
#include "Tavrel/Controls/ControlGeometry.h"

#include <QColor>

#include <cmath>
#include <cstdint>
#include <limits>

namespace tavrel {

namespace {

// A double as a 32-bit integer, truncated toward zero and held in range.
int32_t wholeNumber(double value) {
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so these cases
    // are settled before the cast.
    if (std::isnan(value))
        return 0;
    const double truncated = std::trunc(value);
    if (truncated <= std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    if (truncated >= std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(truncated);
}

QColor white(float level) {
    return QColor::fromRgbF(level, level, level);
}

} // namespace

// A side shorter than 2d comes out negative: 3 inset by 2 gives -1.
QRectF inset(const QRectF &rect, qreal d) {
    return rect.adjusted(d, d, -d, -d);
}

BezelGeometry bezelGeometry(const QRectF &frame, bool enabled) {
    const qreal x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    if (enabled)
        return {inset(frame, 1), inset(frame, 1.5), inset(frame, 2.5), inset(frame, 2)};
    // The lines sit off centre: for a frame of 100 by 30 at the origin, the light one starts at
    // (3, 3) and ends at (99, 29).
    return {inset(frame, 2), QRectF(x + 3, y + 3, w - 4, h - 4),
            QRectF(x + 2.5, y + 2.5, w - 3.5, h - 3.5), inset(frame, 2)};
}

QGradientStops bezelGradient(bool enabled) {
    if (enabled) {
        // From the bottom up: 0.37 at 0 ... 0.70 at 1; here from the top.
        return {{0.0, white(0.70f)},    {0.02, white(0.62f)}, {0.5, white(0.50f)},
                {0.5001, white(0.47f)}, {0.88, white(0.40f)}, {1.0, white(0.37f)}};
    }
    return {{0.0, QColor::fromRgbF(0.53f, 0.76f, 0.99f)},
            {0.12, QColor::fromRgbF(0.53f, 0.76f, 0.99f)},
            {0.5, QColor::fromRgbF(0.53f, 0.76f, 0.99f)},
            {0.51, QColor::fromRgbF(0.43f, 0.67f, 0.90f)},
            {0.65, QColor::fromRgbF(0.47f, 0.72f, 0.92f)},
            {1.0, QColor::fromRgbF(0.57f, 0.81f, 0.98f)}};
}

ButtonContent buttonContent(const QRectF &frame, const QSizeF &imageSize, const QSizeF &titleSize,
                            ImagePosition position) {
    constexpr qreal kGap = 4;
    const bool hasImage = !imageSize.isEmpty();
    const bool hasTitle = !titleSize.isEmpty();
    // The gap counts only between two parts, so a lone image or title is centred exactly.
    const qreal gap = hasImage && hasTitle ? kGap : 0;
    const QPointF centre = frame.center();
    ButtonContent content;
    if (position == ImagePosition::Above) {
        // In a frame of 100 by 60, an image of 32 by 32 and a title of 40 by 16 need 52, so the
        // image starts at 4 and the title at 40. Content taller than the frame overhangs equally
        // above and below.
        const qreal height =
            (hasImage ? imageSize.height() : 0) + gap + (hasTitle ? titleSize.height() : 0);
        qreal top = centre.y() - height / 2;
        if (hasImage) {
            content.image = QRectF(centre.x() - imageSize.width() / 2, top, imageSize.width(),
                                   imageSize.height());
            top += imageSize.height() + gap;
        }
        if (hasTitle)
            content.title = QRectF(centre.x() - titleSize.width() / 2, top, titleSize.width(),
                                   titleSize.height());
    } else {
        const qreal width =
            (hasImage ? imageSize.width() : 0) + gap + (hasTitle ? titleSize.width() : 0);
        qreal left = centre.x() - width / 2;
        if (hasImage) {
            content.image = QRectF(left, centre.y() - imageSize.height() / 2, imageSize.width(),
                                   imageSize.height());
            left += imageSize.width() + gap;
        }
        if (hasTitle)
            content.title = QRectF(left, centre.y() - titleSize.height() / 2, titleSize.width(),
                                   titleSize.height());
    }
    return content;
}

// The parts overlap under the knob: with a knob at 40, 10 wide, on a bar of 100, dark covers 0 to
// 50 and light 41 to 100. After the clips both tints still lie over 43 to 48, around the knob line
// at 45.
SliderTints sliderTints(const QRectF &knob, const QSizeF &bar) {
    SliderTints tints;
    tints.dark = QRectF(0, 0, knob.x() + knob.width(), bar.height());
    tints.light = QRectF(knob.x() + 1, 0, bar.width() - (knob.x() + 1), bar.height());
    tints.darkClip = inset(tints.dark, 2);
    tints.lightClip = inset(tints.light, 2);
    return tints;
}

QRectF sliderKnobLine(const QRectF &knob) {
    return QRectF(knob.x() + knob.width() / 2, knob.y(), 1, knob.height());
}

std::optional<int> levelShareWidth(double minimum, double maximum, double value, int imageWidth) {
    if (imageWidth <= 0)
        return std::nullopt;
    // The difference is truncated, not each bound: 0.6 to 1.5 gives 0.9, hence 0 and no share. The
    // check below also keeps zero out of the division.
    const int32_t range = wholeNumber(maximum - minimum);
    if (range < 1)
        return std::nullopt;
    // 64 bits: the product of a 32-bit width and value cannot overflow.
    const int64_t width = int64_t(imageWidth) * wholeNumber(value) / range;
    if (width > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (width < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(width);
}

} // namespace tavrel
