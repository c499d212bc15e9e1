#pragma once

// The folder under which the user's programs keep their data files (the XDG
// data home): $XDG_DATA_HOME when it is set to an absolute path, else
// $HOME/.local/share. An empty path when neither can be told (no HOME).
// Any thread; reads the environment at every call.

#include <filesystem>

namespace platform {

std::filesystem::path userDataHome();

} // namespace platform
