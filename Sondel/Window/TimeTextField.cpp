/*
 * Keeps a whole number from 0 to 59 as the text of a Qt line edit, with no separate copy, so
 * reading the value means parsing the text. The wheel and the released arrow keys read that text,
 * work out a new number and pass it to setTimeInt(), which writes it back and calls the focus
 * delegate. Key presses take another path: event() offers the editing keys to the command delegate
 * before the line edit sees them.
 */
#include "Sondel/Window/TimeTextField.h"

#include <QKeyEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <optional>

namespace sondel {

namespace {

// Qt's wheel reports eighths of a degree, 120 to a notch.
constexpr double kAngleUnitsPerNotch = 120.0;

std::optional<TextCommand> commandOfKey(const QKeyEvent &event) {
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return TextCommand::InsertNewline;
    case Qt::Key_Tab:
        return TextCommand::InsertTab;
    case Qt::Key_Backtab:
        return TextCommand::InsertBacktab;
    case Qt::Key_Up:
        return TextCommand::MoveUp;
    case Qt::Key_Down:
        return TextCommand::MoveDown;
    case Qt::Key_Delete:
        return TextCommand::DeleteForward;
    case Qt::Key_Backspace:
        return TextCommand::DeleteBackward;
    default:
        return std::nullopt;
    }
}

bool isArrowKey(int key) {
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}

} // namespace

TimeTextField::TimeTextField(QWidget *parent) : QLineEdit(parent) {}

void TimeTextField::setTimeInt(int32_t value) {
    setText(QString::number(std::clamp(value, kMinimum, kMaximum)));
    if (mFocusDelegate)
        mFocusDelegate->textFieldFocus(this);
}

void TimeTextField::scrollWheel(double deltaY) {
    // Rolling towards the user counts up: from 10, a deltaY of -1 gives 11 and a deltaY of 1 gives
    // 9.
    const double stepped = std::trunc(floatValue() - deltaY);
    // Far outside the field's range every value clamps alike.
    setTimeInt(static_cast<int32_t>(std::clamp(stepped, -1000.0, 1000.0)));
}

int32_t TimeTextField::intValue() const {
    return text().trimmed().toInt();
}

float TimeTextField::floatValue() const {
    return text().trimmed().toFloat();
}

bool TimeTextField::event(QEvent *event) {
    // Tab reaches event() before keyPressEvent() (Qt moves the focus
    // there), so the commands are asked about here.
    if (event->type() == QEvent::KeyPress && mDelegate) {
        const std::optional<TextCommand> command = commandOfKey(*static_cast<QKeyEvent *>(event));
        // Consuming a press does not stop the release event, so an up arrow taken here still steps
        // the value in keyReleaseEvent().
        if (command && mDelegate->controlTextViewDoCommandBySelector(this, *command)) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void TimeTextField::wheelEvent(QWheelEvent *event) {
    scrollWheel(event->angleDelta().y() / kAngleUnitsPerNotch);
    event->accept();
}

void TimeTextField::keyReleaseEvent(QKeyEvent *event) {
    QLineEdit::keyReleaseEvent(event);
    // One step per release of the key, not per repeat while it is held.
    if (event->isAutoRepeat())
        return;
    // A character typed on the keypad steps by 0 yet still goes through setTimeInt(), so a text of
    // 75 becomes 59.
    const bool keypad =
        event->modifiers().testFlag(Qt::KeypadModifier) && event->text().size() == 1;
    if (!isArrowKey(event->key()) && !keypad)
        return;
    const int step = event->key() == Qt::Key_Up ? 1 : event->key() == Qt::Key_Down ? -1 : 0;
    const int64_t value = int64_t(intValue()) + step;
    // At 59 the up arrow gives 60, which setTimeInt() brings back to 59.
    setTimeInt(static_cast<int32_t>(std::clamp<int64_t>(value, kMinimum - 1, kMaximum + 1)));
}

void TimeTextField::mousePressEvent(QMouseEvent *event) {
    QLineEdit::mousePressEvent(event);
    if (mFocusDelegate)
        mFocusDelegate->textFieldFocus(this);
}

} // namespace sondel
