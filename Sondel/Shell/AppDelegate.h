#pragma once

// Sondel's application delegate: the main window with its title bar, and
// the assertions that keep the machine awake while the recorder runs (held
// until the delegate goes). The recorder's views come into the window's
// frame.
//
// Main thread.

#include "Platform/app/power_assertions.h"
#include "Tavrel/Common/MainWindow.h"

namespace sondel {

class AppDelegate {
public:
    AppDelegate();
    ~AppDelegate();
    AppDelegate(const AppDelegate &) = delete;
    AppDelegate &operator=(const AppDelegate &) = delete;

    // Title bar (42 tall, the image "Logo" centred), the no-sleep
    // assertions, then the window is shown.
    void applicationDidFinishLaunching();

    void EnterNoSleepMode() { mNoSleep.enter(); }
    void ExitNoSleepMode() { mNoSleep.exit(); }

    ui::MainWindow &window() { return mWindow; }

private:
    ui::MainWindow mWindow;
    platform::NoSleepMode mNoSleep;
};

} // namespace sondel
