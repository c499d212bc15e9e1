/*
 * Checks how an image in memory is turned into data for a GL texture: its format, size, scale,
 * padding and byte order, and the images that are refused. Apart from the rounding test, each test
 * describes a local vector as a PixelImage, passes it to prepareTextureUpload and reads the
 * result, so no GL context is needed. The braced second argument says, in order, whether sizes
 * other than powers of two are allowed, whether BGRA uploads are, and how large a texture side may
 * be.
 */
#include "Tavrel/AV/Adjust/TextureUpload.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A value that is a power of two already stays as it is, and one more goes up to the next: 512
// gives 512, 513 gives 1024.
TEST(TextureUpload, NextPowerOfTwo) {
    const std::pair<int, int> cases[] = {{1, 1},     {2, 2},      {3, 4},
                                         {512, 512}, {513, 1024}, {640, 1024}};
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(nextPOT(value), expected) << value;
}

// The image only points at the vector's data, so the vector must outlive it and keep its size.
// Alpha position, colour space and byte order keep their defaults until the caller sets them.
PixelImage imageOf(const std::vector<uint8_t> &pixels, int width, int height, int bits,
                   int bytesPerRow) {
    PixelImage image;
    image.pixels = pixels.data();
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bits;
    image.bytesPerRow = bytesPerRow;
    return image;
}

// In these cases BGRA comes out only for 32-bit pixels with the alpha or skipped byte in front,
// and only if BGRA uploads are allowed; without them the same pixels become RGBA.
TEST(TextureUpload, FormatsBySizeAndAlphaPosition) {
    using Format = TextureUpload::Format;
    using Alpha = PixelImage::Alpha;
    struct Case {
        const char *name;
        int bits;
        Alpha alpha;
        bool bgra;
        Format expected;
    };
    const Case cases[] = {
        {"8 bits", 8, Alpha::None, true, Format::Luminance},
        {"16 bits", 16, Alpha::Last, true, Format::LuminanceAlpha},
        {"24 bits", 24, Alpha::None, true, Format::RGB},
        {"32 bits alpha last", 32, Alpha::PremultipliedLast, true, Format::RGBA},
        {"32 bits alpha first", 32, Alpha::First, true, Format::BGRA},
        {"32 bits skipped first", 32, Alpha::NoneSkipFirst, true, Format::BGRA},
        {"32 bits premultiplied first", 32, Alpha::PremultipliedFirst, true, Format::BGRA},
        {"alpha first without BGRA", 32, Alpha::First, false, Format::RGBA},
    };
    for (const Case &c : cases) {
        // 64 bytes are enough for the widest case, 4 x 4 at 32 bits. The narrower ones use less,
        // with tightly packed rows: 24 bits gives 4 * 24 / 8 = 12 bytes.
        std::vector<uint8_t> pixels(4 * 4 * 4, 9);
        PixelImage image = imageOf(pixels, 4, 4, c.bits, 4 * c.bits / 8);
        image.alpha = c.alpha;
        const auto upload = prepareTextureUpload(image, {true, c.bgra, 64});
        ASSERT_TRUE(upload) << c.name;
        EXPECT_EQ(upload->format, c.expected) << c.name;
        EXPECT_EQ(upload->bytesPerPixel, c.bits / 8) << c.name;
    }
}

// The rest of each image is kept in order, so that the named condition is the one that refuses it.
// Four 12-bit pixels need 6 bytes and get 8, whereas in the short-row case four 32-bit pixels need
// 16 and get 12.
TEST(TextureUpload, RefusesWhatTheFiltersCannotTake) {
    std::vector<uint8_t> pixels(64 * 64 * 4);
    struct Case {
        const char *name;
        PixelImage image;
        int maxTextureSize;
    };
    PixelImage cmyk = imageOf(pixels, 4, 4, 32, 16);
    cmyk.colourSpace = PixelImage::ColourSpace::Other;
    PixelImage noPixels = imageOf(pixels, 4, 4, 32, 16);
    noPixels.pixels = nullptr;
    const Case cases[] = {
        {"12 bits", imageOf(pixels, 4, 4, 12, 8), 64},
        {"48 bits", imageOf(pixels, 4, 4, 48, 24), 64},
        {"another colour space", cmyk, 64},
        {"no pixels", noPixels, 64},
        {"rows shorter than the width", imageOf(pixels, 4, 4, 32, 12), 64},
        {"larger than the maximum", imageOf(pixels, 40, 4, 32, 160), 32},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(prepareTextureUpload(c.image, {true, true, c.maxTextureSize})) << c.name;
}

TEST(TextureUpload, WidthFromTheRowsAndScaleOfThePicture) {
    // 3 pixels of picture in rows of 5 pixels' room.
    std::vector<uint8_t> pixels(5 * 2 * 4, 1);
    // Rows of 20 bytes at 4 bytes a pixel make a texture 5 wide, of which the picture covers 3.
    const auto upload = prepareTextureUpload(imageOf(pixels, 3, 2, 32, 20), {true, true, 64});
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->width, 5);
    EXPECT_EQ(upload->height, 2);
    EXPECT_FLOAT_EQ(upload->sScale, 3.0f / 5.0f);
    EXPECT_FLOAT_EQ(upload->tScale, 1.0f);
}

