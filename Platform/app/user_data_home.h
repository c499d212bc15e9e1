#pragma once

// The user's folders by the XDG rules. Any thread; they read the environment
// at every call, and answer an empty path when neither the XDG variable (an
// absolute path; a relative one is ignored) nor HOME can be told.

#include <filesystem>
#include <string>

namespace platform {

// Where the user's programs keep their data files: $XDG_DATA_HOME, else
// $HOME/.local/share.
std::filesystem::path userDataHome();

// Where the user's programs keep their settings: $XDG_CONFIG_HOME, else
// $HOME/.config.
std::filesystem::path userConfigHome();

// One of the user's named folders as `xdg-user-dir NAME` answers it: the
// XDG_<NAME>_DIR line of user-dirs.dirs in userConfigHome() ("$HOME/..." or
// an absolute path, in double quotes), else $HOME/<fallback> (for MUSIC
// "Music"). The folder need not exist.
std::filesystem::path userDirectory(const std::string &name, const char *fallback);

} // namespace platform
