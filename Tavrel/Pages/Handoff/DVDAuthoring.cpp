/*
 * Writes the project title to the log, since the application cannot be told it, and passes the
 * movie to the launcher.
 */
#include "Tavrel/Pages/Handoff/DVDAuthoring.h"

#include "Tavrel/Device/TQ500/alog.h"
#include "Tavrel/Pages/Handoff/ApplicationLauncher.h"

namespace tavrel {

LaunchedDVDAuthoring::LaunchedDVDAuthoring(ApplicationLauncher &launcher) : mLauncher(launcher) {}

bool LaunchedDVDAuthoring::createProject(const HandoffApplication &app, const std::string &title,
                                         const std::optional<std::filesystem::path> &movie) {
    alogf("DVD project \"%s\" in %s", title.c_str(), app.id.c_str());
    // Without a movie the application is still asked to start.
    return mLauncher.launch(app, movie);
}

} // namespace tavrel
