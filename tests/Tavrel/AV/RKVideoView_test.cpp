/*
 * Draws made-up camera frames into the preview widget and reads pixels back, checking colour,
 * placement, buffer choice, picture adjustment and use from two threads. The fixture shows one
 * view at 640 x 480. A test fills a ring it owns, attaches it, asks for a draw and samples the
 * repainted framebuffer. Every fixture test runs twice, once with the context choosing the colour
 * conversion and once with the shader forced, and both runs must give the same pixels. Sample
 * points are picked so that a stale, shifted or stretched picture gives another colour.
 */
#include "Tavrel/AV/RKVideoView.h"

#include "tests/Tavrel/AV/frame_pictures.h"
#include "tests/support/gl_test_app.h"

#include <QOpenGLContext>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using namespace frame_pictures;

// A frame ring of the device's shape, owned by the test (the device's
// part), with one picture per buffer.
struct TestRing {
    explicit TestRing(size_t count = 4) : count(count), bytes(new uint8_t[count * kFrameBytes]) {
        for (size_t i = 0; i < count; ++i)
            fillThirds(buffer(i));
    }
    // No range check: i must be below count. Buffers lie end to end, so buffer 2 starts at byte 2
    // x 614400 = 1228800.
    uint8_t *buffer(size_t i) { return bytes.get() + i * kFrameBytes; }

    size_t count;
    std::unique_ptr<uint8_t[]> bytes;
};

// Runs with the YCbCr texture (where the context has it) and with the
// conversion shader forced.
class RKVideoViewTest : public ::testing::TestWithParam<bool> {
protected:
    // The conversion is forced before the view is first shown, so no picture is painted with the
    // other one.
    void SetUp() override {
        testing_support::glTestApplication();
        view = std::make_unique<RKVideoView>();
        view->forceShaderConversion(GetParam());
        showAt(640, 480);
    }

    void showAt(int width, int height) {
        view->resize(width, height);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // A window system may apply a resize late, so this waits up to 100 x 10 ms for it. The
        // pixel positions in the tests hold only at the exact size.
        for (int i = 0; i < 100 && (view->width() != width || view->height() != height); ++i)
            QTest::qWait(10);
        ASSERT_EQ(view->size(), QSize(width, height));
    }

    // Only a plain pointer is handed over; the ring stays the test's property.
    void attach(TestRing &ring) { view->setBufs(ring.bytes.get(), kFrameBytes, ring.count); }

    // What the view shows after its pending repaints.
    QImage shown() {
        // Repaints that are already queued run first; the grab then renders the view once more and
        // returns that picture.
        QCoreApplication::processEvents();
        return view->grabFramebuffer();
    }

    std::unique_ptr<RKVideoView> view;
};

TEST_P(RKVideoViewTest, UsesTheYCbCrTextureWhereTheContextHasIt) {
    // The picture is thrown away: the call makes the view paint, so that its context and its
    // choice of conversion exist before they are queried.
    shown();
    const bool extension = view->context()->hasExtension("GL_MESA_ycbcr_texture");
    if (GetParam() || !extension)
        EXPECT_EQ(view->conversion(), RKVideoView::Conversion::Shader);
    else
        EXPECT_EQ(view->conversion(), RKVideoView::Conversion::YCbCrTexture);
}

TEST_P(RKVideoViewTest, WhiteBlackAndRedReadBackAtFourByThree) {
    TestRing ring;
    attach(ring);
    view->drawRect();
    const QImage image = shown();
    // The view has the frame's size, so columns map one to one. The samples are the middles of the
    // thirds: 214 / 2 = 107, (214 + 426) / 2 = 320 and (426 + 640) / 2 = 533.
    EXPECT_TRUE(colourNear(image, 107, 240, kWhiteRgb));
    EXPECT_TRUE(colourNear(image, 320, 240, kBlackRgb));
    EXPECT_TRUE(colourNear(image, 533, 240, kRedRgb));
    // First and last rows and columns: the frame covers the whole view,
    // its first row at the top.
    fill2vuy(ring.buffer(0), [](int, int y) { return y < 240 ? kRed : kWhite; });
    view->drawRect();
    const QImage halves = shown();
    EXPECT_TRUE(colourNear(halves, 0, 0, kRedRgb));
    EXPECT_TRUE(colourNear(halves, 639, 239, kRedRgb));
    EXPECT_TRUE(colourNear(halves, 0, 240, kWhiteRgb));
    EXPECT_TRUE(colourNear(halves, 639, 479, kWhiteRgb));
}

