/*
 * Finds an installed application for a role by trying a fixed list of desktop file IDs in order of
 * preference. find() takes the first ID that findId() can resolve; findId() searches the folders
 * in the order given, reads the entry and checks that its program exists. The result carries the
 * program's path beside the entry, so that a start needs no second search.
 */
#include "Tavrel/Pages/Handoff/ApplicationLookup.h"

#include "Platform/app/user_data_home.h"

namespace tavrel {

// The lists are function statics, so the returned reference stays valid after the call.
const std::vector<std::string> &roleDesktopIds(HandoffRole role) {
    // Debian 12's packages shotcut, kdenlive, pitivi; kodi; vlc, totem;
    // devede. Shotcut comes first among the editors because its entry
    // declares that it opens MPEG-4 video, the others' only their projects.
    static const std::vector<std::string> editors = {
        "org.shotcut.Shotcut.desktop", "org.kde.kdenlive.desktop", "org.pitivi.Pitivi.desktop"};
    static const std::vector<std::string> tv = {"kodi.desktop"};
    static const std::vector<std::string> library = {"vlc.desktop", "org.gnome.Totem.desktop"};
    static const std::vector<std::string> dvd = {"devede_ng.py.desktop"};
    switch (role) {
    case HandoffRole::VideoEditor:
        return editors;
    case HandoffRole::TVApplication:
        return tv;
    case HandoffRole::MediaLibrary:
        return library;
    case HandoffRole::DVDAuthoring:
        return dvd;
    }
    return editors;
}

std::vector<std::filesystem::path> xdgApplicationFolders() {
    std::vector<std::filesystem::path> folders;
    // The user's folder goes first, so that a file there overrides a system one of the same ID. An
    // empty home is skipped, as it would give the relative path "applications".
    if (const std::filesystem::path home = platform::userDataHome(); !home.empty())
        folders.push_back(home / "applications");
    for (const std::filesystem::path &data : platform::systemDataFolders())
        folders.push_back(data / "applications");
    return folders;
}

DesktopApplicationLookup::DesktopApplicationLookup(std::vector<std::filesystem::path> folders)
    : mFolders(std::move(folders)) {}

// An unusable ID only passes the turn on: with Kdenlive installed but not Shotcut, the first
// editor ID gives nothing and the second is returned.
std::optional<HandoffApplication> DesktopApplicationLookup::find(HandoffRole role) {
    for (const std::string &id : roleDesktopIds(role))
        if (std::optional<HandoffApplication> app = findId(id))
            return app;
    return std::nullopt;
}

std::optional<std::string>
DesktopApplicationLookup::shortVersionString(const HandoffApplication &) {
    return std::nullopt;
}

std::optional<HandoffApplication> DesktopApplicationLookup::findId(const std::string &id) const {
    for (const std::filesystem::path &folder : mFolders) {
        const std::filesystem::path file = folder / id;
        // With an error code, a folder that cannot be examined counts as not having the file
        // instead of throwing.
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error))
            continue;
        // The first file of the ID decides, usable or not.
        const std::optional<DesktopEntry> entry = readDesktopEntry(file);
        // Returning instead of continuing lets a hidden entry in the user's folder mask the
        // system's entry of that ID.
        if (!entry || entry->type != "Application" || entry->hidden)
            return std::nullopt;
        if (!entry->tryExec.empty() && !findProgram(entry->tryExec))
            return std::nullopt;
        // Expanded without a file just to learn the program's name and that the line is usable;
        // the launcher expands it again with the real file.
        const std::optional<std::vector<std::string>> arguments = expandExec(*entry, std::nullopt);
        if (!arguments)
            return std::nullopt;
        std::optional<std::filesystem::path> program = findProgram(arguments->front());
        if (!program)
            return std::nullopt;
        return HandoffApplication{id, *entry, std::move(*program)};
    }
    return std::nullopt;
}

} // namespace tavrel
