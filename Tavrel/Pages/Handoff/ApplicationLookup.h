#pragma once

// Finding the outside applications the playback page hands a recording to,
// by what they are for (their role) rather than by one program's name.
//
// Main thread. find() looks again at every call (an application installed
// while the wizard runs is found at the next press); nothing is cached.

#include "Tavrel/Pages/Handoff/DesktopEntry.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

enum class HandoffRole { VideoEditor, TVApplication, MediaLibrary, DVDAuthoring };

// One installed application: its desktop-file ID, its entry and the
// executable its Exec line starts.
struct HandoffApplication {
    std::string id; // "org.kde.kdenlive.desktop"
    DesktopEntry entry;
    std::filesystem::path program;
};

class ApplicationLookup {
public:
    virtual ~ApplicationLookup() = default;

    // The first usable application of the role; nullopt when none is
    // installed.
    virtual std::optional<HandoffApplication> find(HandoffRole role) = 0;

    // The application's own version text ("10.1.8"); nullopt when it cannot
    // be told.
    virtual std::optional<std::string> shortVersionString(const HandoffApplication &app) = 0;
};

// The desktop-file IDs of each role's applications in the order they are
// preferred: Debian packages that take a recording (or a playlist) on their
// command line where they can.
const std::vector<std::string> &roleDesktopIds(HandoffRole role);

// $XDG_DATA_HOME/applications, then the applications folder of each of
// $XDG_DATA_DIRS: the order in which an ID is looked for.
std::vector<std::filesystem::path> xdgApplicationFolders();

// Applications by their desktop entries. An ID means the first file of
// that name in the folders; that entry is used when it is an application
// that is not Hidden (a hidden entry hides the ID in the later folders as
// well), whose TryExec (when it has one) and whose Exec program are
// executables, and whose Exec line is well formed. Otherwise the role's
// next ID is tried.
class DesktopApplicationLookup final : public ApplicationLookup {
public:
    explicit DesktopApplicationLookup(
        std::vector<std::filesystem::path> folders = xdgApplicationFolders());

    std::optional<HandoffApplication> find(HandoffRole role) override;
    // Desktop entries carry no version of their application: always
    // nullopt, so nothing is prepared for an older editor.
    std::optional<std::string> shortVersionString(const HandoffApplication &app) override;

    // The application with this desktop-file ID, when it is usable.
    std::optional<HandoffApplication> findId(const std::string &id) const;

private:
    std::vector<std::filesystem::path> mFolders;
};

} // namespace tavrel
