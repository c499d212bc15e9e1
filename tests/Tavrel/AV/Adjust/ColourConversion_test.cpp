/*
 * Checks conversions between YUV layouts and RGB, from single-pixel formulas up to whole pictures
 * with padded rows. Small pictures are synthesised from formulas of the pixel position, run
 * through a routine, and compared with a reference: a single-pixel function, a double-precision
 * matrix, or literal bytes. Destinations are often prefilled with a marker byte, so a skipped
 * pixel or a write into padding shows up as a wrong value, while exact heap sizes expose overruns.
 * The routines do not share one colour range or rounding, so each expectation belongs to its own
 * routine.
 */
#include "Tavrel/AV/Adjust/ColourConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Channels are int because the single-pixel converters write their results through int pointers.
// The defaulted comparison and the stream operator let EXPECT_EQ compare colours and print them.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Rgb &c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Returns b itself when every channel is within the tolerance, and a otherwise. Comparing the
// result with b therefore passes on a near match and still prints the real colour on a failure:
// {10, 20, 30} against {11, 20, 29} at tolerance 1 yields the second. Tolerance 0 demands
// equality.
Rgb near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
                   std::abs(a.b - b.b) <= tolerance
               ? b
               : a;
}

// Buffers of exactly the given size on the heap, so that AddressSanitizer
// reports a read or write past their end.
std::unique_ptr<uint8_t[]> exactBuffer(size_t size, uint8_t fill = 0) {
    auto buffer = std::make_unique<uint8_t[]>(size);
    std::fill_n(buffer.get(), size, fill);
    return buffer;
}

Rgb pixelAt(const uint8_t *rgb24, int width, int x, int y) {
    // Rows are taken as tightly packed, three bytes a pixel: (3, 1) in a picture 5 wide starts at
    // byte (5 + 3) * 3 = 24.
    const uint8_t *p = rgb24 + (y * width + x) * 3;
    return {p[0], p[1], p[2]};
}

// Turns the out-parameters into a return value, which lets the function serve directly as a rule
// in expectPicture.
Rgb yuv2rgbOf(int y, int u, int v) {
    Rgb c;
    yuv2rgb(y, u, v, &c.r, &c.g, &c.b);
    return c;
}

// BT.601 limited range in double precision, the reference of the table
// converters.
Rgb bt601(int y, int u, int v) {
    // 1.164383 is 255 / 219, so luma 16 maps to 0 and 235 to 255.
    const double c = 1.164383 * (y - 16);
    const auto clamp = [](double x) {
        // std::lround returns long and std::clamp needs all its arguments of one type, hence the
        // 0L and 255L.
        return static_cast<int>(std::clamp(std::lround(x), 0L, 255L));
    };
    return {clamp(c + 1.596027 * (v - 128)), clamp(c - 0.391762 * (u - 128) - 0.812968 * (v - 128)),
            clamp(c + 2.017232 * (u - 128))};
}

TEST(ColourConversion, EdgeValuesOfTheSinglePixelRules) {
    EXPECT_EQ(yuv2rgbOf(16, 128, 128), (Rgb{0, 0, 0}));
    EXPECT_EQ(yuv2rgbOf(235, 128, 128), (Rgb{254, 254, 254})); // 1.164 x 219, truncated
    EXPECT_EQ(yuv2rgbOf(0, 128, 128), (Rgb{0, 0, 0}));         // clamped, not wrapped
    EXPECT_EQ(yuv2rgbOf(255, 128, 128), (Rgb{255, 255, 255}));

    int y, u, v;
    // This direction uses the full range: white gives luma 255, while yuv2rgb already reaches 254
    // at luma 235. The two functions are therefore not inverses of each other. Green's luma is
    // 0.587 x 255 = 149.7, truncated to 149.
    rgb2yuv(0, 255, 0, &y, &u, &v);
    EXPECT_EQ(y, 149);
    EXPECT_EQ(u, 43); // -84.47 + 128, truncated
    EXPECT_EQ(v, 21);
    rgb2yuv(255, 255, 255, &y, &u, &v);
    EXPECT_EQ(y, 255);
    EXPECT_EQ(u, 128);
    EXPECT_EQ(v, 128);

    uint8_t by, bu, bv;
    rgb2yuv444(255, 0, 0, &by, &bu, &bv);
    EXPECT_EQ(by, 76);
    EXPECT_EQ(bu, 84);
    EXPECT_EQ(bv, 255);
}

