/*
 * Turns a source and cable pair into an index and an index into an image name, falling back to one
 * default entry when either is out of range.
 */
#include "Tavrel/Pages/ConnectionPictures.h"

#include <array>

namespace tavrel {

namespace {
// Each source takes two neighbouring entries, composite first: source 4 with cable 1 gives 4 x 2 +
// 1 = 9, "Gameconsole-SVideo".
constexpr std::array<const char *, 12> kPictures = {
    "Camcorder-RCA",   "Camcorder-SVideo",   "VTR-RCA",       "VTR-SVideo",
    "TV-RCA",          "TV-SVideo",          "DVD-RCA",       "DVD-SVideo",
    "Gameconsole-RCA", "Gameconsole-SVideo", "Settopbox-RCA", "Settopbox-SVideo"};
constexpr int64_t kDefaultIndex = 2;
} // namespace

int64_t connectionPictureIndex(int64_t source, int64_t cable) {
    if (source < 0 || source > 5 || (cable != 0 && cable != 1))
        return kDefaultIndex;
    return source * 2 + cable;
}

std::string connectionPictureName(int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(kPictures.size()))
        index = kDefaultIndex;
    return std::string("LM52/") + kPictures[static_cast<size_t>(index)];
}

} // namespace tavrel
