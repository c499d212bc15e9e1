#pragma once

// One of the recording time limit's fields (hours, minutes, seconds): a
// text field holding a whole number from 0 to 59. setTimeInt() clamps into
// that range and always tells the focus delegate, also when the value did
// not change; the scroll wheel and the released up and down arrows step
// the value through it, and a click tells the delegate after the field has
// taken the focus. Typing tells nobody: the field's number formatter
// (BNumberFormatter) keeps typed text to whole numbers in range.
//
// Qt's line edit has no delegate for editing commands; the command delegate
// is asked first about the keys that make them (Return, Tab, the up and
// down arrows, Delete and Backspace) and can consume them.
//
// Main thread (a widget). The delegates are not owned and must outlive the
// field (or be cleared); with none set the field works alone.

#include <QLineEdit>

#include <cstdint>

namespace sondel {

class TimeTextField;

// Told when a time field is clicked or its value is set.
class NSTextFieldFocusDelegate {
public:
    virtual void textFieldFocus(TimeTextField *field) = 0;

protected:
    ~NSTextFieldFocusDelegate() = default;
};

enum class TextCommand {
    InsertNewline,  // Return, Enter
    InsertTab,      // Tab
    InsertBacktab,  // Shift-Tab
    MoveUp,         // up arrow
    MoveDown,       // down arrow
    DeleteForward,  // Delete
    DeleteBackward, // Backspace
};

// Asked before the field performs an editing command; true consumes it
// (the field does nothing with the key), false leaves it to the field.
class NSTextFieldDelegate {
public:
    virtual bool controlTextViewDoCommandBySelector(TimeTextField *field, TextCommand command) = 0;

protected:
    ~NSTextFieldDelegate() = default;
};

class TimeTextField : public QLineEdit {
public:
    static constexpr int32_t kMinimum = 0;
    static constexpr int32_t kMaximum = 59;

    explicit TimeTextField(QWidget *parent = nullptr);

    void setTextFieldFocuseDelegate(NSTextFieldFocusDelegate *delegate) {
        mFocusDelegate = delegate;
    }
    void setDelegate(NSTextFieldDelegate *delegate) { mDelegate = delegate; }

    // The value clamped to 0 ... 59 becomes the field's text; then the focus
    // delegate is told.
    void setTimeInt(int32_t value);
    // The wheel's step: setTimeInt(trunc(value - deltaY)), deltaY in wheel
    // notches (positive away from the user), fractions for fine wheels.
    void scrollWheel(double deltaY);

    // The field's text read as a number (0 when it holds none).
    int32_t intValue() const;
    float floatValue() const;

protected:
    bool event(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    NSTextFieldFocusDelegate *mFocusDelegate = nullptr;
    NSTextFieldDelegate *mDelegate = nullptr;
};

} // namespace sondel
