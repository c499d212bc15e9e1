/*
 * Builds the desktop implementations and hands them out together as one HandoffServices.
 */
#include "Tavrel/Pages/Handoff/DesktopHandoffServices.h"

#include "Platform/app/user_data_home.h"

namespace tavrel {

// mDVD keeps a reference to mLauncher, so the launcher has to stay declared ahead of it.
DesktopHandoffServices::DesktopHandoffServices(ui::Alerts &alerts, platform::Workspace &workspace)
    : mLauncher(workspace), mLibrary(userPlaylistSources()), mDVD(mLauncher), mAlerts(alerts),
      mWorkspace(workspace) {}

HandoffServices DesktopHandoffServices::services() {
    return {mLookup, mLauncher, mLibrary, mDVD, mAlerts, mWorkspace};
}

std::filesystem::path userMoviesFolder() {
    return platform::userFolder("VIDEOS", "Videos");
}

} // namespace tavrel
