#pragma once

// Starting an outside application found by the lookup, with the recording
// (or a playlist) when its Exec line takes a file.
//
// Main thread. launch() does not wait for the application; it outlives the
// wizard.

#include "Tavrel/Pages/Handoff/ApplicationLookup.h"

#include <filesystem>
#include <optional>

namespace platform {
class Workspace;
}

namespace tavrel {

class ApplicationLauncher {
public:
    virtual ~ApplicationLauncher() = default;

    // Starts the application, handing it `file` as its Exec line asks;
    // without a file (or when the line takes none) it starts without one.
    // False when it could not be started.
    virtual bool launch(const HandoffApplication &app,
                        const std::optional<std::filesystem::path> &file) = 0;
};

// Starts the Exec line's argument vector through the workspace (no shell
// between), the file as one argument whatever it holds.
class DesktopApplicationLauncher final : public ApplicationLauncher {
public:
    explicit DesktopApplicationLauncher(platform::Workspace &workspace);

    bool launch(const HandoffApplication &app,
                const std::optional<std::filesystem::path> &file) override;

private:
    platform::Workspace &mWorkspace;
};

} // namespace tavrel
