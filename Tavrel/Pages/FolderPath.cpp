/*
 * Splits an absolute path into its parts, each with the path leading to it, and derives the drag
 * rule from their number.
 */
#include "Tavrel/Pages/FolderPath.h"

namespace tavrel {

std::vector<PathComponent> pathComponents(const std::filesystem::path &folder) {
    std::vector<PathComponent> components;
    if (!folder.is_absolute())
        return components;
    std::filesystem::path sofar;
    for (const std::filesystem::path &part : folder) {
        if (part.empty())
            continue; // the trailing "/" of "/home/ann/"
        // Grows by one part a turn: "/", then "/home", then "/home/ann".
        sofar /= part;
        components.push_back({part == "/" ? std::string("/") : part.string(), sofar});
    }
    return components;
}

bool mayDragPathComponent(const std::filesystem::path &component) {
    return pathComponents(component).size() > 3;
}

} // namespace tavrel
