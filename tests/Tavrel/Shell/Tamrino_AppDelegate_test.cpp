// Tavrel's shell on recording pages, under X: the window with its frame on
// page 0, the close question, and the ways out (OK to the question, Quit in
// the menu, SIGTERM), each of which tears the wizard down once and ends
// the event loop with status 0.

#include "Tavrel/Shell/Tamrino_AppDelegate.h"

#include "Platform/app/program_info.h"
#include "Tavrel/Wizard/BaseView.h"
#include "tests/support/program_log.h"
#include "tests/support/qt_application.h"
#include "tests/support/recording_workspace.h"
#include "tests/support/screens.h"
#include "tests/support/ui/modal_driver.h"
#include "tests/support/wizard_fakes.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace {

using testing_support::RecordingPage;
using Events = std::vector<std::string>;

// A page widget over a recording page.
class RecordingPageView : public tavrel::BaseView {
public:
    RecordingPageView(int32_t id, Events &events) : BaseView(page), page(id, events) {}
    RecordingPage page;
};

// Each test calls launch() itself, so the global program info and workspace are in place before
// the delegate exists, and a test can set up its own log capture before launching.
class Shell : public testing_support::WithApplication<QApplication> {
protected:
    Shell() {
        platform::setProgramInfo({"Tavrel", "2.0", "", ""});
        platform::setWorkspace(&workspace);
    }
    // The delegate goes first, so whatever its destruction still does runs with the workspace and
    // the program info set. Clearing the workspace pointer afterwards keeps the global from
    // pointing at a member of a finished test.
    ~Shell() override {
        delegate.reset();
        platform::setWorkspace(nullptr);
        platform::setProgramInfo({});
    }

    // The page factory captures this and hands out references to events, so the delegate must not
    // outlive the fixture. Pending events are processed before returning, which lets the tests
    // look at a window that has been shown.
    void launch() {
        delegate = std::make_unique<tavrel::Tamrino_AppDelegate>(
            [this](int32_t id) { return new RecordingPageView(id, events); });
        delegate->applicationDidFinishLaunching();
        QApplication::processEvents();
    }
    // Runs the event loop with `action` as its first step; its status.
    int runWith(std::function<void()> action) {
        // The zero timer fires only once exec() is running. A quit asked for before that would
        // have no loop to end, and exec() would then wait on.
        QTimer::singleShot(0, std::move(action));
        return QApplication::exec();
    }
    // The closing log line stands for one teardown, so the count tells how often it ran. Lines are
    // counted from the construction of the fixture onwards.
    long endLines() const {
        const auto lines = log.messages();
        return std::count(lines.begin(), lines.end(), "$$======  End KTW  ========");
    }
    QWidget *child(const char *name) {
        return delegate->window().findChild<QWidget *>(QString::fromLatin1(name));
    }

    testing_support::ProgramLogCapture log;
    testing_support::RecordingWorkspace workspace;
    Events events;
    std::unique_ptr<tavrel::Tamrino_AppDelegate> delegate;
};

