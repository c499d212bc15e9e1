#pragma once

// Internal to the player: 4:2:0 pictures (three planes) into '2vuy' (Cb Y0
// Cr Y1) at the same size, the conversion every picture of a recording
// takes on its way to the preview. Each chroma row serves two rows of the
// picture, as libswscale's unscaled conversion does, at a fraction of its
// cost (eight pixel pairs at a time).

#include <cstddef>
#include <cstdint>

namespace platform {

// width even and above 0. Any thread.
void convertPlanar420To2vuy(const uint8_t *luma, ptrdiff_t lumaStride, const uint8_t *blue,
                            ptrdiff_t blueStride, const uint8_t *red, ptrdiff_t redStride,
                            int width, int height, uint8_t *out, ptrdiff_t outStride);

} // namespace platform