TEST_P(RKVideoViewTest, LetterboxesFourByThreeAndFillsAtSixteenByNine) {
    showAt(1280, 720);
    TestRing ring;
    attach(ring);
    view->drawRect();
    // 4:3: 960 x 720 at x 160, black bars either side.
    QImage image = shown();
    EXPECT_TRUE(colourNear(image, 80, 360, kBlackRgb));
    EXPECT_TRUE(colourNear(image, 1200, 360, kBlackRgb));
    // The frame is scaled by 1.5 from x 160, so view column 320 shows frame column (320 - 160) /
    // 1.5 = 106, in the white third.
    EXPECT_TRUE(colourNear(image, 320, 360, kWhiteRgb));
    EXPECT_TRUE(colourNear(image, 640, 360, kBlackRgb));
    EXPECT_TRUE(colourNear(image, 960, 360, kRedRgb));

    // 16:9 stretches the frame over the whole view.
    view->setAspectRaito(1);
    // The draw size is nominal and does not follow the view: it stays 640 wide although the view
    // is 1280 x 720.
    EXPECT_EQ(view->drawWidth(), 640);
    EXPECT_EQ(view->drawHeight(), 360);
    view->drawRect();
    image = shown();
    EXPECT_TRUE(colourNear(image, 80, 360, kWhiteRgb));
    EXPECT_TRUE(colourNear(image, 1200, 360, kRedRgb));
    EXPECT_TRUE(colourNear(image, 80, 5, kWhiteRgb));

    // Back to 4:3: the bars that held the picture are cleared.
    view->setAspectRaito(0);
    EXPECT_EQ(view->drawWidth(), 640);
    EXPECT_EQ(view->drawHeight(), 480);
    view->drawRect();
    image = shown();
    // This point was white in the 16:9 picture, so a bar that is not cleared would show here.
    EXPECT_TRUE(colourNear(image, 80, 360, kBlackRgb));
    EXPECT_TRUE(colourNear(image, 1200, 360, kBlackRgb));
    EXPECT_TRUE(colourNear(image, 320, 360, kWhiteRgb));
}

TEST_P(RKVideoViewTest, SixteenByNineInAFourByThreeViewHasBarsAboveAndBelow) {
    TestRing ring;
    attach(ring);
    view->setAspectRaito(1);
    view->drawRect();
    const QImage image = shown();
    // 640 wide at 16:9 is 360 high, which leaves (480 - 360) / 2 = 60 rows above and below. Rows
    // 30 and 450 are the middles of those bars.
    EXPECT_TRUE(colourNear(image, 107, 30, kBlackRgb));
    EXPECT_TRUE(colourNear(image, 107, 450, kBlackRgb));
    EXPECT_TRUE(colourNear(image, 107, 240, kWhiteRgb));
}

TEST_P(RKVideoViewTest, DrawsTheActiveBufferAndRefusesIndicesPastTheRing) {
    TestRing ring;
    const Ycc colours[] = {kWhite, kBlack, kRed, kGreen};
    for (size_t i = 0; i < 4; ++i)
        fill2vuy(ring.buffer(i), colours[i]);
    attach(ring);
    EXPECT_EQ(view->activeFrameIndex(), 0u);
    EXPECT_TRUE(view->setActiveFrameIndex(2));
    view->drawRect();
    EXPECT_TRUE(colourNear(shown(), 320, 240, kRedRgb));

    EXPECT_TRUE(view->setActiveFrameIndex(3));
    EXPECT_FALSE(view->setActiveFrameIndex(4));
    // A refused index leaves the earlier choice in place.
    EXPECT_EQ(view->activeFrameIndex(), 3u);
    view->drawRect();
    EXPECT_TRUE(colourNear(shown(), 320, 240, {0, 255, 0}));

    // A ring of three buffers: index 3 would be past its end.
    TestRing three(3);
    fill2vuy(three.buffer(2), kRed);
    view->setBufs(three.bytes.get(), kFrameBytes, three.count);
    // Attaching a ring goes back to buffer 0; the index 3 from the old ring would lie outside the
    // new one.
    EXPECT_EQ(view->activeFrameIndex(), 0u);
    EXPECT_FALSE(view->setActiveFrameIndex(3));
    EXPECT_TRUE(view->setActiveFrameIndex(2));
    view->drawRect();
    EXPECT_TRUE(colourNear(shown(), 320, 240, kRedRgb));
}