// Without non-power-of-two textures the picture goes into a power-of-two
// copy whose first padding columns and rows repeat the last ones; the
// caller's pixels stay as they were.
TEST(TextureUpload, PowerOfTwoCopyWithEdgePadding) {
    constexpr int W = 5, H = 3;
    std::vector<uint8_t> pixels(W * H);
    // Each pixel gets a value of its own, 10 + 5y + x, so a copy from the wrong place shows.
    for (int i = 0; i < W * H; ++i)
        pixels[i] = static_cast<uint8_t>(10 + i);
    const std::vector<uint8_t> original = pixels;
    PixelImage image = imageOf(pixels, W, H, 8, W);
    image.colourSpace = PixelImage::ColourSpace::Monochrome;
    // With powers of two only, 5 x 3 grows to 8 x 4, which leaves three columns and one row
    // outside the picture.
    const auto upload = prepareTextureUpload(image, {false, true, 64});
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->width, 8);
    EXPECT_EQ(upload->height, 4);
    EXPECT_FLOAT_EQ(upload->sScale, 5.0f / 8.0f);
    EXPECT_FLOAT_EQ(upload->tScale, 3.0f / 4.0f);
    // Rows of the copy are 8 bytes apart, while those of the source are 5 apart.
    const auto at = [&](int x, int y) { return upload->pixels[y * 8 + x]; };
    EXPECT_EQ(at(0, 0), 10);
    EXPECT_EQ(at(4, 2), 24);
    EXPECT_EQ(at(5, 0), 14); // two padding columns repeat column 4
    EXPECT_EQ(at(6, 1), 19);
    EXPECT_EQ(at(7, 1), 0);  // the third is left empty
    EXPECT_EQ(at(2, 3), 22); // one padding row (height 4) repeats row 2
    // The corner follows both rules, column 4 and row 2, and so repeats the picture's last pixel.
    EXPECT_EQ(at(6, 3), 24);
    EXPECT_EQ(pixels, original);
}

// Whatever the byte order of the source, the copy has to match the upload format: B G R A when
// BGRA uploads are allowed, R G B A when they are not.
TEST(TextureUpload, AlphaFirstPixelsAreReorderedInTheCopy) {
    // One alpha-first pixel A R G B in memory order (big-endian).
    const std::vector<uint8_t> argb = {0xA0, 0x11, 0x22, 0x33};
    // The same pixel stored as a little-endian 32-bit value: B G R A.
    const std::vector<uint8_t> bgra = {0x33, 0x22, 0x11, 0xA0};
    struct Case {
        const char *name;
        const std::vector<uint8_t> *pixels;
        bool littleEndian, bgraUploads;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"big-endian to BGRA", &argb, false, true, {0x33, 0x22, 0x11, 0xA0}},
        {"little-endian is BGRA already", &bgra, true, true, {0x33, 0x22, 0x11, 0xA0}},
        {"big-endian to RGBA", &argb, false, false, {0x11, 0x22, 0x33, 0xA0}},
        {"little-endian to RGBA", &bgra, true, false, {0x11, 0x22, 0x33, 0xA0}},
    };
    for (const Case &c : cases) {
        // Kept to show that the reordering happens in the upload's own bytes and not in the
        // caller's.
        const std::vector<uint8_t> before = *c.pixels;
        PixelImage image = imageOf(*c.pixels, 1, 1, 32, 4);
        image.alpha = PixelImage::Alpha::PremultipliedFirst;
        image.littleEndian32 = c.littleEndian;
        const auto upload = prepareTextureUpload(image, {true, c.bgraUploads, 64});
        ASSERT_TRUE(upload) << c.name;
        // A single pixel gets no padding, so the upload is exactly 4 bytes and can be compared
        // whole.
        EXPECT_EQ(upload->pixels, c.expected) << c.name;
        EXPECT_EQ(*c.pixels, before) << c.name;
    }
}

} // namespace
