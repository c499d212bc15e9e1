#pragma once

// The program's wizard pages, made once by the frame (TamrinoMain's page
// maker) in page-ID order. Each page is made from the program's services
// below; a page not written yet is a plain page of its ID (the frame makes
// it). How to add a page: WizardPages.cpp.
//
// Main thread. The services outlive the pages.

#include <cstdint>

class QWidget;

namespace platform {
class PreferenceDomain;
class Scheduler;
class Workspace;
} // namespace platform

namespace ui {
class Alerts;
class FreeSpace;
} // namespace ui

namespace tavrel {

class BaseView;
class DeviceProbe;

// What a page may take when it is made. Add a service a new page needs as
// a field of its own (and fill it where the application delegate makes
// the context, Tavrel/Shell/Tamrino_AppDelegate.cpp).
struct PageContext {
    // Timers on the main thread (tests: a scripted scheduler).
    platform::Scheduler &scheduler;
    // The shared preference domain (SharedSuiteName).
    platform::PreferenceDomain &preferences;
    // Free space of the recording folder's volume.
    ui::FreeSpace &freeSpace;
    // Opening files, folders, addresses and programs.
    platform::Workspace &workspace;
    // The program's alerts (centred on the main window).
    ui::Alerts &alerts;
    // The wizard's main window (full screen, sheets); may be null in tests.
    QWidget *window = nullptr;
    // What the connection page's detection asks; null: the system's devices.
    DeviceProbe *deviceProbe = nullptr;
};

// The page of that ID, or nullptr when the program has none yet.
BaseView *createPage(int32_t viewID, const PageContext &context);

} // namespace tavrel
