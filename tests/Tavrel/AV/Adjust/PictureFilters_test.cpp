/*
 * Draws a small picture of flat bands through PictureFilters into an offscreen framebuffer and
 * compares sampled pixels with the filter formulas worked out on the CPU. The fixture makes a
 * current GL context and a framebuffer, builds an image whose rows are longer than the picture is
 * wide, and loads it with initGL. The formula tests go through expectFilter, which clears, draws
 * one mode and amount, reads the framebuffer back and compares channel by channel. The other tests
 * look at the input texture's size, the blur at a band edge, the caller's GL state and an image
 * that is refused.
 */
#include "Tavrel/AV/Adjust/PictureFilters.h"

#include "Tavrel/AV/Adjust/HueMatrix.h"
#include "tests/support/gl_test_app.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using Colour = std::array<float, 3>; // 0..1

constexpr int W = 16, H = 12;
// Wider than W, so each row ends in 4 pixels that are not part of the picture. A filter that
// ignored the row length or the texture scale would skew the rows or show those pixels.
constexpr int kRowRoom = 20; // pixels of room in each row of the image

// Three flat bands in the top half, black below.
Colour pictureAt(int x, int y) {
    if (y >= 6)
        return {0, 0, 0};
    if (x < 6)
        return {200 / 255.0f, 60 / 255.0f, 30 / 255.0f};
    if (x < 11)
        return {20 / 255.0f, 120 / 255.0f, 240 / 255.0f};
    return {128 / 255.0f, 128 / 255.0f, 128 / 255.0f};
}

// Points well inside the flat areas (the blur's taps reach 2 texels).
constexpr std::pair<int, int> kSamples[] = {{2, 2}, {8, 3}, {13, 2}, {5, 9}};

// The framebuffer holds 0 to 1, so expected values are cut the same way: brightness 1.3 on 240 /
// 255 gives 1.241, which is read back as 255.
float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// The first band (200, 60, 30) gives 58.4 + 35.28 + 3.42, about 97 in each channel. The weights
// add up to 0.994, so even the grey band drops a little, from 128 to about 127.
Colour grey(const Colour &c) {
    // The greyscale weights at amount 1: 2 (w - 0.5) for w = 0.646, 0.794, 0.557.
    const float g = clamp01(0.292f * c[0] + 0.588f * c[1] + 0.114f * c[2]);
    return {g, g, g};
}

class PictureFiltersTest : public ::testing::Test {
protected:
    // The order matters: the context has to be current before the framebuffer object is made, and
    // the framebuffer has to be bound before initGL so that the tests can see whether it still is
    // afterwards. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        testing_support::glTestApplication();
        context = std::make_unique<QOpenGLContext>();
        ASSERT_TRUE(context->create());
        surface = std::make_unique<QOffscreenSurface>();
        surface->setFormat(context->format());
        surface->create();
        ASSERT_TRUE(context->makeCurrent(surface.get()));
        // The "system" framebuffer is an object of its own, so that a
        // return to framebuffer 0 would show.
        system = std::make_unique<QOpenGLFramebufferObject>(W, H);
        ASSERT_TRUE(system->bind());

