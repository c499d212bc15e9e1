#pragma once

// Tavrel's application delegate: the main window with its title bar, menu
// and wizard frame; the assertions that keep the machine awake while
// Tavrel runs; the close question; and the ways out, each of which runs the
// frame's teardown once (so a recording in progress is stopped and its
// file finished by its page):
// - closing the window asks "MSG_EXIT"; Cancel changes nothing, OK tears
//   the wizard down and the window closes (the program ends with it);
// - Quit in the menu, SIGTERM or SIGHUP (TerminationSignals) and the end
//   of the desktop session tear the wizard down without a question, and
//   the event loop ends with status 0 (there is nothing else to save);
// - the pages' Finish buttons end the process through the frame's Exit.
//
// Main thread. The delegate outlives the event loop run.

#include "Platform/app/power_assertions.h"
#include "Platform/app/scheduler.h"
#include "Platform/app/termination_signals.h"
#include "Tavrel/Common/FreeSpace.h"
#include "Tavrel/Common/MainWindow.h"
#include "Tavrel/Common/MessageBoxAlerts.h"
#include "Tavrel/Pages/WizardPages.h"
#include "Tavrel/Wizard/TamrinoMain.h"

#include <QObject>

#include <string>

class QAction;
class QMenuBar;

namespace tavrel {

class Tamrino_AppDelegate final : public QObject {
public:
    // The program's pages (createPage).
    Tamrino_AppDelegate();
    // Pages from the given maker (tests); nullptr gives plain pages.
    explicit Tamrino_AppDelegate(TamrinoMain::PageMaker makePage);
    ~Tamrino_AppDelegate() override;
    Tamrino_AppDelegate(const Tamrino_AppDelegate &) = delete;
    Tamrino_AppDelegate &operator=(const Tamrino_AppDelegate &) = delete;

    // Title bar (27 tall, the image "logo" centred), the current page
    // activated again, the no-sleep assertions, then the window is shown.
    void applicationDidFinishLaunching();

    void EnterNoSleepMode() { mNoSleep.enter(); }
    void ExitNoSleepMode() { mNoSleep.exit(); }

    // The close question: true only for OK.
    bool windowShouldClose();
    // The frame's teardown as the window goes.
    void windowWillClose();
    // Whether a quit may go on: always (nothing is stored).
    bool applicationShouldTerminate() const { return true; }
    // Quit from the menu, a termination signal or the end of the session:
    // the frame's teardown, then the event loop ends with status 0.
    void terminate();
    // After the event loop: the teardown, when no way out has run it.
    void applicationWillTerminate();

    // 1 for OK, 0 for Cancel.
    int ShowAlertMessage(const std::string &message, bool yesNo);
    void OpenAboutWindow();

    ui::MainWindow &window() { return mWindow; }
    TamrinoMain &frame() { return *mBase; }
    QMenuBar *menuBar() const { return mMenuBar; }
    QAction *quitAction() const { return mQuitAction; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void awakeFromNib();
    void buildMenu();

    ui::MainWindow mWindow;
    ui::MessageBoxAlerts mAlerts;
    platform::QtScheduler mScheduler;
    ui::VolumeFreeSpace mFreeSpace;
    PageContext mPageContext;
    TamrinoMain *mBase; // a child of the window's frame; deleted first
    QMenuBar *mMenuBar = nullptr;
    QAction *mQuitAction = nullptr;
    platform::NoSleepMode mNoSleep;
    platform::TerminationSignals mTerminationSignals;
    bool mEnding = false; // a way out has run: the window closes unasked
};

} // namespace tavrel
