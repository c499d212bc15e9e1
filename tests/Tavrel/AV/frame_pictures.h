#pragma once

// Test pictures in the device frame format ('2vuy': Cb Y0 Cr Y1 per pixel
// pair, 640 x 480) and read-back checks for the preview tests.

#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace frame_pictures {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 2;

// BT.601 limited-range values of full colours.
struct Ycc {
    uint8_t y, cb, cr;
};
constexpr Ycc kWhite{235, 128, 128};
constexpr Ycc kYellow{210, 16, 146};
constexpr Ycc kCyan{170, 166, 16};
constexpr Ycc kGreen{145, 54, 34};
constexpr Ycc kMagenta{106, 202, 222};
constexpr Ycc kRed{81, 90, 240};
constexpr Ycc kBlue{41, 240, 110};
constexpr Ycc kBlack{16, 128, 128};

struct Rgb {
    int r, g, b;
};

// Each pixel pair takes the colour of its left pixel.
template <typename Colour> void fill2vuy(uint8_t *frame, Colour colourAt) {
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; x += 2) {
            const Ycc c = colourAt(x, y);
            uint8_t *p = frame + (size_t(y) * kWidth + x) * 2;
            p[0] = c.cb;
            p[1] = c.y;
            p[2] = c.cr;
            p[3] = c.y;
        }
}

inline void fill2vuy(uint8_t *frame, Ycc colour) {
    fill2vuy(frame, [colour](int, int) { return colour; });
}

// White, black and red thirds, left to right (edges at even columns).
inline void fillThirds(uint8_t *frame) {
    fill2vuy(frame, [](int x, int) { return x < 214 ? kWhite : x < 426 ? kBlack : kRed; });
}

// Eight full colour bars of 80 pixels.
inline void fillColourBars(uint8_t *frame) {
    static constexpr Ycc bars[] = {kWhite, kYellow, kCyan, kGreen, kMagenta, kRed, kBlue, kBlack};
    fill2vuy(frame, [](int x, int) { return bars[x / 80]; });
}

inline ::testing::AssertionResult colourNear(const QImage &image, int x, int y, Rgb expected,
                                             int tolerance = 2) {
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return ::testing::AssertionFailure()
               << "(" << x << ", " << y << ") is outside the " << image.width() << " x "
               << image.height() << " picture";
    const QRgb pixel = image.pixel(x, y);
    const Rgb got{qRed(pixel), qGreen(pixel), qBlue(pixel)};
    if (std::abs(got.r - expected.r) > tolerance || std::abs(got.g - expected.g) > tolerance ||
        std::abs(got.b - expected.b) > tolerance)
        return ::testing::AssertionFailure()
               << "(" << x << ", " << y << ") is " << got.r << ", " << got.g << ", " << got.b
               << ", expected " << expected.r << ", " << expected.g << ", " << expected.b;
    return ::testing::AssertionSuccess();
}

constexpr Rgb kWhiteRgb{255, 255, 255};
constexpr Rgb kBlackRgb{0, 0, 0};
constexpr Rgb kRedRgb{255, 0, 0};

} // namespace frame_pictures
