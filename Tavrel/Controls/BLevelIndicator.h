#pragma once

// Tavrel's level indicator (the audio meters and the recording progress
// bar): it shows the left share of its image, (image width x value) /
// (maximum - minimum) wide, at the image's own size from the control's top
// left corner (levelShareWidth). Without an image, or with a range below
// 1, it shows nothing. Every change redraws the whole control.
//
// Main thread (a widget).

#include <QImage>
#include <QWidget>

#include <optional>

namespace tavrel {

class BLevelIndicator : public QWidget {
public:
    explicit BLevelIndicator(QWidget *parent = nullptr);

    // The image from the file, when it loads; otherwise the image stays.
    void setImage(const QString &imageFile);
    const QImage &image() const { return mImage; }

    void setMinValue(double minimum);
    void setMaxValue(double maximum);
    void setDoubleValue(double value);
    void setIntValue(int value) { setDoubleValue(value); }
    double minValue() const { return mMinimum; }
    double maxValue() const { return mMaximum; }
    double doubleValue() const { return mValue; }

    // The share's width as drawn now; nullopt when nothing is drawn.
    std::optional<int> shareWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage mImage;
    double mMinimum = 0;
    double mMaximum = 1;
    double mValue = 0;
};

} // namespace tavrel