TEST_F(Shell, StartsOnPage0WithItsHeaderInItsWindow) {
    SKIP_UNDER_THREAD_SANITIZER();
    launch();
    // Activated when the frame was built, and again at the end of launching.
    EXPECT_EQ(events, (Events{"0:kill", "0:set", "0:kill", "0:set"}));
    // The cast is unchecked and findChild gives null for an unknown name, so the assertion has to
    // come before title is used.
    auto *title = static_cast<QLabel *>(child("mTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Step 1. Choose your video source");
    ASSERT_NE(child("mStep1View"), nullptr);
    EXPECT_TRUE(child("mStep1View")->isVisible());
    EXPECT_FALSE(child("mStep2View")->isVisible());
    for (const char *name :
         {"mNextBtn", "mGobackBtn", "mStepIndicator1", "mStepIndicator6", "mSubView"})
        EXPECT_NE(child(name), nullptr) << name;
    EXPECT_FALSE(child("mGobackBtn")->isEnabled());
    EXPECT_TRUE(delegate->window().isVisible());
    EXPECT_EQ(delegate->window().windowTitle(), "ZAVRIK® Palindor");

    QStringList items;
    // Each entry of the menu bar must carry a submenu, since menu() is followed without a check.
    // Separators have no text to compare and are left out.
    for (QAction *menu : delegate->menuBar()->actions())
        for (QAction *item : menu->menu()->actions())
            if (!item->isSeparator())
                items << item->text();
    EXPECT_EQ(items, (QStringList{"About ZAVRIK® Palindor", "Quit ZAVRIK® Palindor",
                                  "ZAVRIK® Palindor Help"}));

    EXPECT_EQ(delegate->quitAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    // The result of save() is not looked at: the picture is there to be viewed, and a failed write
    // does not fail the test.
    delegate->window().grab().save(
        QString::fromStdString(testing_support::screenshotPath("tavrel_frame_page0").string()));
}

TEST_F(Shell, CloseAnsweredCancelKeepsThePageAndOKTearsDownOnce) {
    SKIP_UNDER_THREAD_SANITIZER();
    launch();
    events.clear();
    testing_support::ModalDriver driver;
    // The answer has to be set beforehand, because close() returns only after the modal question
    // has been answered. Its false result means the window refused to close.
    driver.press("Cancel");
    EXPECT_FALSE(delegate->window().close());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(delegate->window().isVisible());
    EXPECT_TRUE(child("mStep1View")->isVisible());
    EXPECT_EQ(endLines(), 0);
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].text, "Do you want to quit Tavrel?");
    EXPECT_EQ(driver.seen()[0].buttons, (QStringList{"OK", "Cancel"}));

    driver.press("OK");
    // The closing happens inside the event loop this time, so that the loop's end and its status
    // can be seen.
    const int status = runWith([&] { delegate->window().close(); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(events, (Events{"0:kill"}));
    EXPECT_EQ(endLines(), 1);
    // Termination and the delegate's destruction are two further ways into the teardown. The count
    // must stay at 1 after both.
    delegate->applicationWillTerminate();
    delegate.reset();
    EXPECT_EQ(endLines(), 1);
}

TEST_F(Shell, QuitAndTerminationSignalsTearDownOnceWithoutAQuestion) {
    SKIP_UNDER_THREAD_SANITIZER();
    // Both signals are raised in the test process itself. The launched delegate must be catching
    // them, as their default action would end the whole test run.
    struct Case {
        const char *way;
        std::function<void(tavrel::Tamrino_AppDelegate &)> take;
    } cases[] = {
        {"menu Quit", [](tavrel::Tamrino_AppDelegate &d) { d.quitAction()->trigger(); }},
        {"SIGTERM", [](tavrel::Tamrino_AppDelegate &) { raise(SIGTERM); }},
        {"SIGHUP", [](tavrel::Tamrino_AppDelegate &) { raise(SIGHUP); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.way);
        // A capture for each round keeps the expected count at 1. The fixture's own log would add
        // up the closing lines of all three rounds.
        testing_support::ProgramLogCapture caseLog;
        events.clear();
        launch();
        // The wizard stands on a page whose leaving finishes a recording.
        delegate->frame().logic().activeView(tavrel::kPageRecordTQ500);
        // This drops the events of launching and of the switch to page 6, so the one kill left to
        // expect comes from the way out.
        events.clear();
        testing_support::ModalDriver driver; // any question fails the test
        const int status = runWith([&] { c.take(*delegate); });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(events, (Events{"6:kill"}));
        EXPECT_TRUE(driver.seen().empty());
        delegate->applicationWillTerminate();
        delegate.reset();
        const auto lines = caseLog.messages();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "$$======  End KTW  ========"), 1);
        EXPECT_EQ(events, (Events{"6:kill"}));
    }
}

TEST_F(Shell, TheMenuOpensTheAboutBoxAndTheHelpPages) {
    SKIP_UNDER_THREAD_SANITIZER();
    launch();
    testing_support::ModalDriver driver;
    // The driver is told to close the box before the action is triggered, since the modal box
    // holds up trigger() until it is gone.
    driver.close();
    delegate->menuBar()->findChild<QAction *>("menuAbout")->trigger();
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].objectName, "AboutWindow");

    delegate->menuBar()->findChild<QAction *>("menuHelp")->trigger();
    ASSERT_EQ(workspace.requests.size(), 1u);
    EXPECT_EQ(
        workspace.requests[0].target.rfind("https://support.zavrik.example/palindor/ug.php?pd=", 0),
        0u);
}

} // namespace
