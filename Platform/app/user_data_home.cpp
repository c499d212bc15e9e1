#include "Platform/app/user_data_home.h"

#include <cstdlib>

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

} // namespace platform