TEST(ColourConversion, YCbCrConvertToRGBIsTheFullRangeJpegMatrixRounded) {
    // Steps of 15 and 17 both land on 0 and 255, so the extremes of each input are covered without
    // running all 16 million combinations.
    for (int y = 0; y < 256; y += 15)
        for (int cb = 0; cb < 256; cb += 17)
            for (int cr = 0; cr < 256; cr += 17) {
                Rgb got;
                YCbCrConvertToRGB(y, cb, cr, &got.r, &got.g, &got.b);
                const auto clamp = [](double x) {
                    return static_cast<int>(std::clamp(std::lround(x), 0L, 255L));
                };
                const Rgb jpeg{clamp(y + 1.402 * (cr - 128)),
                               clamp(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128)),
                               clamp(y + 1.772 * (cb - 128))};
                EXPECT_EQ(near(got, jpeg, 1), jpeg) << y << " " << cb << " " << cr;
            }
    // 128 is not a multiple of 17, so the grid above never meets neutral chroma; grey is checked
    // here, and exactly.
    Rgb grey;
    YCbCrConvertToRGB(128, 128, 128, &grey.r, &grey.g, &grey.b);
    EXPECT_EQ(grey, (Rgb{128, 128, 128}));
}

// One picture in every YUV layout, and every YUV-to-RGB24 routine over it.
class YuvPictures : public ::testing::Test {
protected:
    // Both sides are even, so every pixel has a chroma sample in either layout, and they differ,
    // so swapping width and height shows. With N = 48, a planar 4:2:2 picture takes 96 bytes and
    // I420 takes 72.
    static constexpr int W = 8, H = 6, N = W * H;

    // Luma and chroma that differ everywhere and give colours inside 0..255
    // (the 4:2:2 table rule derives green from the clamped red and blue).
    static int lumaAt(int x, int y) { return 80 + (x * 23 + y * 37) % 81; }
    // Chroma stays within 30 of neutral (98 to 158) and luma within 80 to 160. In BT.601 the
    // extremes are then blue at about 14 and 228, so no channel reaches a clamp. Widening these
    // ranges would break the 4:2:2 table cases.
    static int uAt(int cx, int cy) { return 98 + (cx * 41 + cy * 67) % 61; }
    static int vAt(int cx, int cy) { return 98 + (cx * 59 + cy * 29) % 61; }

    // Planar 4:2:2 (chroma per pixel pair and row) or I420 (per 2 x 2 block).
    static std::unique_ptr<uint8_t[]> planar(bool is420) {
        // Bytes in one chroma plane, 12 for I420 and 24 for 4:2:2. The U plane starts at N and the
        // V plane at N + chroma.
        const int chroma = is420 ? N / 4 : N / 2;
        auto picture = exactBuffer(N + 2 * chroma);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                picture[y * W + x] = static_cast<uint8_t>(lumaAt(x, y));
        const int rows = is420 ? H / 2 : H;
        for (int cy = 0; cy < rows; ++cy)
            for (int cx = 0; cx < W / 2; ++cx) {
                picture[N + cy * (W / 2) + cx] = static_cast<uint8_t>(uAt(cx, cy));
                picture[N + chroma + cy * (W / 2) + cx] = static_cast<uint8_t>(vAt(cx, cy));
            }
        return picture;
    }

    static std::unique_ptr<uint8_t[]> semiPlanar422() {
        auto picture = exactBuffer(2 * N);
        auto p = planar(false);
        std::copy_n(p.get(), N, picture.get());
        for (int k = 0; k < N / 2; ++k) {
            // The chroma is rearranged from the planar picture, U first in each pair: byte 48
            // comes from U at 48 and byte 49 from V at 72. Both layouts thus describe the same
            // image and can share one expectation.
            picture[N + 2 * k] = p[N + k];
            picture[N + 2 * k + 1] = p[N + N / 2 + k];
        }
        return picture;
    }

    // Every pixel of the RGB24 result against rule(y, u, v) with the
    // pixel's own chroma sample.
    static void expectPicture(const uint8_t *rgb, bool is420,
                              const std::function<Rgb(int, int, int)> &rule, int tolerance,
                              const std::string &name) {
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Chroma is expected to be repeated, not interpolated. Pixel (5, 3) uses sample
                // (2, 1) in I420 and (2, 3) in 4:2:2.
                const int cy = is420 ? y / 2 : y;
                const Rgb expected = rule(lumaAt(x, y), uAt(x / 2, cy), vAt(x / 2, cy));
                const Rgb got = pixelAt(rgb, W, x, y);
                // The counter moves only on a mismatch, so a broken routine reports its first
                // three wrong pixels instead of all 48.
                if (near(got, expected, tolerance) != expected && wrong++ < 3)
                    ADD_FAILURE() << name << " at (" << x << ", " << y << "): " << got
                                  << ", expected " << expected;
            }
    }
};

