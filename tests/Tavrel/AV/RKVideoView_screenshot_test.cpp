#include "Tavrel/AV/RKVideoView.h"

#include "tests/Tavrel/AV/frame_pictures.h"
#include "tests/support/gl_test_app.h"
#include "tests/support/screens.h"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

using namespace frame_pictures;

// A picture of the preview for people to look at: colour bars at 4:3 in a
// 16:9 view, kept in the build tree's screens/.
TEST(RKVideoViewScreenshot, ColourBarsAtFourByThreeInAWideView) {
    testing_support::glTestApplication();
    std::vector<uint8_t> ring(4 * kFrameBytes);
    for (size_t i = 0; i < 4; ++i)
        fillColourBars(ring.data() + i * kFrameBytes);

    RKVideoView view;
    view.resize(854, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setBufs(ring.data(), kFrameBytes, 4);
    view.setActiveFrameIndex(1);
    view.drawRect();
    QCoreApplication::processEvents();
    const QImage image = view.grabFramebuffer();

    const std::filesystem::path file = testing_support::screenshotPath("RKVideoView_colour_bars");
    ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
    std::cout << "screenshot: " << file.string() << "\n";

    // 640 x 480 at x 107; each bar is 80 pixels wide.
    const Rgb bars[] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                        {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(colourNear(image, 107 + 40 + 80 * i, 240, bars[i])) << "bar " << i;
    EXPECT_TRUE(colourNear(image, 50, 240, kBlackRgb));
    EXPECT_TRUE(colourNear(image, 800, 240, kBlackRgb));
}

} // namespace
