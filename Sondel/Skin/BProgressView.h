#pragma once

// A progress bar: one image whose upper half shows the bar empty and whose
// lower half shows it filled. The empty half is the skin; over it the
// filled half grows from the left by the value's share of the range. The
// value is not clamped: below the minimum no bar, above the maximum the
// whole filled image.
//
// Main thread (a widget).

#include "Sondel/Skin/BSimpleSkinView.h"

namespace sondel {

class BProgressView : public BSimpleSkinView {
public:
    explicit BProgressView(QWidget *parent = nullptr);

    // An image W x H: the view becomes W x trunc(H / 2) (keeping its top
    // left corner), the skin the upper half and the filled bar the lower
    // half. An image that cannot be loaded counts as 0 x 0.
    void setProgressImagePath(const QString &path);
    // Callers set a range with maximum above minimum before the first
    // value. Asks for no redraw.
    void setRangeMin(float minimum, float maximum);
    // Asks for a redraw.
    void setValue(float value);

    const QImage &progressImage() const { return mProgressImage; }
    float minValue() const { return mMinValue; }
    float maxValue() const { return mMaxValue; }
    float currentValue() const { return mCurrentValue; }

protected:
    void drawContent(QPainter &painter) override;

private:
    QImage mProgressImage;
    float mMinValue = 0;
    float mMaxValue = 0;
    float mCurrentValue = 0;
};

} // namespace sondel