TEST_F(YuvPictures, EveryRoutineConvertsTheWholePicture) {
    const auto p422 = planar(false);
    const auto p420 = planar(true);
    const auto sp422 = semiPlanar422();
    struct Case {
        const char *name;
        // Receives only the destination. The lambdas capture the source pictures by reference, so
        // those must outlive the table.
        std::function<void(uint8_t *)> convert;
        bool is420;
        std::function<Rgb(int, int, int)> rule;
        // Zero where the rule is a single-pixel function that the routine must match exactly; 1 or
        // 2 where integer tables are held against the double-precision bt601.
        int tolerance;
    };
    const auto jpeg = [](int y, int u, int v) {
        Rgb c;
        YCbCrConvertToRGB(y, u, v, &c.r, &c.g, &c.b);
        return c;
    };
    const Case cases[] = {
        {"yuv422p_to_rgb24", [&](uint8_t *d) { yuv422p_to_rgb24(p422.get(), d, W, H); }, false,
         bt601, 2},
        {"yuv422sp_to_rgb24", [&](uint8_t *d) { yuv422sp_to_rgb24(sp422.get(), d, W, H); }, false,
         bt601, 2},
        {"yuv420p_to_rgb24", [&](uint8_t *d) { yuv420p_to_rgb24(p420.get(), d, W, H); }, true,
         bt601, 1},
        {"yuv422_to_rgb24_1", [&](uint8_t *d) { yuv422_to_rgb24_1(p422.get(), d, W, H); }, false,
         jpeg, 0},
        {"yuv420_to_rgb24_1",
         [&](uint8_t *d) {
             // The planes are passed separately here: U at 48 and V at 48 * 5 / 4 = 60, right
             // after the 12 bytes of U.
             yuv420_to_rgb24_1(p420.get(), p420.get() + N, p420.get() + N * 5 / 4, d, W, H);
         },
         true, yuv2rgbOf, 0},
        {"yuv420_to_rgb24_2", [&](uint8_t *d) { yuv420_to_rgb24_2(p420.get(), d, W, H); }, true,
         yuv2rgbOf, 0},
        {"yuv420_to_rgb24_3", [&](uint8_t *d) { yuv420_to_rgb24_3(p420.get(), d, W, H); }, true,
         yuv2rgbOf, 0},
        {"yuv_to_rgb24_1 planar 4:2:2",
         [&](uint8_t *d) { yuv_to_rgb24_1(kYuvTypePlanar422, p422.get(), d, W, H); }, false,
         yuv2rgbOf, 0},
        {"yuv_to_rgb24_1 I420",
         [&](uint8_t *d) { yuv_to_rgb24_1(kYuvTypePlanar420, p420.get(), d, W, H); }, true,
         yuv2rgbOf, 0},
        {"yuv_to_rgb24 I420",
         [&](uint8_t *d) { EXPECT_EQ(yuv_to_rgb24(kYuvTypePlanar420, p420.get(), d, W, H), 0); },
         true, bt601, 1},
        {"yuv_to_rgb24 planar 4:2:2",
         [&](uint8_t *d) { EXPECT_EQ(yuv_to_rgb24(kYuvTypePlanar422, p422.get(), d, W, H), 0); },
         false, bt601, 2},
        {"yuv_to_rgb24 semi-planar 4:2:2",
         [&](uint8_t *d) {
             EXPECT_EQ(yuv_to_rgb24(kYuvTypeSemiPlanar422, sp422.get(), d, W, H), 0);
         },
         false, bt601, 2},
    };
    for (const Case &c : cases) {
        // 0xEE is 238, above any channel value these samples can produce (about 228) even with the
        // tolerance added, so a pixel left unwritten cannot pass.
        auto rgb = exactBuffer(N * 3, 0xEE);
        c.convert(rgb.get());
        expectPicture(rgb.get(), c.is420, c.rule, c.tolerance, c.name);
    }
}

