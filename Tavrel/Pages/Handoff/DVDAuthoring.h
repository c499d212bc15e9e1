#pragma once

// The DVD authoring application the playback page hands a recording to.
//
// Main thread. Nothing waits for the application.

#include "Tavrel/Pages/Handoff/ApplicationLookup.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tavrel {

class DVDAuthoring {
public:
    virtual ~DVDAuthoring() = default;

    // Starts a DVD project in the application with the movie, titled
    // `title`. False when the application could not be started.
    virtual bool createProject(const HandoffApplication &app, const std::string &title,
                               const std::optional<std::filesystem::path> &movie) = 0;
};

class ApplicationLauncher;

// The authoring applications here take no commands from another program:
// the title goes to the log (the user types it in) and the application is
// started with the movie.
class LaunchedDVDAuthoring final : public DVDAuthoring {
public:
    explicit LaunchedDVDAuthoring(ApplicationLauncher &launcher);

    bool createProject(const HandoffApplication &app, const std::string &title,
                       const std::optional<std::filesystem::path> &movie) override;

private:
    ApplicationLauncher &mLauncher;
};

} // namespace tavrel
