#pragma once

// The stepper beside the time fields: an up and a down arrow over a whole
// number in a range. A press on the upper half steps the value up by the
// increment (singleStep), on the lower half down; past either end it wraps
// to the other end (valueWraps, on by default) or stops there. When the
// button is released the delegate is told, after every click.
//
// The stepper never takes the keyboard focus, so a time field being edited
// keeps it while the stepper is clicked; the wheel and the keys pass it by.
//
// Main thread (a widget). The delegate is not owned and must outlive the
// stepper (or be cleared); with none set the stepper works alone.

#include <QAbstractSlider>

namespace sondel {

class TimeStepper;

// Told after every click of the stepper.
class StepperDelegate {
public:
    virtual void stepperUpdateData(TimeStepper *stepper) = 0;

protected:
    ~StepperDelegate() = default;
};

class TimeStepper : public QAbstractSlider {
public:
    explicit TimeStepper(QWidget *parent = nullptr);

    void setDelegate(StepperDelegate *delegate) { mDelegate = delegate; }

    void setValueWraps(bool wraps) { mValueWraps = wraps; }
    bool valueWraps() const { return mValueWraps; }

    // One step up or down, as a click on that arrow does (without telling
    // the delegate).
    void stepBy(int direction);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    enum class Arrow { None, Up, Down };

    StepperDelegate *mDelegate = nullptr;
    bool mValueWraps = true;
    Arrow mPressed = Arrow::None;
};

} // namespace sondel