TEST(ColourConversion, BlackAndWhiteThroughTheTables) {
    struct Case {
        uint8_t y;
        Rgb yuv420p, yuv422p;
    };
    // White through the I420 table is 254: 76309 x 219 falls 9/65536 short
    // of 255 and the shift truncates.
    const Case cases[] = {{16, {0, 0, 0}, {0, 0, 0}}, {235, {254, 254, 254}, {255, 255, 255}}};
    for (const Case &c : cases) {
        // Everything starts as neutral chroma 128, then the first 16 bytes are overwritten with
        // the luma. The same buffers work for both layouts because luma comes first in each.
        std::vector<uint8_t> i420(4 * 4 * 3 / 2, 128), p422(4 * 4 * 2, 128);
        std::fill_n(i420.begin(), 16, c.y);
        std::fill_n(p422.begin(), 16, c.y);
        std::vector<uint8_t> rgb(4 * 4 * 3);
        yuv420p_to_rgb24(i420.data(), rgb.data(), 4, 4);
        // (3, 3) is the last pixel, so the loops have to run to the end of the picture for it to
        // be right.
        EXPECT_EQ(pixelAt(rgb.data(), 4, 3, 3), c.yuv420p) << int(c.y);
        yuv422p_to_rgb24(p422.data(), rgb.data(), 4, 4);
        EXPECT_EQ(pixelAt(rgb.data(), 4, 3, 3), c.yuv422p) << int(c.y);
    }
}

TEST(ColourConversion, AnUnknownTypeIsRefusedWithoutWriting) {
    std::vector<uint8_t> src(4 * 4 * 2, 128), dst(4 * 4 * 3, 0xAB);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(yuv_to_rgb24(5, src.data(), dst.data(), 4, 4), -1);
    // Fetching the text also ends the capture, so this has to come after the call. The message,
    // newline included, is part of what is checked.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "unsupport yuv type!\n");
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == 0xAB; }));
}

TEST(ColourConversion, OddSizesLeaveTheLastRowAndColumnAlone) {
    // 5 x 3 I420 by the layout's sizes: 15 luma bytes and 3 of each chroma.
    auto src = exactBuffer(15 + 3 + 3, 128);
    auto rgb = exactBuffer(15 * 3, 0xAB);
    // Work goes in whole 2 x 2 blocks: columns 0 to 3 of rows 0 and 1 are converted, while column
    // 4 and row 2 belong to no complete block.
    yuv420_to_rgb24_2(src.get(), rgb.get(), 5, 3);
    EXPECT_EQ(pixelAt(rgb.get(), 5, 4, 0), (Rgb{0xAB, 0xAB, 0xAB}));
    EXPECT_EQ(pixelAt(rgb.get(), 5, 0, 2), (Rgb{0xAB, 0xAB, 0xAB}));
    // (3, 1) is the far corner of the last whole block. Luma 128 with neutral chroma converts to
    // 130, so it cannot be mistaken for the marker 0xAB, which is 171.
    EXPECT_NE(pixelAt(rgb.get(), 5, 3, 1), (Rgb{0xAB, 0xAB, 0xAB}));
}

TEST(ColourConversion, SemiPlanarToPlanar) {
    // 4 x 2: Y 0..7, then interleaved chroma pairs.
    std::vector<uint8_t> sp422 = {0, 1, 2, 3, 4, 5, 6, 7, 10, 20, 11, 21, 12, 22, 13, 23};
    std::vector<uint8_t> p422(16);
    // All U bytes move ahead of all V bytes, and the luma is copied as it is. 4:2:2 has four pairs
    // for this size.
    yuv422sp_to_yuv422p(sp422.data(), p422.data(), 4, 2);
    EXPECT_EQ(p422, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 20, 21, 22, 23}));

    // The 4:2:0 form has one chroma row for the two luma rows, hence two pairs and 12 bytes in
    // all.
    std::vector<uint8_t> nv12 = {0, 1, 2, 3, 4, 5, 6, 7, 10, 20, 11, 21};
    std::vector<uint8_t> i420(12);
    yuv420sp_to_yuv420p(nv12.data(), i420.data(), 4, 2);
    EXPECT_EQ(i420, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 20, 21}));
}

