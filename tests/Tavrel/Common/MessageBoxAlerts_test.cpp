/*
 * Runs real message boxes against a scripted ModalDriver and checks their answers, texts, buttons,
 * placement and early dismissal. The calls that show an alert block until it ends, so a test gives
 * the driver its steps first and looks at what it saw afterwards.
 */
#include "Tavrel/Common/MessageBoxAlerts.h"

#include "Tavrel/Common/Placement.h"
#include "tests/support/ui/modal_driver.h"
#include "widget_test_app.h"

#include <QTimer>

namespace {

using testing_support::ModalDriver;
using ui::AlertAnswer;

class Alerts : public WidgetTest {
protected:
    Alerts() { mMain.setGeometry(100, 100, 800, 600); }
    QWidget mMain;
    ui::MessageBoxAlerts mAlerts{&mMain};
};

// This test program's text table has "OK" as "Okay" and "Cancel" as
// "Not now".
TEST_F(Alerts, AnswerOneForOKAndZeroForCancel) {
    // Closing without a button counts as Cancel (0) for a question but as OK (1) for a plain
    // message, which has no other button.
    struct Case {
        const char *what;
        bool yesNo;
        std::function<void(ModalDriver &)> step;
        int expected;
        QStringList buttons;
    } cases[] = {
        {"question, OK", true, [](ModalDriver &d) { d.press("Okay"); }, 1, {"Okay", "Not now"}},
        {"question, Cancel",
         true,
         [](ModalDriver &d) { d.press("Not now"); },
         0,
         {"Okay", "Not now"}},
        {"question closed", true, [](ModalDriver &d) { d.close(); }, 0, {"Okay", "Not now"}},
        {"message, OK", false, [](ModalDriver &d) { d.press("Okay"); }, 1, {"Okay"}},
        {"message closed", false, [](ModalDriver &d) { d.close(); }, 1, {"Okay"}},
    };
    for (const Case &c : cases) {
        ModalDriver driver;
        c.step(driver);
        EXPECT_EQ(mAlerts.ShowAlertMessage("Stop the recording?", c.yesNo), c.expected) << c.what;
        ASSERT_EQ(driver.seen().size(), 1u) << c.what;
        EXPECT_EQ(driver.seen()[0].text, "Stop the recording?") << c.what;
        EXPECT_EQ(driver.seen()[0].buttons, c.buttons) << c.what;
        EXPECT_EQ(mAlerts.openAlertCount(), 0);
    }
}

TEST_F(Alerts, AreCentredOnTheMainWindowEvenWhenLarger) {
    for (QRect main : {QRect(100, 100, 800, 600), QRect(300, 200, 60, 40)}) {
        mMain.setGeometry(main);
        ModalDriver driver;
        driver.press("Okay");
        mAlerts.ask("The disk is full.", false);
        ASSERT_EQ(driver.seen().size(), 1u);
        const QRect alert = driver.seen()[0].geometry;
        EXPECT_EQ(alert.topLeft(), ui::centredOrigin(main, alert.size()));
        // The 60 x 40 window is smaller than the alert, so the centring offset is negative and the
        // alert starts to the left of and above it.
        if (main.width() < alert.width()) {
            EXPECT_LT(alert.x(), main.x());
            EXPECT_LT(alert.y(), main.y());
        }
    }
}

// A recording reaching its time limit while the stop question is open closes
// the question; the asking code learns it was not the user's answer.
TEST_F(Alerts, AnOpenQuestionCanBeDismissedFromATimer) {
    ModalDriver driver;
    driver.whileOpen([&](QWidget *) {
        // The timer fires inside the alert's own event loop while ask() below is still blocked.
        // The 1 given here comes back as answer.result, with dismissed set to tell it from a
        // pressed OK.
        QTimer::singleShot(20, [&] { EXPECT_TRUE(mAlerts.dismissOpenAlert(1)); });
    });
    const AlertAnswer answer = mAlerts.ask("Stop the recording?", true);
    EXPECT_EQ(answer.result, 1);
    EXPECT_TRUE(answer.dismissed);
    EXPECT_FALSE(mAlerts.dismissOpenAlert(0)) << "nothing open any more";

    driver.press("Not now");
    const AlertAnswer answered = mAlerts.ask("Stop the recording?", true);
    EXPECT_EQ(answered.result, 0);
    EXPECT_FALSE(answered.dismissed);
}

TEST_F(Alerts, AnAlertAskedWhileAQuestionIsOpenOpensAboveIt) {
    ModalDriver driver;
    int inner = -1;
    driver.whileOpen([&](QWidget *) {
        // Two modal loops nest here: ShowAlertMessage blocks inside this callback until its Okay
        // is pressed, and then the question, the one alert still open, is dismissed with 0.
        QTimer::singleShot(0, [&] {
            EXPECT_EQ(mAlerts.openAlertCount(), 1);
            inner = mAlerts.ShowAlertMessage("The disk is full.", false);
            mAlerts.dismissOpenAlert(0);
        });
    });
    // Steps go to alerts in the order they open: whileOpen took the question, so this press is for
    // the message above it.
    driver.press("Okay");
    const AlertAnswer outer = mAlerts.ask("Stop the recording?", true);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(outer.result, 0);
    EXPECT_TRUE(outer.dismissed);
    ASSERT_EQ(driver.seen().size(), 2u);
    EXPECT_EQ(driver.seen()[1].text, "The disk is full.");
}

} // namespace
