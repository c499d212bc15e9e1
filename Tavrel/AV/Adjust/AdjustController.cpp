/*
 * Changes pixels in place with plain per-pixel loops that keep no state between calls. Sizes go
 * through pixelCount, so a width or height of zero or less leaves the data untouched.
 * AdjustController fixes format and size at construction and hands its data to doBrightnessYUV2
 * alone.
 */
#include "Tavrel/AV/Adjust/AdjustController.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kFormatYUV = 1;

uint8_t clampByte(float value) {
    return static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
}

size_t pixelCount(int width, int height) {
    return width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
}

} // namespace

void applyAdjust(uint32_t *pixels, int width, int height, float exposure, float offset,
                 float contrast, float saturation) {
    const float d = std::max(contrast, 0.0f);
    const float gain = std::exp2(exposure) / 255.0f * d;
    // Keeps mid grey (0.5) fixed while contrast scales around it. With contrast 0.5 and the rest
    // neutral, a grey of 200 becomes 200 / 255 * 0.5 + 0.25 = 0.642, stored as 164.
    const float pivot = 0.5f * (1 - d);
    const size_t count = pixelCount(width, height);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t pixel = pixels[i];
        const float r = static_cast<float>((pixel >> 16) & 0xFF) * gain + pivot;
        const float g = static_cast<float>((pixel >> 8) & 0xFF) * gain + pivot;
        const float b = static_cast<float>(pixel & 0xFF) * gain + pivot;
        // The weights add up to 1, so saturation 0 gives all three channels the same grey. The
        // offset enters once per channel through this term; offset 1 adds 0.1, about 25 levels.
        const float grey = (0.3f * r + 0.59f * g + 0.11f * b) * (1 - saturation) + offset / 10;
        // Rounded, so that the neutral settings give back every value.
        const auto channel = [&](float value) {
            return static_cast<uint32_t>(
                std::lround(std::clamp((value * saturation + grey) * 255, 0.0f, 255.0f)));
        };
        pixels[i] = channel(r) << 16 | channel(g) << 8 | channel(b);
    }
}

void doBrightnessYUV2(uint8_t *luma, int width, int height, float x) {
    // The cast drops the fraction: x = 1 gives 127, 0.5 gives 0 and 0 gives -127. Only the upper
    // end of x is limited.
    const int delta = static_cast<int>((std::min(x, 1.0f) - 0.5f) * 255);
    const size_t count = pixelCount(width, height);
    for (size_t i = 0; i < count; ++i)
        luma[i] = static_cast<uint8_t>(std::clamp(luma[i] + delta, 0, 255));
}

void doContrastYUV2(uint8_t *luma, int width, int height, float x) {
    const float factor = std::min(x, 1.0f);
    const size_t count = pixelCount(width, height);
    for (size_t i = 0; i < count; ++i)
        luma[i] = clampByte(static_cast<float>(luma[i]) * factor);
}

void doSaturationYUV2(uint8_t *picture, int width, int height, float x) {
    const float factor = std::min(x, 1.0f);
    const size_t count = pixelCount(width, height);
    uint8_t *chroma = picture + count;
    // Each byte is scaled about 128 alike, so planar and interleaved chroma both work; 200 at x =
    // 0.5 becomes 164.
    for (size_t i = 0; i < count / 2; ++i)
        chroma[i] = clampByte((static_cast<float>(chroma[i]) - 128) * factor + 128);
}

AdjustController::AdjustController(uint32_t format, uint32_t width, uint32_t height)
    : mImageFormat(format), mImageWidth(width), mImageHeight(height),
      imageARGBData(static_cast<size_t>(width) * height * 4),
      imageYUVData(static_cast<size_t>(width) * height * 3) {}

void AdjustController::doAdjustData(uint8_t *data, float brightness, float, float) {
    if (mImageFormat == kFormatYUV)
        doBrightnessYUV2(data, static_cast<int>(mImageWidth), static_cast<int>(mImageHeight),
                         brightness);
}
