#pragma once

// Portiq's application delegate: the main window with its title bar.
// Portiq takes no power assertion. The launcher's view comes into the
// window's frame.
//
// Main thread.

#include "Tavrel/Common/MainWindow.h"

namespace portiq {

class AppDelegate {
public:
    AppDelegate();

    // Title bar (45 tall, the image "logo" centred), then the window is
    // shown.
    void applicationDidFinishLaunching();

    ui::MainWindow &window() { return mWindow; }

private:
    ui::MainWindow mWindow;
};

} // namespace portiq
