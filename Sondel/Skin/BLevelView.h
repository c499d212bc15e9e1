#pragma once

// A level meter: one image whose left half shows the meter unlit and whose
// right half shows it lit. The unlit half is the skin; over it the lit half
// rises from the bottom by the level's share of the range. The level is not
// clamped: below the minimum no bar, above the maximum the whole lit image.
//
// Main thread (a widget).

#include "Sondel/Skin/BSimpleSkinView.h"

namespace sondel {

class BLevelView : public BSimpleSkinView {
public:
    explicit BLevelView(QWidget *parent = nullptr);

    // An image W x H: the view becomes trunc(W / 2) x H (keeping its top
    // left corner), the skin the left half and the lit bar the right half.
    // An image that cannot be loaded counts as 0 x 0. The draw type is left
    // as it is.
    void setLevelImagePath(const QString &path);
    // Callers set a range with maximum above minimum before the first
    // level. Asks for no redraw.
    void setRangeMin(float minimum, float maximum);
    // Asks for a redraw.
    void setLevel(float level);

    const QImage &levelImage() const { return mLevelImage; }
    float minLevel() const { return mMinLevel; }
    float maxLevel() const { return mMaxLevel; }
    float levelValue() const { return mLevelValue; }

protected:
    void drawContent(QPainter &painter) override;

private:
    QImage mLevelImage;
    float mMinLevel = 0;
    float mMaxLevel = 0;
    float mLevelValue = 0;
};

} // namespace sondel