TEST_P(RKVideoViewTest, WithoutBuffersTheViewIsBlack) {
    // With no ring even index 0 is out of range.
    EXPECT_FALSE(view->setActiveFrameIndex(0));
    view->drawRect();
    EXPECT_TRUE(colourNear(shown(), 107, 240, kBlackRgb));

    TestRing ring;
    attach(ring);
    view->drawRect();
    EXPECT_TRUE(colourNear(shown(), 107, 240, kWhiteRgb));
    view->setBufs(nullptr, 0, 0);
    EXPECT_FALSE(view->setActiveFrameIndex(0));
    // No draw is asked for after detaching, so setBufs itself has to drop the last picture. Column
    // 107 was white until then.
    EXPECT_TRUE(colourNear(shown(), 107, 240, kBlackRgb));
}

// The device stops and frees its ring while the view lives on: nothing may
// read the freed buffers afterwards (AddressSanitizer watches).
TEST_P(RKVideoViewTest, DetachFreeAndResizeTouchNoFreedRing) {
    auto ring = std::make_unique<TestRing>();
    attach(*ring);
    view->drawRect();
    EXPECT_TRUE(colourNear(shown(), 107, 240, kWhiteRgb));

    // The order matters: the view lets go of the ring before the memory is freed.
    view->setBufs(nullptr, 0, 0);
    ring.reset();
    view->drawRect();
    showAt(800, 600);
    view->drawRect();
    const QImage image = shown();
    EXPECT_TRUE(colourNear(image, 400, 300, kBlackRgb));
    // 800 x 600 is 4:3, so there are no bars, and column 100 would show frame column 80, which is
    // white, if the old picture were still painted. The centre is black in either case.
    EXPECT_TRUE(colourNear(image, 100, 300, kBlackRgb));
}

TEST_P(RKVideoViewTest, TheRefreshTimerDrawsUntilStopped) {
    TestRing ring;
    fill2vuy(ring.buffer(0), kRed);
    attach(ring);
    // The test makes no draw call of its own; the waits run the event loop, which lets the timer
    // fire.
    view->startDrawing();
    QTest::qWait(100);
    EXPECT_TRUE(colourNear(shown(), 320, 240, kRedRgb));

    view->stopDrawing();
    fill2vuy(ring.buffer(0), kWhite);
    QTest::qWait(100);
    // Grabbing repaints the view, yet it stays red: painting uses the picture taken at the last
    // draw and does not read the ring again.
    EXPECT_TRUE(colourNear(shown(), 320, 240, kRedRgb));
}

// The playback controller draws from its video thread while the GUI thread
// paints: the staging copy keeps the two apart (ThreadSanitizer watches).
TEST_P(RKVideoViewTest, DrawRectFromAnotherThread) {
    TestRing ring;
    const Ycc colours[] = {kWhite, kBlack, kRed, kGreen};
    for (size_t i = 0; i < 4; ++i)
        fill2vuy(ring.buffer(i), colours[i]);
    attach(ring);
    std::atomic<bool> done{false};
    std::thread video([&] {
        for (uint64_t n = 0; n < 60; ++n) {
            view->setActiveFrameIndex(n % 4);
            view->drawRect();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The last draw is fixed as buffer 2, so the final colour is red however the threads
        // interleave. The flag is set after it, which keeps the GUI loop painting until then.
        view->setActiveFrameIndex(2);
        view->drawRect();
        done = true;
    });
    while (!done) {
        view->grabFramebuffer();
        QCoreApplication::processEvents();
    }
    // The join comes before the ring goes out of scope, as the thread draws from it.
    video.join();
    EXPECT_TRUE(colourNear(shown(), 320, 240, kRedRgb));
}

TEST_P(RKVideoViewTest, PictureAdjustment) {
    TestRing ring;
    attach(ring);
    view->drawRect();
    // One adjustment and the colours expected in the middle of each third. For brightness 1.5, 0.5
    // x 255 is added to each channel: black becomes 128, white stays at 255, and red becomes 255,
    // 128, 128.
    struct Case {
        const char *name;
        int mode;
        float value;
        Rgb white, black, red;
    };
    // Saturation 0 gives the luma-weighted grey of each colour: red is
    // 2 (0.646 - 0.5) of full scale.
    const Case cases[] = {
        {"brightness 1 is unchanged", 1, 1.0f, kWhiteRgb, kBlackRgb, kRedRgb},
        {"brightness 1.5 adds half", 1, 1.5f, kWhiteRgb, {128, 128, 128}, {255, 128, 128}},
        {"contrast 1 is unchanged", 2, 1.0f, kWhiteRgb, kBlackRgb, kRedRgb},
        {"contrast 0 is mid grey", 2, 0.0f, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}},
        {"hue 1 is unchanged", 3, 1.0f, kWhiteRgb, kBlackRgb, kRedRgb},
        {"saturation 1 is unchanged", 4, 1.0f, kWhiteRgb, kBlackRgb, kRedRgb},
        {"saturation 0 is grey", 4, 0.0f, {253, 253, 253}, kBlackRgb, {74, 74, 74}},
        {"another mode is the plain picture", 7, 0.0f, kWhiteRgb, kBlackRgb, kRedRgb},
    };
    for (const Case &c : cases) {
        // No new draw is requested, so the adjustment must apply to the picture already taken. The
        // cases share one view, so each setting must replace the one before: contrast 1 after
        // brightness 1.5 gives the plain picture again.
        view->setAdjustmeantMode(c.mode, c.value);
        const QImage image = shown();
        EXPECT_TRUE(colourNear(image, 107, 240, c.white)) << c.name;
        EXPECT_TRUE(colourNear(image, 320, 240, c.black)) << c.name;
        EXPECT_TRUE(colourNear(image, 533, 240, c.red)) << c.name;
    }
}

