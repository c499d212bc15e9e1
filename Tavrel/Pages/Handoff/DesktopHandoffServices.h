#pragma once

// The hand-off's services on the desktop: applications by their desktop
// entries, started through the workspace; the user's M3U playlists; DVD
// authoring by starting the application.
//
// Main thread. The alerts and the workspace are borrowed and must outlive
// the object.

#include "Tavrel/Pages/Handoff/ApplicationLauncher.h"
#include "Tavrel/Pages/Handoff/ApplicationLookup.h"
#include "Tavrel/Pages/Handoff/DVDAuthoring.h"
#include "Tavrel/Pages/Handoff/MediaLibrary.h"
#include "Tavrel/Pages/Handoff/Step6Handoff.h"

namespace tavrel {

class DesktopHandoffServices {
public:
    DesktopHandoffServices(ui::Alerts &alerts, platform::Workspace &workspace);
    DesktopHandoffServices(const DesktopHandoffServices &) = delete;
    DesktopHandoffServices &operator=(const DesktopHandoffServices &) = delete;

    HandoffServices services();

private:
    DesktopApplicationLookup mLookup;
    DesktopApplicationLauncher mLauncher;
    M3uMediaLibrary mLibrary;
    LaunchedDVDAuthoring mDVD;
    ui::Alerts &mAlerts;
    platform::Workspace &mWorkspace;
};

// The user's videos folder (XDG_VIDEOS_DIR, else ~/Videos).
std::filesystem::path userMoviesFolder();

} // namespace tavrel
