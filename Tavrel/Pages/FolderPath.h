#pragma once

// The rules of the folder path control on the time and folder page: the
// components a folder path is shown as, and which of them may be dragged
// out. Pure functions; any thread.

#include <filesystem>
#include <string>
#include <vector>

namespace tavrel {

struct PathComponent {
    std::string title;          // "/" for the root, else the folder's name
    std::filesystem::path path; // the folder up to and with this component
};

// The components of an absolute path, the root first ("/home/ann" gives
// "/", "home", "ann"); "." and ".." are taken as written, a trailing "/" is
// dropped. A relative or empty path gives none.
std::vector<PathComponent> pathComponents(const std::filesystem::path &folder);

// A component may be dragged out when its path has more than 3 components,
// the root counting as one: a folder three levels below the root may be
// dragged, one two levels below it not.
bool mayDragPathComponent(const std::filesystem::path &component);

} // namespace tavrel
