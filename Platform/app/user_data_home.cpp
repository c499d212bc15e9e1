#include "Platform/app/user_data_home.h"

#include <cstdlib>

namespace platform {

std::filesystem::path userDataHome() {
    // The XDG rules ignore a relative XDG_DATA_HOME.
    if (const char *data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return data;
    if (const char *home = std::getenv("HOME"); home && home[0])
        return std::filesystem::path(home) / ".local" / "share";
    return {};
}

} // namespace platform
