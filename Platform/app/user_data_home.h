#pragma once

// The user's folders by the XDG rules. Any thread; they read the environment
// at every call, and answer an empty path when neither the XDG variable (an
// absolute path; a relative one is ignored) nor HOME can be told.

#include <filesystem>
#include <string_view>
#include <vector>

namespace platform {

// Where the user's programs keep their data files: $XDG_DATA_HOME, else
// $HOME/.local/share.
std::filesystem::path userDataHome();

// Where the user's programs keep their settings: $XDG_CONFIG_HOME, else
// $HOME/.config.
std::filesystem::path userConfigHome();

// The user's private folder for files that last only while the user is
// logged in (sockets, temporary files): $XDG_RUNTIME_DIR when it is an
// absolute path, else empty (there is no stand-in with its guarantees).
std::filesystem::path userRuntimeFolder();

// Where the system's data files are, most important first: each absolute
// folder of $XDG_DATA_DIRS, else /usr/local/share and /usr/share.
std::vector<std::filesystem::path> systemDataFolders();

// One of the user's own folders by its name in user-dirs.dirs ("VIDEOS" for
// XDG_VIDEOS_DIR, "MUSIC" for XDG_MUSIC_DIR): the folder that
// $XDG_CONFIG_HOME/user-dirs.dirs gives ("$HOME/..." or an absolute path),
// else $HOME/<fallback> (for instance "Videos").
std::filesystem::path userFolder(std::string_view name, std::string_view fallback);

} // namespace platform
