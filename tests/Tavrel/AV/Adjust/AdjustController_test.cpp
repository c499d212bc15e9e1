/*
 * Exercises the picture adjustments as in-place edits of small buffers: packed 32-bit pixels
 * through applyAdjust, planar YUV bytes through the doXxxYUV2 routines, and whole pictures through
 * AdjustController. Since the routines overwrite their input, tests that try several settings
 * start each one from a fresh copy. Literal expected bytes pin the clamping and truncation as well
 * as the formulas.
 */
#include "Tavrel/AV/Adjust/AdjustController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(ApplyAdjust, NeutralSettingsKeepEveryPixelAndClearTheTopByte) {
    std::vector<uint32_t> pixels;
    // 256 pixels fill the 16 x 16 picture, and each colour channel takes every byte value once; 7
    // is odd, so v * 7 % 256 repeats nothing.
    for (uint32_t v = 0; v < 256; ++v)
        pixels.push_back(0xFF000000u | v << 16 | (255 - v) << 8 | (v * 7 % 256));
    std::vector<uint32_t> adjusted = pixels;
    applyAdjust(adjusted.data(), 16, 16, 0, 0, 1, 1);
    for (size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(adjusted[i], pixels[i] & 0x00FFFFFFu) << i;
}

TEST(ApplyAdjust, ExposureContrastSaturationAndOffset) {
    struct Case {
        const char *name;
        uint32_t pixel;
        float exposure, offset, contrast, saturation;
        uint32_t expected;
    };
    // Exposure counts in stops: 0x40 and 0x20 double to 0x80 and 0x40, while 0x80 would reach
    // 0x100 and stops at 0xFF. Green alone at 255 weighs in as grey 150, about 0.59 of full scale.
    const Case cases[] = {
        {"one stop up doubles, clamped", 0x00402080, 1, 0, 1, 1, 0x008040FF},
        {"contrast 0 gives mid grey", 0x00FF0000, 0, 0, 0, 1, 0x00808080},
        {"negative contrast counts as 0", 0x00123456, 0, 0, -2, 1, 0x00808080},
        {"saturation 0 gives the weighted grey", 0x0000FF00, 0, 0, 1, 0, 0x00969696},
        {"offset 10 adds full scale to the grey", 0x00000000, 0, 10, 1, 1, 0x00FFFFFF},
    };
    for (const Case &c : cases) {
        uint32_t pixel = c.pixel;
        applyAdjust(&pixel, 1, 1, c.exposure, c.offset, c.contrast, c.saturation);
        EXPECT_EQ(pixel, c.expected) << c.name << std::hex << " got " << pixel;
    }
}

TEST(YuvAdjust, BrightnessIsClampedNotWrapped) {
    struct Case {
        float x;
        uint8_t in, out;
    };
    // 0.5 is neutral and the ends shift luma by 127: 100 + 127 = 227 and 200 - 127 = 73. At 0.6
    // the shift is 25, so 10 becomes 35.
    const Case cases[] = {
        {0.5f, 100, 100}, {1.0f, 100, 227}, {1.0f, 200, 255}, {3.0f, 200, 255},
        {0.0f, 100, 0},   {0.0f, 200, 73},  {0.6f, 10, 35},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> luma(4, c.in);
        doBrightnessYUV2(luma.data(), 2, 2, c.x);
        EXPECT_EQ(luma, std::vector<uint8_t>(4, c.out)) << c.x << " " << int(c.in);
    }
}

TEST(YuvAdjust, ContrastAndSaturationTouchOnlyTheirPlanes) {
    // 4 x 2: 8 luma bytes, then 4 chroma bytes, then a byte that is not the
    // picture's.
    std::vector<uint8_t> picture = {0, 50, 100, 150, 200, 250, 255, 1, 0, 100, 128, 255, 77};
    std::vector<uint8_t> contrast = picture;
    doContrastYUV2(contrast.data(), 4, 2, 0.5f);
    EXPECT_EQ(contrast,
              (std::vector<uint8_t>{0, 25, 50, 75, 100, 125, 127, 0, 0, 100, 128, 255, 77}));
    std::vector<uint8_t> same = picture;
    doContrastYUV2(same.data(), 4, 2, 4.0f); // above 1 counts as 1
    EXPECT_EQ(same, picture);

    std::vector<uint8_t> grey = picture;
    doSaturationYUV2(grey.data(), 4, 2, 0);
    EXPECT_EQ(grey,
              (std::vector<uint8_t>{0, 50, 100, 150, 200, 250, 255, 1, 128, 128, 128, 128, 77}));
    // Chroma scales about 128, not 0: at 0.5, 255 is 128 + 63.5, truncated to 191. At -1 the
    // distance flips, so 0 would give 256 and is clamped to 255.
    std::vector<uint8_t> half = picture;
    doSaturationYUV2(half.data(), 4, 2, 0.5f);
    EXPECT_EQ(std::vector<uint8_t>(half.begin() + 8, half.end()),
              (std::vector<uint8_t>{64, 114, 128, 191, 77}));
    std::vector<uint8_t> inverted = picture;
    doSaturationYUV2(inverted.data(), 4, 2, -1.0f);
    EXPECT_EQ(std::vector<uint8_t>(inverted.begin() + 8, inverted.end()),
              (std::vector<uint8_t>{255, 156, 128, 1, 77}));
}

TEST(AdjustControllerTest, AppliesTheBrightnessToYuvPicturesOnly) {
    std::vector<uint8_t> picture(4 * 2 * 2, 100);
    AdjustController yuv(1, 4, 2);
    EXPECT_EQ(yuv.imageWidth(), 4u);
    EXPECT_EQ(yuv.imageHeight(), 2u);
    // If they were applied, contrast 0 would blacken the luma and saturation 0 would pull the
    // chroma to 128.
    yuv.doAdjustData(picture.data(), 1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(
        std::all_of(picture.begin(), picture.begin() + 8, [](uint8_t b) { return b == 227; }));
    // Contrast and saturation are not applied: the chroma is unchanged.
    EXPECT_TRUE(
        std::all_of(picture.begin() + 8, picture.end(), [](uint8_t b) { return b == 100; }));

    std::vector<uint8_t> other(4 * 2 * 4, 100);
    AdjustController rgb(2, 4, 2);
    rgb.doAdjustData(other.data(), 1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(std::all_of(other.begin(), other.end(), [](uint8_t b) { return b == 100; }));
}

} // namespace