        // The spare pixels at the end of each row keep 0xCD, so reading past the picture shows as
        // 205 in each channel and not as black.
        pixels.assign(kRowRoom * H * 4, 0xCD);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const Colour c = pictureAt(x, y);
                // Rows are kRowRoom pixels apart, not W: pixel (2, 1) starts at byte (20 + 2) * 4
                // = 88.
                uint8_t *p = &pixels[(y * kRowRoom + x) * 4];
                for (int i = 0; i < 3; ++i)
                    p[i] = static_cast<uint8_t>(std::lround(c[i] * 255));
                p[3] = 255;
            }
        image.pixels = pixels.data();
        image.width = W;
        image.height = H;
        image.bitsPerPixel = 32;
        image.bytesPerRow = kRowRoom * 4;
        image.alpha = PixelImage::Alpha::PremultipliedLast;
        filters = std::make_unique<PictureFilters>();
        ASSERT_TRUE(filters->initGL(image));
    }

    // The filters and the framebuffer go while the context is still current, because GL objects
    // can only be deleted with their context current.
    void TearDown() override {
        filters.reset();
        system.reset();
        if (context)
            context->doneCurrent();
    }

    GLint boundFramebuffer() {
        GLint bound = 0;
        context->functions()->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        return bound;
    }

    // Draws mode with amount and compares the sample points with expected.
    void expectFilter(int mode, float amount, const std::function<Colour(Colour)> &expected,
                      const char *name) {
        QOpenGLFunctions *gl = context->functions();
        // Magenta is in none of the bands, so a draw that covers nothing fails the comparison.
        gl->glClearColor(1, 0, 1, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        filters->drawGL(W, H, mode, amount);
        EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(system->handle())) << name;
        EXPECT_EQ(gl->glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << name;
        // toImage turns the rows so that y counts from the top, as in pictureAt, and the same x
        // and y index both.
        const QImage shown = system->toImage();
        for (const auto &[x, y] : kSamples) {
            const Colour want = expected(pictureAt(x, y));
            const QRgb got = shown.pixel(x, y);
            const int channels[3] = {qRed(got), qGreen(got), qBlue(got)};
            // Two levels of slack allow for rounding in 8-bit storage and in the GPU's arithmetic.
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(channels[i], std::lround(clamp01(want[i]) * 255), 2)
                    << name << " at (" << x << ", " << y << ") channel " << i;
        }
    }

    // Made once the application object exists.
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLFramebufferObject> system;
    // Backs image.pixels, which is a bare pointer, so the vector must not be resized while image
    // is in use.
    std::vector<uint8_t> pixels;
    PixelImage image;
    std::unique_ptr<PictureFilters> filters;
};

TEST_F(PictureFiltersTest, TheInputCoversThePictureOfItsRows) {
    EXPECT_EQ(filters->input().width, kRowRoom);
    EXPECT_EQ(filters->input().height, H);
    // The picture takes 16 of the texture's 20 columns, a scale of 0.8.
    EXPECT_FLOAT_EQ(filters->input().sScale, float(W) / kRowRoom);
    // The width of 20 above depends on this: with power-of-two textures only, 20 would be rounded
    // up to 32.
    EXPECT_TRUE(filters->renderer().nonPowerOfTwo);
    EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(system->handle()));
}

TEST_F(PictureFiltersTest, IdentityAmounts) {
    const auto same = [](Colour c) { return c; };
    expectFilter(kFilterBrightness, 1, same, "brightness 1");
    expectFilter(kFilterContrast, 1, same, "contrast 1");
    expectFilter(kFilterHue, 1, same, "hue 1");
    // Amount 1.5 is a quarter turn in TheFilterFormulas, so one unit is half a turn and 3 is 2 pi
    // away from the identity at 1.
    expectFilter(kFilterHue, 3, same, "hue 3 (a whole turn)");
    expectFilter(kFilterSaturation, 1, same, "extrapolate 1 from grey");
    expectFilter(kFilterSharpness, 1, same, "extrapolate 1 from blur");
    // Extrapolate 0 gives the degenerate picture.
    expectFilter(kFilterSaturation, 0, grey, "extrapolate 0 from grey");
    expectFilter(kFilterSharpness, 0, same, "extrapolate 0 from blur (flat areas)");
}

