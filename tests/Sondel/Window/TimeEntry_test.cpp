/*
 * Drives two time fields, a stepper and their shared formatter with synthetic Qt events and direct
 * calls, then checks texts, values and notices. The fixture hooks one recording delegate to both
 * fields and to the stepper, so a test acts first and reads the recorder's vectors afterwards.
 * Table-driven tests empty the vectors they check before each case, so that one case's notices do
 * not count in the next. Tests that depend on keyboard focus show and activate the panel first;
 * the others send events straight to the hidden widgets.
 */
#include "Sondel/Window/BNumberFormatter.h"
#include "Sondel/Window/TimeStepper.h"
#include "Sondel/Window/TimeTextField.h"

#include "tests/support/qt_application.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <vector>

namespace {

using namespace sondel;

// Records every notice and the focus the field had when it came.
struct RecordingDelegate : NSTextFieldFocusDelegate, StepperDelegate, NSTextFieldDelegate {
    void textFieldFocus(TimeTextField *field) override {
        fields.push_back(field);
        // Read during the call, because by the time a test looks at the field its focus may have
        // changed.
        focusedAtNotice.push_back(field->hasFocus());
    }
    void stepperUpdateData(TimeStepper *stepper) override {
        steppers.push_back(stepper);
        stepperValues.push_back(stepper->value());
    }
    // True means consumed: the field then leaves the key alone. The two delete commands are
    // recorded but refused, so the field carries them out itself.
    bool controlTextViewDoCommandBySelector(TimeTextField *, TextCommand command) override {
        commands.push_back(command);
        return command != TextCommand::DeleteBackward && command != TextCommand::DeleteForward;
    }
    std::vector<TimeTextField *> fields;
    std::vector<bool> focusedAtNotice;
    std::vector<TimeStepper *> steppers;
    std::vector<int> stepperValues;
    std::vector<TextCommand> commands;
};

class TimeEntry : public testing_support::WithApplication<QApplication> {
protected:
    TimeEntry() {
        mPanel.resize(200, 60);
        mField.setGeometry(10, 10, 40, 26);
        mSecond.setGeometry(60, 10, 40, 26);
        mStepper.setGeometry(110, 8, 22, 30);
        mStepper.setRange(0, 59);
        mStepper.setSingleStep(1);
        for (TimeTextField *field : {&mField, &mSecond}) {
            field->setValidator(&mFormatter);
            field->setTextFieldFocuseDelegate(&mDelegate);
        }
        mStepper.setDelegate(&mDelegate);
    }
    // The field set without a notice.
    void startAt(int value) {
        mField.setText(QString::number(value));
        // Cleared after setText, so that a notice caused by setting the start value would not be
        // counted either.
        mDelegate.fields.clear();
        mDelegate.focusedAtNotice.clear();
    }
    // hasFocus() holds only in the active window, so tests about focus must wait here before they
    // set or check it.
    void showActive() {
        mPanel.show();
        mPanel.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&mPanel));
    }

    // Members are destroyed in reverse order: the fields and the stepper go before the panel,
    // which therefore does not delete them as its children, and the delegate outlives everything
    // that points to it.
    RecordingDelegate mDelegate;
    QWidget mPanel;
    BNumberFormatter mFormatter{&mPanel};
    // Qt's default tab order follows construction, so Tab leads from mField to mSecond.
    TimeTextField mField{&mPanel};
    TimeTextField mSecond{&mPanel};
    TimeStepper mStepper{&mPanel};
};

// The fixture sets no range on the fields or the formatter, so 0 to 59 is what they start with.
// Setting 30 over 30 changes nothing and still has to notify.
TEST_F(TimeEntry, SetTimeIntClampsToTheFieldsRangeAndAlwaysNotifiesOnce) {
    struct Case {
        int value;
        const char *shown;
    } cases[] = {{75, "59"}, {-3, "0"}, {30, "30"}, {59, "59"}, {0, "0"}};
    for (const Case &c : cases) {
        startAt(30);
        mField.setTimeInt(c.value);
        EXPECT_EQ(mField.text(), QString::fromLatin1(c.shown)) << c.value;
        EXPECT_EQ(mDelegate.fields, std::vector<TimeTextField *>{&mField}) << c.value;
    }
}