// A UYVX picture of width x height whose rows are srcStride bytes, with
// distinct U, Y, V in every pixel.
struct Uyvx {
    // The whole buffer is filled with 0x77 before the pixels are written, so whatever lies beyond
    // width in a row keeps that value. The unused fourth byte of each pixel gets 0x99, which
    // differs from the padding. srcStride must be at least width * 4, or rows would overwrite each
    // other.
    Uyvx(int width, int height, int srcStride)
        : width(width), height(height), stride(srcStride),
          bytes(exactBuffer(size_t(srcStride) * height, 0x77)) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t *p = bytes.get() + y * srcStride + x * 4;
                p[0] = u(x, y);
                p[1] = luma(x, y);
                p[2] = v(x, y);
                p[3] = 0x99;
            }
    }
    // Luma grows by 1 a pixel and 20 a row, so a wrong column or row changes the value. At the
    // sizes used here none of the three formulas wraps or reaches the marker 0xEE.
    static uint8_t luma(int x, int y) { return static_cast<uint8_t>(10 + x + 20 * y); }
    static uint8_t u(int x, int y) { return static_cast<uint8_t>(100 + 2 * x + 8 * y); }
    static uint8_t v(int x, int y) { return static_cast<uint8_t>(200 - 2 * x - 8 * y); }
    // Mean of the 2 x 2 block that one chroma sample covers. Block (0, 0) is (100 + 102 + 108 +
    // 110) >> 2 = 105. The slopes make each sum a multiple of four, so the shift drops nothing.
    static uint8_t meanU(int cx, int cy) {
        return static_cast<uint8_t>((u(2 * cx, 2 * cy) + u(2 * cx + 1, 2 * cy) +
                                     u(2 * cx, 2 * cy + 1) + u(2 * cx + 1, 2 * cy + 1)) >>
                                    2);
    }
    // Falls where meanU rises, so exchanged chroma planes are noticed: block (0, 0) is (200 + 198
    // + 192 + 190) >> 2 = 195.
    static uint8_t meanV(int cx, int cy) {
        return static_cast<uint8_t>((v(2 * cx, 2 * cy) + v(2 * cx + 1, 2 * cy) +
                                     v(2 * cx, 2 * cy + 1) + v(2 * cx + 1, 2 * cy + 1)) >>
                                    2);
    }

    int width, height, stride;
    std::unique_ptr<uint8_t[]> bytes;
};

// Strides of source and planes that differ, in both directions: the row
// width is what both sides hold, and padding is never written.
TEST(ColourConversion, CompressUyvxWithStrides) {
    struct Case {
        const char *name;
        int width;     // pixels the source rows hold
        int srcStride; // bytes
        int lumaStride, chromaStride;
        // The routines take no width; the row length is the smaller of srcStride / 4 and the luma
        // stride. The padded source has room for 48 / 4 = 12 pixels but a luma stride of 8, so 8
        // are expected.
        int pixels; // expected pixels a row
    };
    const Case cases[] = {
        {"tight", 8, 32, 8, 4, 8},
        {"padded source", 8, 48, 8, 4, 8},
        {"padded planes", 8, 32, 16, 12, 8},
        {"planes narrower than the source", 8, 32, 6, 3, 6},
    };
    constexpr int H = 4;
    for (const Case &c : cases) {
        const Uyvx src(std::min(c.width, c.srcStride / 4), H, c.srcStride);
        auto y = exactBuffer(size_t(c.lumaStride) * H, 0xEE);
        auto u = exactBuffer(size_t(c.chromaStride) * H / 2, 0xEE);
        auto v = exactBuffer(size_t(c.chromaStride) * H / 2, 0xEE);
        uint8_t *planes[3] = {y.get(), u.get(), v.get()};
        // One entry for luma and one that U and V share.
        const int strides[2] = {c.lumaStride, c.chromaStride};
        compress_uyvx_to_i420(src.bytes.get(), c.srcStride, 0, H, planes, strides);
        for (int row = 0; row < H; ++row)
            for (int x = 0; x < c.lumaStride; ++x)
                EXPECT_EQ(y[row * c.lumaStride + x], x < c.pixels ? Uyvx::luma(x, row) : 0xEE)
                    << c.name << " Y " << x << "," << row;
        for (int row = 0; row < H / 2; ++row)
            for (int k = 0; k < c.chromaStride; ++k) {
                // Samples past half the row width must still hold the marker. With padded planes
                // that is 4 to 11 of each 12-byte chroma row.
                const bool inside = k < c.pixels / 2;
                EXPECT_EQ(u[row * c.chromaStride + k], inside ? Uyvx::meanU(k, row) : 0xEE)
                    << c.name << " U " << k << "," << row;
                EXPECT_EQ(v[row * c.chromaStride + k], inside ? Uyvx::meanV(k, row) : 0xEE)
                    << c.name << " V " << k << "," << row;
            }

        // NV12 with an interleaved plane of the same width in bytes.
        const int uvStride = 2 * c.chromaStride;
        auto luma = exactBuffer(size_t(c.lumaStride) * H, 0xEE);
        auto uv = exactBuffer(size_t(uvStride) * H / 2, 0xEE);
        uint8_t *nv12[2] = {luma.get(), uv.get()};
        const int nv12Strides[2] = {c.lumaStride, uvStride};
        // Same source and row range as the I420 call, so the same block means are expected, with U
        // on even bytes and V on odd ones.
        compress_uyvx_to_nv12(src.bytes.get(), c.srcStride, 0, H, nv12, nv12Strides);
        for (int row = 0; row < H / 2; ++row)
            for (int k = 0; k < c.chromaStride; ++k) {
                const bool inside = k < c.pixels / 2;
                EXPECT_EQ(uv[row * uvStride + 2 * k], inside ? Uyvx::meanU(k, row) : 0xEE)
                    << c.name << " NV12 U " << k;
                EXPECT_EQ(uv[row * uvStride + 2 * k + 1], inside ? Uyvx::meanV(k, row) : 0xEE)
                    << c.name << " NV12 V " << k;
            }
        // The I420 luma was verified above, so comparing against it covers the NV12 luma too,
        // padding included.
        EXPECT_TRUE(std::equal(luma.get(), luma.get() + c.lumaStride * H, y.get())) << c.name;
    }
}

