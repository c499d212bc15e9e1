#pragma once

// Portiq's application delegate: the main window with its title bar and,
// in its frame, the launcher's view (MainViewController), with the services
// the launcher's logic uses: the desktop's workspace, the event loop's
// timers, message-box alerts over the window and the copies on the file
// system. Portiq takes no power assertion and asks nothing before it quits;
// it quits when its window is closed.
//
// Main thread.

#include "Launcher/BundleCopies.h"
#include "Launcher/MainViewController.h"
#include "Platform/app/scheduler.h"
#include "Tavrel/Common/MainWindow.h"
#include "Tavrel/Common/MessageBoxAlerts.h"

namespace portiq {

class AppDelegate {
public:
    AppDelegate();

    // Title bar (45 tall, the image "logo" centred), then the window is
    // shown.
    void applicationDidFinishLaunching();

    ui::MainWindow &window() { return mWindow; }
    MainViewController &controller() { return mController; }

private:
    ui::MainWindow mWindow;
    platform::QtScheduler mScheduler;
    ui::MessageBoxAlerts mAlerts;
    FileBundleCopier mCopier;
    MainViewController mController;
};

} // namespace portiq
