/*
 * Resolves the user's and the system's folders from environment variables, and the named user
 * folders from user-dirs.dirs as well. The base folders share one rule: an absolute XDG variable
 * wins, then a path under HOME, then an empty path. userFolder() builds on userConfigHome() to
 * find the file and has each line parsed on its own, falling back to HOME when no line yields an
 * absolute path.
 */
#include "Platform/app/user_data_home.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace platform {

namespace {
std::filesystem::path xdgFolder(const char *variable, const char *underHome) {
    // The XDG rules ignore a relative path.
    if (const char *folder = std::getenv(variable); folder && folder[0] == '/')
        return folder;
    if (const char *home = std::getenv("HOME"); home && home[0])
        return std::filesystem::path(home) / underHome;
    return {};
}
} // namespace

std::filesystem::path userDataHome() {
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path userConfigHome() {
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path userRuntimeFolder() {
    if (const char *folder = std::getenv("XDG_RUNTIME_DIR"); folder && folder[0] == '/')
        return folder;
    return {};
}

std::vector<std::filesystem::path> systemDataFolders() {
    std::vector<std::filesystem::path> folders;
    if (const char *list = std::getenv("XDG_DATA_DIRS")) {
        const std::string_view text(list);
        // The last piece sets start to size + 1, which ends the loop. "/a::b:/c" yields "/a" and
        // "/c": the empty and the relative piece are skipped.
        for (size_t start = 0; start <= text.size();) {
            size_t end = text.find(':', start);
            if (end == std::string_view::npos)
                end = text.size();
            const std::string_view folder = text.substr(start, end - start);
            if (!folder.empty() && folder[0] == '/')
                folders.emplace_back(folder);
            start = end + 1;
        }
    }
    if (folders.empty())
        folders = {"/usr/local/share", "/usr/share"};
    return folders;
}

namespace {

// The folder of one line of user-dirs.dirs ('XDG_<NAME>_DIR="$HOME/Videos"'),
// or an empty path when the line is not about `name` or is not well formed.
std::filesystem::path userFolderOfLine(std::string_view line, std::string_view name,
                                       const std::filesystem::path &home) {
    auto skipBlanks = [&] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
    };
    // Consumes the word only when the line begins with it, so the chained calls below walk along
    // the line and stop at the first mismatch. A comment line already fails at "XDG_".
    auto take = [&](std::string_view word) {
        if (!line.starts_with(word))
            return false;
        line.remove_prefix(word.size());
        return true;
    };
    skipBlanks();
    if (!take("XDG_") || !take(name) || !take("_DIR"))
        return {};
    skipBlanks();
    if (!take("="))
        return {};
    skipBlanks();
    if (!take("\""))
        return {};
    bool underHome = false;
    if (take("$HOME")) {
        underHome = true;
        // After $HOME only a slash or the closing quote may follow, so "$HOMEwork" is refused,
        // while "$HOME" alone means the home folder.
        if (!take("/") && !line.starts_with('"'))
            return {};
    } else if (!line.starts_with('/')) {
        return {};
    }
    std::string folder;
    for (size_t i = 0; i < line.size() && line[i] != '"'; ++i) {
        // A backslash makes the next character literal, so an escaped quote does not end the
        // value.
        if (line[i] == '\\' && i + 1 < line.size())
            ++i;
        folder += line[i];
    }
    // "/srv/video/" becomes "/srv/video", but a lone "/" stays.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!underHome)
        return folder;
    return folder.empty() ? home : home / folder;
}

} // namespace

std::filesystem::path userFolder(std::string_view name, std::string_view fallback) {
    const char *homeVariable = std::getenv("HOME");
    const std::filesystem::path home = homeVariable ? homeVariable : "";
    // Left empty, this must not be used for the file below, since the name would then be looked up
    // in the current directory.
    const std::filesystem::path config = userConfigHome();
    std::filesystem::path chosen; // the last line about the folder holds
    if (!config.empty()) {
        std::ifstream dirs(config / "user-dirs.dirs");
        // A file that cannot be opened gives no lines and leads to the fallback. Lines on other
        // folders come back empty and so not absolute; without HOME, "$HOME/Videos" comes back as
        // the relative "Videos" and is dropped too.
        for (std::string line; std::getline(dirs, line);)
            if (std::filesystem::path folder = userFolderOfLine(line, name, home);
                folder.is_absolute())
                chosen = std::move(folder);
    }
    if (chosen.empty() && !home.empty())
        chosen = home / fallback;
    return chosen;
}

} // namespace platform
