#pragma once

// Tavrel's horizontal slider: the platform's groove with its bar split in
// two tints at the knob (35 % black up to the knob, 35 % white after it),
// and the knob drawn as a one-point white line at its centre instead of
// the platform's handle. The whole slider is redrawn on every change.
//
// Main thread (a widget).

#include <QRectF>
#include <QSlider>

namespace tavrel {

class BSlider : public QSlider {
public:
    explicit BSlider(QWidget *parent = nullptr);

    // The knob of the latest drawing (all zero before the first).
    QRectF knobRect() const { return mKnobRect; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF mKnobRect;
};

} // namespace tavrel