TEST_F(TimeEntry, TheWheelStepsByItsDeltaTruncated) {
    struct Case {
        double notches; // vertical delta, positive away from the user
        // The sum is truncated, not the delta: 0.4 notches up from 10 give 9.6, shown as 9, while
        // 0.4 down give 10.4, shown as 10. Twenty notches up would give -10 and stop at 0.
        const char *shown;
    } cases[] = {{0.4, "9"}, {-0.4, "10"}, {-1.0, "11"}, {1.0, "9"}, {3.0, "7"}, {20.0, "0"}};
    for (const Case &c : cases) {
        startAt(10);
        // Qt counts 120 units of angle delta to a wheel notch, so 0.4 becomes 48. The pixel delta
        // stays empty.
        QWheelEvent wheel(QPointF(5, 5), mField.mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, int(c.notches * 120)), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&mField, &wheel);
        EXPECT_EQ(mField.text(), QString::fromLatin1(c.shown)) << c.notches;
        EXPECT_EQ(mDelegate.fields.size(), 1u) << c.notches;
        EXPECT_TRUE(wheel.isAccepted()) << "the wheel does not scroll what lies around the field";
    }
}

// The notice depends on the key, not on a change: Up at 59 and Left at 10 leave the text as it was
// and notify, the letter A does not.
TEST_F(TimeEntry, TheReleasedArrowKeysStepWithinTheRangeAndNotify) {
    struct Case {
        int from;
        Qt::Key key;
        const char *shown;
        bool notified;
    } cases[] = {
        {59, Qt::Key_Up, "59", true},  {0, Qt::Key_Down, "0", true},   {10, Qt::Key_Up, "11", true},
        {10, Qt::Key_Down, "9", true}, {10, Qt::Key_Left, "10", true}, {10, Qt::Key_A, "10", false},
    };
    for (const Case &c : cases) {
        startAt(c.from);
        QTest::keyRelease(&mField, c.key);
        EXPECT_EQ(mField.text(), QString::fromLatin1(c.shown)) << c.from << " key " << c.key;
        EXPECT_EQ(mDelegate.fields.size(), c.notified ? 1u : 0u) << c.from << " key " << c.key;
    }
    // A key held down steps once, when it is let go.
    startAt(10);
    // The last argument marks the release as auto-repeat, as Qt reports it while the key is still
    // down.
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&mField, &repeat);
    EXPECT_EQ(mField.text(), QStringLiteral("10"));
    EXPECT_TRUE(mDelegate.fields.empty());
}

TEST_F(TimeEntry, AClickNotifiesOnceTheFieldHasTheFocus) {
    showActive();
    startAt(12);
    QTest::mouseClick(&mField, Qt::LeftButton, {}, QPoint(20, 13));
    // Also guards the index below: the vectors grow together, so one notice means one focus entry.
    ASSERT_EQ(mDelegate.fields, std::vector<TimeTextField *>{&mField});
    EXPECT_TRUE(mDelegate.focusedAtNotice[0]);
}

