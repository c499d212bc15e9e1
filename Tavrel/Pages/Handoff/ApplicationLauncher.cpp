/*
 * Expands an application's Exec line into arguments and starts the program path that the lookup
 * has already resolved, logging why when that fails.
 */
#include "Tavrel/Pages/Handoff/ApplicationLauncher.h"

#include "Platform/app/system_log.h"
#include "Platform/app/workspace.h"

namespace tavrel {

DesktopApplicationLauncher::DesktopApplicationLauncher(platform::Workspace &workspace)
    : mWorkspace(workspace) {}

bool DesktopApplicationLauncher::launch(const HandoffApplication &app,
                                        const std::optional<std::filesystem::path> &file) {
    std::optional<std::string> fileText;
    if (file)
        fileText = file->string();
    std::optional<std::vector<std::string>> arguments = expandExec(app.entry, fileText);
    if (!arguments) {
        systemLog("%s: its Exec line cannot be used", app.id.c_str());
        return false;
    }
    // Not a failure: the application still starts, and the log tells why the file did not go
    // along.
    if (file && !execTakesFile(app.entry))
        systemLog("%s takes no file: started without %s", app.id.c_str(), fileText->c_str());
    // The first word names the program, which app.program already gives as a resolved path.
    arguments->erase(arguments->begin());
    if (!mWorkspace.launchProgram(app.program, *arguments)) {
        systemLog("%s could not be started", app.id.c_str());
        return false;
    }
    return true;
}

} // namespace tavrel