TEST_P(RKVideoViewTest, AdjustedPictureKeepsTheLetterbox) {
    showAt(1280, 720);
    TestRing ring;
    attach(ring);
    view->drawRect();
    view->setAdjustmeantMode(1, 1.5f);
    const QImage image = shown();
    // The bar stays at 0 where black inside the picture rises to 128, so the adjustment leaves the
    // letterbox alone.
    EXPECT_TRUE(colourNear(image, 80, 360, kBlackRgb));
    EXPECT_TRUE(colourNear(image, 320, 360, kWhiteRgb));
    EXPECT_TRUE(colourNear(image, 640, 360, {128, 128, 128}));
    EXPECT_TRUE(colourNear(image, 960, 5, {255, 128, 128}));
}

TEST_P(RKVideoViewTest, AViewWithAnotherViewsPixelFormatFillsItsBounds) {
    RKVideoView copy(QRect(0, 0, 800, 300), view->pixelFormat());
    EXPECT_EQ(copy.brightness(), 1.0f);
    EXPECT_EQ(copy.contrast(), 1.0f);
    EXPECT_EQ(copy.saturation(), 1.0f);
    // The two ways of constructing a view start with different values: 1 here, 0 for the fixture's
    // view.
    EXPECT_EQ(view->brightness(), 0.0f);
    EXPECT_EQ(copy.drawWidth(), 0);
    copy.forceShaderConversion(GetParam());
    copy.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&copy));
    TestRing ring;
    copy.setBufs(ring.bytes.get(), kFrameBytes, ring.count);
    copy.drawRect();
    QCoreApplication::processEvents();
    const QImage image = copy.grabFramebuffer();
    // With no aspect set, the frame is stretched to 800 x 300. Columns 5 and 794 show frame
    // columns 4 and 635; a 4:3 picture would span only x 200 to 600 and leave both black.
    EXPECT_TRUE(colourNear(image, 5, 150, kWhiteRgb));
    EXPECT_TRUE(colourNear(image, 794, 150, kRedRgb));
    EXPECT_TRUE(colourNear(image, 400, 5, kBlackRgb));

    // Three different values show up swapped arguments, and each is exact in binary, so plain
    // equality works.
    copy.setAdjustBrightness(0.5f, 2.0f, 0.25f);
    EXPECT_EQ(copy.brightness(), 0.5f);
    EXPECT_EQ(copy.contrast(), 2.0f);
    EXPECT_EQ(copy.saturation(), 0.25f);
}

// False only leaves the choice to the context, so the run named YCbCrTexture also uses the shader
// where the extension is absent.
INSTANTIATE_TEST_SUITE_P(Conversions, RKVideoViewTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Shader" : "YCbCrTexture";
                         });

} // namespace