TEST_F(TimeEntry, TheFormatterAcceptsOnlyAWholeNumberInItsRange) {
    struct Case {
        const char *text;
        bool accepted;
    } cases[] = {
        {"7", true},    {" 7", true},       {"+7", true},
        {"0", true},    {"59", true},       {"007", true},
        {"\t7", true},  {"60", false},      {"7a", false},
        {"-1", false},  {"\u22121", false}, {"", false},
        {" ", false},   {"+", false},       {"7 ", false},
        {"- 7", false}, {"3.5", false},     {"99999999999999999999", false},
        {"-0", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mFormatter.isPartialStringValid(QString::fromUtf8(c.text)), c.accepted)
            << "\"" << c.text << "\"";
    BNumberFormatter hours;
    // Takes both ends of the range, lower first; the upper end itself is accepted.
    hours.setRangeMin(5, 10);
    EXPECT_FALSE(hours.isPartialStringValid("4"));
    EXPECT_TRUE(hours.isPartialStringValid("10"));
    EXPECT_FALSE(hours.isPartialStringValid("11"));
}

TEST_F(TimeEntry, TypingCannotLeaveTheRangeNorEmptyAField) {
    showActive();
    mField.setFocus();
    mField.setText("5");
    mField.setCursorPosition(1);
    // The 7 makes 57; the 3 would make 573 and is refused.
    QTest::keyClicks(&mField, "73");
    EXPECT_EQ(mField.text(), QStringLiteral("57"));
    QTest::keyClick(&mField, Qt::Key_Backspace);
    // The second Backspace would empty the field, so the 5 stays.
    QTest::keyClick(&mField, Qt::Key_Backspace);
    EXPECT_EQ(mField.text(), QStringLiteral("5"));
    EXPECT_TRUE(mDelegate.fields.empty()) << "typing tells nobody";
    // The same formatter serves the other field.
    mSecond.setFocus();
    mSecond.setText("1");
    mSecond.setCursorPosition(1);
    // The 9 makes 19, the x is refused.
    QTest::keyClicks(&mSecond, "9x");
    EXPECT_EQ(mSecond.text(), QStringLiteral("19"));
}

TEST_F(TimeEntry, TheCommandDelegateConsumesTheKeysItTakes) {
    showActive();
    mField.setFocus();
    mField.setText("42");
    mField.setCursorPosition(2);
    mField.setDelegate(&mDelegate);

    // Tab would move the focus to the next field: consumed, it stays.
    QTest::keyClick(&mField, Qt::Key_Tab);
    EXPECT_TRUE(mField.hasFocus());
    QTest::keyClick(&mField, Qt::Key_Return);
    // Only the press is sent, since a field steps on the release; 42 has to stand until Backspace
    // turns it into 4.
    QTest::keyPress(&mField, Qt::Key_Up);
    // Backspace is left to the field.
    QTest::keyClick(&mField, Qt::Key_Backspace);
    EXPECT_EQ(mField.text(), QStringLiteral("4"));
    EXPECT_EQ(mDelegate.commands,
              (std::vector<TextCommand>{TextCommand::InsertTab, TextCommand::InsertNewline,
                                        TextCommand::MoveUp, TextCommand::DeleteBackward}));
    // Without the delegate Tab moves on.
    mField.setDelegate(nullptr);
    QTest::keyClick(&mField, Qt::Key_Tab);
    EXPECT_TRUE(mSecond.hasFocus());
}

// The value is checked between press and release, when it has already changed but no notice has
// come. At an end without wrapping the value stays, and the notice still comes with it.
TEST_F(TimeEntry, TheStepperStepsOnThePressAndTellsItsDelegateAfterTheClick) {
    struct Case {
        int from;
        bool up;
        bool wraps;
        int to;
    } cases[] = {{30, true, true, 31}, {30, false, true, 29}, {59, true, true, 0},
                 {0, false, true, 59}, {59, true, false, 59}, {0, false, false, 0}};
    for (const Case &c : cases) {
        mStepper.setValueWraps(c.wraps);
        mStepper.setValue(c.from);
        mDelegate.steppers.clear();
        mDelegate.stepperValues.clear();
        // The stepper is 30 high: y = 4 lies in the upper half, y = 26 in the lower.
        const QPoint arrow(11, c.up ? 4 : 26);
        QTest::mousePress(&mStepper, Qt::LeftButton, {}, arrow);
        EXPECT_EQ(mStepper.value(), c.to) << c.from << (c.up ? " up" : " down");
        EXPECT_TRUE(mDelegate.steppers.empty());
        QTest::mouseRelease(&mStepper, Qt::LeftButton, {}, arrow);
        EXPECT_EQ(mDelegate.stepperValues, std::vector<int>{c.to});
    }
    // A fresh stepper is needed, as the last case left the fixture's with wrapping off.
    EXPECT_TRUE(TimeStepper().valueWraps()) << "wraps by default, as the platform's stepper";
}

TEST_F(TimeEntry, ClickingTheStepperLeavesTheFocusInTheField) {
    showActive();
    mField.setFocus();
    ASSERT_TRUE(mField.hasFocus());
    QTest::mouseClick(&mStepper, Qt::LeftButton, {}, QPoint(11, 4));
    EXPECT_TRUE(mField.hasFocus());
    // Shows that the click did reach the stepper, without which the focus check would prove
    // nothing.
    EXPECT_EQ(mDelegate.steppers.size(), 1u);
}

} // namespace
