#pragma once

// Sondel's application delegate: the main window with its title bar, menu
// and the recorder's view over its controller; the assertions that keep the
// machine awake while the recorder runs; and the ways out. Closing the
// window (the last one) quits; Quit in the menu, SIGTERM or SIGHUP
// (TerminationSignals) and the end of the desktop session quit without a
// question. Each way out ends the same way, once: the controller stops its
// audio, its observers and its timer and saves the settings, a recording
// still open is finished (so nothing feeds the process-wide encoder when it
// goes at exit), and the assertions are released.
//
// Main thread. The delegate outlives the event loop run.

#include "Platform/app/power_assertions.h"
#include "Platform/app/scheduler.h"
#include "Platform/app/termination_signals.h"
#include "Platform/app/workspace.h"
#include "Sondel/Controller/SondelController.h"
#include "Sondel/Window/SondelMainView.h"
#include "Tavrel/Common/FreeSpace.h"
#include "Tavrel/Common/MainWindow.h"
#include "Tavrel/Common/MessageBoxAlerts.h"
#include "Tavrel/Common/TestHook.h"

class QAction;
class QMenuBar;

namespace sondel {

class AppDelegate {
public:
    // The window, its menu and the recorder's view, set up (audio runs).
    // The processing objects are the process's unless a test gives others.
    explicit AppDelegate(ProcessingObjects processing = processingObjects());
    ~AppDelegate();
    AppDelegate(const AppDelegate &) = delete;
    AppDelegate &operator=(const AppDelegate &) = delete;

    // Title bar (42 tall, the image "Logo" centred), the no-sleep
    // assertions, then the window is shown.
    void applicationDidFinishLaunching();

    // Quit from the menu, a termination signal or the end of the session:
    // the end below, then the event loop ends with status 0.
    void terminate();
    // The end, once (also after the event loop, from main).
    void applicationWillTerminate();

    // What the program publishes through its test hook, read on the main
    // thread: "recording" ("1" or "0"), "lastRecording" (the full path of
    // the last recording finished, "" before the first), "input" (the
    // chosen input's name) and "rows" (the table's number of rows). The
    // callbacks hold the delegate, which must outlive the hook.
    ui::TestHookState testHookState();

    void EnterNoSleepMode() { mNoSleep.enter(); }
    void ExitNoSleepMode() { mNoSleep.exit(); }

    ui::MainWindow &window() { return mWindow; }
    SondelController &sondelController() { return mController; }
    SondelMainView &view() { return *mView; }
    QMenuBar *menuBar() const { return mMenuBar; }
    QAction *quitAction() const { return mQuitAction; }

private:
    void buildMenu();

    ui::MainWindow mWindow;
    ui::MessageBoxAlerts mAlerts;
    platform::QtScheduler mScheduler;
    ui::VolumeFreeSpace mFreeSpace;
    SondelController mController;
    SondelMainView *mView; // a child of the window's frame; deleted first
    QMenuBar *mMenuBar = nullptr;
    QAction *mQuitAction = nullptr;
    platform::NoSleepMode mNoSleep;
    platform::TerminationSignals mTerminationSignals;
    bool mTerminated = false;
};

} // namespace sondel