TEST(ColourConversion, CompressUyvxKeepsToTheRowRange) {
    const Uyvx src(4, 6, 16);
    auto y = exactBuffer(4 * 6, 0xEE), u = exactBuffer(2 * 3, 0xEE), v = exactBuffer(2 * 3, 0xEE);
    uint8_t *planes[3] = {y.get(), u.get(), v.get()};
    const int strides[2] = {4, 2};
    // The range is half open, so rows 2 and 3 are converted. The plane pointers still refer to the
    // top of the picture: output lands at luma row 2 and chroma row 1, and the rows around it keep
    // the marker.
    compress_uyvx_to_i420(src.bytes.get(), 16, 2, 4, planes, strides);
    EXPECT_EQ(y[0], 0xEE);
    EXPECT_EQ(y[2 * 4], Uyvx::luma(0, 2));
    EXPECT_EQ(y[3 * 4 + 3], Uyvx::luma(3, 3));
    EXPECT_EQ(y[4 * 4], 0xEE);
    EXPECT_EQ(u[0], 0xEE);
    EXPECT_EQ(u[2], Uyvx::meanU(0, 1));
    EXPECT_EQ(u[4], 0xEE);
}

TEST(ColourConversion, ConvertUyvxToI444WithStrides) {
    const Uyvx src(6, 2, 32); // 6 pixels in rows of 8 pixels' room
    // Lies between the 6 picture pixels and the 8 that a source row has room for, so the row
    // length comes from the plane stride and takes in one padding pixel.
    constexpr int kLumaStride = 7;
    auto y = exactBuffer(kLumaStride * 2, 0xEE), u = exactBuffer(kLumaStride * 2, 0xEE),
         v = exactBuffer(kLumaStride * 2, 0xEE);
    uint8_t *planes[3] = {y.get(), u.get(), v.get()};
    // At full chroma resolution all three planes are laid out with the luma stride; the second
    // entry is passed as 0 and the U and V checks below index with kLumaStride.
    const int strides[2] = {kLumaStride, 0};
    convert_uyvx_to_i444(src.bytes.get(), 32, 0, 2, planes, strides);
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(y[row * kLumaStride + x], Uyvx::luma(x, row));
            EXPECT_EQ(u[row * kLumaStride + x], Uyvx::u(x, row));
            EXPECT_EQ(v[row * kLumaStride + x], Uyvx::v(x, row));
        }
        // The seventh column of the planes is beyond the source's picture,
        // whose eighth pixel is padding (0x77).
        EXPECT_EQ(y[row * kLumaStride + 6], 0x77);
    }
}

