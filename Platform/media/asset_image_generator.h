#pragma once

// The frame grabber: the picture of a media file at a time, scaled, as the
// platform's image generator makes it for a drag picture or a thumbnail.

#include "Platform/media/media_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Opaque 32-bit pixels, 0xffRRGGBB in native byte order, row by row.
struct GeneratedImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// The picture on show at the time (the last that starts at or before it;
// found from the key frame before it), scaled to width x height. nullopt,
// with the reason, when the file has no picture that decodes or the size is
// not above 0. Any thread; blocks while it reads and decodes.
std::optional<GeneratedImage> copyImageAtTime(const std::string &path, MediaTime time, int width,
                                              int height, std::string *reason = nullptr);

} // namespace platform
