#pragma once

// Picture adjustment on the CPU: 32-bit xRGB pixels and YUV pictures with
// the luma plane first (width x height bytes) and the chroma bytes after it.

#include <cstdint>
#include <vector>

// Exposure p (stops), offset c, contrast d and saturation e on xRGB pixels
// (R in bits 16-23), in place. Exposure 0, offset 0, contrast 1 and
// saturation 1 keep every pixel apart from the top byte, which is cleared.
void applyAdjust(uint32_t *pixels, int width, int height, float exposure, float offset,
                 float contrast, float saturation);

// Adds (min(x, 1) - 0.5) * 255 to every luma byte, clamped to 0..255.
void doBrightnessYUV2(uint8_t *luma, int width, int height, float x);
// Every luma byte times min(x, 1), truncated.
void doContrastYUV2(uint8_t *luma, int width, int height, float x);
// The width * height / 2 chroma bytes after the luma plane become
// (c - 128) * min(x, 1) + 128.
void doSaturationYUV2(uint8_t *picture, int width, int height, float x);

class AdjustController {
public:
    // initWithInputFormat:Width:Height:; format 1 is a YUV picture.
    AdjustController(uint32_t format, uint32_t width, uint32_t height);

    // Applies the brightness to a picture of format 1 and nothing to other
    // formats; contrast and saturation are taken but not applied.
    void doAdjustData(uint8_t *data, float brightness, float contrast, float saturation);

    uint32_t imageFormat() const { return mImageFormat; }
    uint32_t imageWidth() const { return mImageWidth; }
    uint32_t imageHeight() const { return mImageHeight; }

private:
    uint32_t mImageFormat;
    uint32_t mImageWidth;
    uint32_t mImageHeight;
    std::vector<uint8_t> imageARGBData; // width * height * 4
    std::vector<uint8_t> imageYUVData;  // width * height * 3
};