TEST(ColourConversion, Decompress420AndNv12WithStrides) {
    constexpr int W = 4, H = 4;
    struct Case {
        const char *name;
        int lumaStride, chromaStride, dstStride;
        int pixels;
    };
    const Case cases[] = {
        {"tight", W, W / 2, W * 4, W},
        {"padded luma, tight destination", W + 8, W / 2 + 4, W * 4, W},
        {"padded destination", W, W / 2, W * 4 + 12, W},
    };
    for (const Case &c : cases) {
        auto luma = exactBuffer(size_t(c.lumaStride) * H);
        auto u = exactBuffer(size_t(c.chromaStride) * H / 2);
        auto v = exactBuffer(size_t(c.chromaStride) * H / 2);
        auto uv = exactBuffer(size_t(c.chromaStride) * 2 * H / 2);
        // Values follow the position in the buffer, padding included, so reading with a wrong
        // stride gives a different number. With a chroma stride of 6, row 2 and x = 3 use sample 6
        // + 1 = 7, which is U 107 and V 207.
        for (int i = 0; i < c.lumaStride * H; ++i)
            luma[i] = static_cast<uint8_t>(i);
        for (int i = 0; i < c.chromaStride * H / 2; ++i) {
            u[i] = static_cast<uint8_t>(100 + i);
            v[i] = static_cast<uint8_t>(200 + i);
            // The interleaved plane carries the same samples as the separate ones, which lets one
            // check serve both routines.
            uv[2 * i] = u[i];
            uv[2 * i + 1] = v[i];
        }
        // Each destination pixel is a four-byte word of Y, U, V and 0. Chroma is repeated over its
        // 2 x 2 block.
        const auto check = [&](const uint8_t *dst, const char *routine) {
            for (int row = 0; row < H; ++row)
                for (int x = 0; x < c.dstStride / 4; ++x) {
                    const uint8_t *word = dst + row * c.dstStride + 4 * x;
                    // Beyond the picture the destination keeps its marker. Only the padded
                    // destination gets here: 28 / 4 = 7 words a row, of which 4 are written.
                    if (x >= c.pixels) {
                        EXPECT_EQ(word[0], 0xEE) << c.name << " " << routine;
                        continue;
                    }
                    const int k = (row / 2) * c.chromaStride + x / 2;
                    EXPECT_EQ(word[0], luma[row * c.lumaStride + x]) << c.name << " " << routine;
                    EXPECT_EQ(word[1], u[k]) << c.name << " " << routine;
                    EXPECT_EQ(word[2], v[k]) << c.name << " " << routine;
                    EXPECT_EQ(word[3], 0) << c.name << " " << routine;
                }
        };
        auto dst = exactBuffer(size_t(c.dstStride) * H, 0xEE);
        const uint8_t *planes[3] = {luma.get(), u.get(), v.get()};
        // Unlike the compress routines, this one is given a stride for each plane.
        const int strides[3] = {c.lumaStride, c.chromaStride, c.chromaStride};
        decompress_420(planes, strides, 0, H, dst.get(), c.dstStride);
        check(dst.get(), "decompress_420");

        auto dstNv12 = exactBuffer(size_t(c.dstStride) * H, 0xEE);
        const uint8_t *nv12[2] = {luma.get(), uv.get()};
        // Two interleaved bytes per chroma position, so the stride in bytes is doubled.
        const int nv12Strides[2] = {c.lumaStride, 2 * c.chromaStride};
        decompress_nv12(nv12, nv12Strides, 0, H, dstNv12.get(), c.dstStride);
        check(dstNv12.get(), "decompress_nv12");
    }
}

TEST(ColourConversion, Decompress422BothLumaPositionsAndStrides) {
    // Two rows of 2 pixel pairs; the source rows are padded to 12 bytes.
    constexpr int kSrcStride = 12, kDstStride = 16;
    auto src = exactBuffer(kSrcStride * 2, 0x55);
    const uint8_t pairs[2][8] = {{1, 2, 3, 4, 5, 6, 7, 8}, {11, 12, 13, 14, 15, 16, 17, 18}};
    for (int row = 0; row < 2; ++row)
        std::copy_n(pairs[row], 8, src.get() + row * kSrcStride);
    struct Case {
        int flags;
        uint8_t first[4], second[4]; // the words of the first pair of row 0
    };
    // The first word is the four source bytes unchanged. The second is the same with the pair's
    // second luma copied over the first: byte 3 into byte 1 for UYVY, byte 2 into byte 0 for YUYV.
    const Case cases[] = {{0, {1, 2, 3, 4}, {1, 4, 3, 4}},  // UYVY: luma at bytes 1 and 3
                          {1, {1, 2, 3, 4}, {3, 2, 3, 4}}}; // YUYV: luma at bytes 0 and 2
    for (const Case &c : cases) {
        auto dst = exactBuffer(kDstStride * 2, 0xEE);
        decompress_422(src.get(), kSrcStride, 0, 2, dst.get(), kDstStride, c.flags);
        EXPECT_TRUE(std::equal(c.first, c.first + 4, dst.get())) << c.flags;
        EXPECT_TRUE(std::equal(c.second, c.second + 4, dst.get() + 4)) << c.flags;
        // Row 1 begins 12 bytes into the source, so this value is right only if the source padding
        // is stepped over. Its first byte is 15 with either flag.
        EXPECT_EQ(dst[kDstStride + 8], 15) << c.flags; // second pair of row 1
    }
}

TEST(ColourConversion, I420ToRgbaOut) {
    // 2 x 2 of Y 100 with U 128 and V 228 (V' = 100).
    std::vector<uint8_t> i420 = {100, 100, 100, 100, 128, 228};
    std::vector<uint8_t> rgba(16);
    convertI420toARGB(rgba.data(), i420.data(), 2, 2);
    // The bytes in memory run R, G, B, A. With U neutral, blue stays at the luma of 100, and alpha
    // is set to 255.
    const uint8_t expected[4] = {237, 40, 100, 255}; // G = 100 - 0.598001 x 100
    for (int pixel = 0; pixel < 4; ++pixel)
        EXPECT_TRUE(std::equal(expected, expected + 4, rgba.data() + 4 * pixel)) << pixel;
}