TEST_F(PictureFiltersTest, TheFilterFormulas) {
    struct Case {
        const char *name;
        int mode;
        float amount;
        std::function<Colour(Colour)> expected;
    };
    // Applies one formula to all three channels. f is captured by copy because the returned lambda
    // outlives this call.
    const auto each = [](std::function<float(float)> f) {
        return [f](Colour c) { return Colour{f(c[0]), f(c[1]), f(c[2])}; };
    };
    const Case cases[] = {
        {"brightness 1.3 adds 0.3", kFilterBrightness, 1.3f,
         each([](float c) { return c + 0.3f; })},
        {"brightness 0.6 subtracts 0.4", kFilterBrightness, 0.6f,
         each([](float c) { return c - 0.4f; })},
        {"contrast 1.5", kFilterContrast, 1.5f,
         each([](float c) { return (c - 0.5f) * 1.5f + 0.5f; })},
        {"contrast 0.25", kFilterContrast, 0.25f,
         each([](float c) { return (c - 0.5f) * 0.25f + 0.5f; })},
        {"saturation 0.5 is half way to grey", kFilterSaturation, 0.5f,
         [](Colour c) {
             const Colour g = grey(c);
             return Colour{(c[0] + g[0]) / 2, (c[1] + g[1]) / 2, (c[2] + g[2]) / 2};
         }},
        {"saturation 1.5 goes away from grey", kFilterSaturation, 1.5f,
         [](Colour c) {
             // For the first band's red, 200 against a grey of about 97 gives 200 + 51 = 251; its
             // blue, 30, falls below 0 and is clamped to 0.
             const Colour g = grey(c);
             return Colour{c[0] + (c[0] - g[0]) * 0.5f, c[1] + (c[1] - g[1]) * 0.5f,
                           c[2] + (c[2] - g[2]) * 0.5f};
         }},
        {"sharpness 2 keeps flat areas", kFilterSharpness, 2, [](Colour c) { return c; }},
        {"hue 1.5 rotates a quarter turn", kFilterHue, 1.5f,
         [](Colour c) {
             // The expected colour comes from huematrix itself, so this case checks that the
             // drawing applies that matrix, with row i giving output channel i, and not that the
             // matrix is right.
             float m[4][4];
             huematrix(m, 0.5f * std::numbers::pi_v<float>);
             Colour out{};
             for (int i = 0; i < 3; ++i)
                 out[i] = m[i][0] * c[0] + m[i][1] * c[1] + m[i][2] * c[2];
             return out;
         }},
    };
    for (const Case &c : cases)
        expectFilter(c.mode, c.amount, c.expected, c.name);
}

TEST_F(PictureFiltersTest, SharpnessExtrapolatesFromABlurAtEdges) {
    // At a band edge the blurred picture differs from the input: amount 0
    // shows it, amount 1 does not.
    filters->drawGL(W, H, kFilterSharpness, 0);
    // Column 6 is the first of the second band, and columns 4 and 5 are within the blur's reach.
    // Red steps from 200 to 20 at this edge, so a blurred value lies between the two, while the
    // unblurred one stays at 20.
    const QRgb blurred = system->toImage().pixel(6, 2);
    filters->drawGL(W, H, kFilterSharpness, 1);
    const QRgb sharp = system->toImage().pixel(6, 2);
    EXPECT_NEAR(qRed(sharp), 20, 2);
    EXPECT_GT(qRed(blurred), 40);
    EXPECT_LT(qRed(blurred), 190);
}

TEST_F(PictureFiltersTest, SingleFiltersLeaveTheCallersStateAsItWas) {
    QOpenGLFunctions *gl = context->functions();
    gl->glViewport(0, 0, W, H);
    gl->glEnable(GL_BLEND);
    GLint viewport[4] = {};
    // These are called directly and not through drawGL, so the viewport, blending and framebuffer
    // set up above must survive the filters' own work.
    filters->doContrast(1);
    filters->doBrightness(1.2f);
    filters->doHue(1);
    filters->doSaturation(0);
    gl->glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], W);
    EXPECT_EQ(viewport[3], H);
    EXPECT_TRUE(gl->glIsEnabled(GL_BLEND));
    EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(system->handle()));
    EXPECT_EQ(gl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PictureFiltersTest, AnImageTheFiltersCannotTakeIsRefused) {
    // Only the colour space differs from the image that SetUp loaded successfully, so nothing else
    // can be the reason for the refusal.
    PixelImage other = image;
    other.colourSpace = PixelImage::ColourSpace::Other;
    PictureFilters refused;
    EXPECT_FALSE(refused.initGL(other));
    // GL never hands out 0 as a texture name, so 0 means that no texture was kept.
    EXPECT_EQ(refused.input().name, 0u);
    refused.drawGL(W, H, kFilterBrightness, 1); // draws nothing, fails nothing
}

} // namespace
