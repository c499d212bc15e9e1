#pragma once

// Tavrel's application delegate: the main window with its title bar, and
// the assertions that keep the machine awake while Tavrel runs (held until
// the delegate goes). The wizard's frame comes into the window's frame.
//
// Main thread.

#include "Platform/app/power_assertions.h"
#include "Tavrel/Common/MainWindow.h"

namespace tavrel {

class Tamrino_AppDelegate {
public:
    Tamrino_AppDelegate();
    ~Tamrino_AppDelegate();
    Tamrino_AppDelegate(const Tamrino_AppDelegate &) = delete;
    Tamrino_AppDelegate &operator=(const Tamrino_AppDelegate &) = delete;

    // Title bar (27 tall, the image "logo" centred), the no-sleep
    // assertions, then the window is shown.
    void applicationDidFinishLaunching();

    void EnterNoSleepMode() { mNoSleep.enter(); }
    void ExitNoSleepMode() { mNoSleep.exit(); }

    ui::MainWindow &window() { return mWindow; }

private:
    // Sets the window title.
    void awakeFromNib();

    ui::MainWindow mWindow;
    platform::NoSleepMode mNoSleep;
};

} // namespace tavrel