TEST(ColourConversion, BgraToI420) {
    constexpr int W = 4, H = 2;
    std::vector<uint8_t> bgra;
    for (int i = 0; i < W * H; ++i) // pure green, alpha byte unused
        bgra.insert(bgra.end(), {0, 255, 0, 7});
    // The work buffer holds three bytes a pixel and is supplied by the caller. Without it the call
    // returns with the output untouched, which the first check confirms.
    std::vector<uint8_t> work(3 * W * H), i420(W * H * 3 / 2, 0xEE);
    convertARGBtoI420(i420.data(), bgra.data(), nullptr, W, H);
    EXPECT_TRUE(std::all_of(i420.begin(), i420.end(), [](uint8_t b) { return b == 0xEE; }));
    convertARGBtoI420(i420.data(), bgra.data(), work.data(), W, H);
    // The results match rgb2yuv for pure green: 149, 43 and 21.
    EXPECT_TRUE(std::all_of(i420.begin(), i420.begin() + 8, [](uint8_t b) { return b == 149; }));
    EXPECT_EQ(i420[8], 43);
    EXPECT_EQ(i420[9], 43);
    EXPECT_EQ(i420[10], 21);
    EXPECT_EQ(i420[11], 21);
}

TEST(ColourConversion, Rgb24ToYuv420) {
    // Called once, ahead of all the conversions in the loop.
    init_lookup_table();
    constexpr int W = 4, H = 2;
    struct Case {
        const char *name;
        uint8_t rgb[3];
        int bgr;
        int y, u, v;
    };
    // This routine produces limited range: black is 16 and red's luma 81. Setting the bgr flag
    // swaps the meaning of the outer bytes, so {255, 0, 0} is read as blue.
    const Case cases[] = {
        {"grey", {128, 128, 128}, 0, 125, 128, 128},
        {"black", {0, 0, 0}, 0, 16, 128, 128},
        {"red", {255, 0, 0}, 0, 81, 90, 239},
        {"the same bytes as BGR are blue", {255, 0, 0}, 1, 40, 239, 109},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> rgb;
        for (int i = 0; i < W * H; ++i)
            rgb.insert(rgb.end(), c.rgb, c.rgb + 3);
        std::vector<uint8_t> i420(W * H * 3 / 2);
        rgb24_to_yuv420(W, H, rgb.data(), i420.data(), c.bgr);
        // For 4 x 2, bytes 0 and 7 are the first and last luma, 8 and 9 are U, and 10 and 11 are
        // V.
        EXPECT_EQ(i420[0], c.y) << c.name;
        EXPECT_EQ(i420[7], c.y) << c.name;
        EXPECT_EQ(i420[8], c.u) << c.name;
        EXPECT_EQ(i420[9], c.u) << c.name;
        EXPECT_EQ(i420[10], c.v) << c.name;
        EXPECT_EQ(i420[11], c.v) << c.name;
    }
}

TEST(ColourConversion, Rgb24ToSeparatePlanes) {
    constexpr int W = 4, H = 2;
    struct Case {
        uint8_t rgb[3];
        int y, u, v;
    };
    // Full range here, unlike rgb24_to_yuv420: black is 0 and white 255. Blue's luma is 0.114 x
    // 255 = 29.07, truncated to 29.
    const Case cases[] = {
        {{255, 255, 255}, 255, 128, 128}, {{0, 0, 0}, 0, 128, 128}, {{0, 0, 255}, 29, 255, 107}};
    for (const Case &c : cases) {
        std::vector<uint8_t> rgb;
        for (int i = 0; i < W * H; ++i)
            rgb.insert(rgb.end(), c.rgb, c.rgb + 3);
        std::vector<uint8_t> y(W * H), u(W * H / 4), v(W * H / 4);
        rgb24_to_yuv420p(y.data(), u.data(), v.data(), rgb.data(), W, H);
        EXPECT_TRUE(std::all_of(y.begin(), y.end(), [&](uint8_t b) { return b == c.y; }));
        EXPECT_EQ(u, std::vector<uint8_t>(2, static_cast<uint8_t>(c.u)));
        EXPECT_EQ(v, std::vector<uint8_t>(2, static_cast<uint8_t>(c.v)));
    }
}

} // namespace
