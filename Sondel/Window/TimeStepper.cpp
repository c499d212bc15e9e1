/*
 * Implements a two-arrow stepper on QAbstractSlider. A left press picks the arrow from the
 * pointer's half and steps the value at once; the release clears the pressed look and then tells
 * the delegate, which reads the new value.
 */
#include "Sondel/Window/TimeStepper.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

namespace sondel {

// Refusing focus lets a click leave the edited field focused.
TimeStepper::TimeStepper(QWidget *parent) : QAbstractSlider(parent) {
    setFocusPolicy(Qt::NoFocus);
    setOrientation(Qt::Vertical);
}

// Limits are tested before stepping: over 0 to 59 by 1, going up from 59 gives 0 when wrapping,
// else 59. A direction of 0 changes nothing.
void TimeStepper::stepBy(int direction) {
    const int step = singleStep();
    const int current = value();
    int next = current;
    if (direction > 0)
        next = current > maximum() - step ? (mValueWraps ? minimum() : maximum()) : current + step;
    else if (direction < 0)
        next = current < minimum() + step ? (mValueWraps ? maximum() : minimum()) : current - step;
    setValue(next);
}

QSize TimeStepper::sizeHint() const {
    return QSize(19, 27);
}

void TimeStepper::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // An odd pixel goes to the lower arrow; mousePressEvent splits at the same height.
    const int half = height() / 2;
    const struct {
        QRect rect;
        Arrow arrow;
        QStyle::PrimitiveElement glyph;
    } arrows[] = {
        {QRect(0, 0, width(), half), Arrow::Up, QStyle::PE_IndicatorArrowUp},
        {QRect(0, half, width(), height() - half), Arrow::Down, QStyle::PE_IndicatorArrowDown}};
    for (const auto &a : arrows) {
        QStyleOption option;
        option.initFrom(this);
        option.rect = a.rect;
        option.state |= mPressed == a.arrow ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, this);
        option.rect = a.rect.adjusted(3, 2, -3, -2);
        style()->drawPrimitive(a.glyph, &option, &painter, this);
    }
}

void TimeStepper::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    mPressed = event->position().y() < height() / 2 ? Arrow::Up : Arrow::Down;
    stepBy(mPressed == Arrow::Up ? 1 : -1);
    update();
    event->accept();
}

void TimeStepper::mouseReleaseEvent(QMouseEvent *event) {
    if (mPressed == Arrow::None) {
        event->ignore();
        return;
    }
    mPressed = Arrow::None;
    update();
    event->accept();
    if (mDelegate)
        mDelegate->stepperUpdateData(this);
}

// The base class would change the value here without telling the delegate.
void TimeStepper::wheelEvent(QWheelEvent *event) {
    event->ignore();
}

void TimeStepper::keyPressEvent(QKeyEvent *event) {
    event->ignore();
}

} // namespace sondel
