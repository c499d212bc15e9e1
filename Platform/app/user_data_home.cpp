#include "Platform/app/user_data_home.h"

#include <cstdlib>
#include <fstream>
#include <optional>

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
std::filesystem::path homeFolder() {
    const char *home = std::getenv("HOME");
    return home && home[0] ? std::filesystem::path(home) : std::filesystem::path();
}

// The value of a line XDG_<name>_DIR="value" when it names a folder the
// file's rules allow: under $HOME or absolute.
std::optional<std::filesystem::path> userDirsValue(const std::string &line,
                                                   const std::string &key) {
    const std::string prefix = key + "=\"";
    if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < prefix.size() + 1 ||
        line.back() != '"')
        return std::nullopt;
    const std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
        const std::filesystem::path home = homeFolder();
        if (home.empty())
            return std::nullopt;
        return value.size() > 6 ? home / value.substr(6) : home;
    }
    if (!value.empty() && value[0] == '/')
        return std::filesystem::path(value);
    return std::nullopt;
}

} // namespace

std::filesystem::path userDataHome() {
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path userConfigHome() {
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path userDirectory(const std::string &name, const char *fallback) {
    const std::string key = "XDG_" + name + "_DIR";
    std::optional<std::filesystem::path> folder;
    if (const std::filesystem::path config = userConfigHome(); !config.empty()) {
        std::ifstream file(config / "user-dirs.dirs");
        // The file is a shell fragment: the last assignment holds.
        for (std::string line; std::getline(file, line);) {
            if (auto value = userDirsValue(line, key))
                folder = std::move(value);
        }
    }
    if (folder)
        return *folder;
    const std::filesystem::path home = homeFolder();
    return home.empty() ? home : home / fallback;
}

} // namespace platform
