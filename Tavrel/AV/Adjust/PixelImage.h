#pragma once

// A picture handed to the picture-adjustment filters: pixels owned by the
// caller and a description of their layout. The filters never write into
// them.

#include <cstdint>

struct PixelImage {
    enum class ColourSpace { Monochrome, RGB, Other };
    // Where the alpha byte sits in a pixel, and whether it counts.
    enum class Alpha {
        None,
        PremultipliedLast,
        PremultipliedFirst,
        Last,
        First,
        NoneSkipLast,
        NoneSkipFirst,
    };

    const uint8_t *pixels = nullptr;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 32;
    int bytesPerRow = 0;
    ColourSpace colourSpace = ColourSpace::RGB;
    Alpha alpha = Alpha::PremultipliedLast;
    // 32-bit pixels stored little-endian (an alpha-first pixel then reads
    // B, G, R, A in memory).
    bool littleEndian32 = false;
};
