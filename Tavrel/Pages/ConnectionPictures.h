#pragma once

// The connection page's pictures: how a source is connected by a cable,
// one picture per source and cable in the program's images under "LM52/",
// chosen by index = source x 2 + cable. Pure functions; any thread.

#include <cstdint>
#include <string>

namespace tavrel {

// Source 0 to 5 (camcorder, VCR, TV, DVD player, game console, set-top
// box) and cable 0 (composite) or 1 (S-Video); 2 (the VCR by composite) for
// anything else.
int64_t connectionPictureIndex(int64_t source, int64_t cable);

// The picture of an index ("LM52/Gameconsole-SVideo"); "LM52/VTR-RCA" for
// an index outside 0 to 11.
std::string connectionPictureName(int64_t index);

// The picture the connection page shows before its first activation.
inline constexpr const char *kFirstConnectionPicture = "LM52/DVD-SVideo";
// The no-device page's picture.
inline constexpr const char *kDevicePicture = "LM52/Device";

} // namespace tavrel
