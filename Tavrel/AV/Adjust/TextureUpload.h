#pragma once

// The pixels the filters' input texture is made from, prepared on the CPU
// from a PixelImage: the layout the GL is given, the texture's size, the
// part of it that the picture covers, and a private copy of the pixels
// (byte order fixed, power-of-two padding added where the GL needs it).

#include "Tavrel/AV/Adjust/PixelImage.h"

#include <cstdint>
#include <optional>
#include <vector>

// What the GL of the current context can take, read once by the filters.
struct FilterRenderer {
    bool nonPowerOfTwo = true;
    bool bgraUploads = true;
    int maxTextureSize = 2048;
};

struct TextureUpload {
    enum class Format { Luminance, LuminanceAlpha, RGB, RGBA, BGRA };

    Format format = Format::RGBA;
    int bytesPerPixel = 4;
    int width = 0; // texture size in texels
    int height = 0;
    float sScale = 1; // the part of the texture the picture covers
    float tScale = 1;
    std::vector<uint8_t> pixels; // width * height * bytesPerPixel, rows without gaps
};

// The smallest power of two not below value (value >= 1).
int nextPOT(int value);

// Nothing for an image the filters cannot take: other than 8, 16, 24 or 32
// bits a pixel, a colour space other than monochrome or RGB, no pixels, or a
// texture larger than the renderer's maximum.
std::optional<TextureUpload> prepareTextureUpload(const PixelImage &image,
                                                  const FilterRenderer &renderer);
