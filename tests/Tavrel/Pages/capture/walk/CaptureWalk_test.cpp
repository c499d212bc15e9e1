// Tavrel on the virtual capture device (SUITE_CAPTURE_BACKEND=virtual,
// with virtual audio hardware), under X: the connection page finds the
// "ZAVRIK LM52" by its sound and its picture, page 7 previews the device's
// pattern, enters and leaves full screen, refuses it while recording, and
// records 5 s that read back as H.264 at the device's size and AAC at its
// rate, with each flash of the picture within a frame of its click.

#include "tests/Tavrel/Pages/capture/capture_walk.h"

#include <cmath>

namespace {

using capture_page_testing::CaptureWalk;
using capture_page_testing::firstClickOverTone;
using testing_support::firstFlash;

constexpr double kFrameSeconds = 1001.0 / 30000.0;

TEST_F(CaptureWalk, TheVirtualLm52PreviewsGoesFullScreenAndRecordsInSync) {
    SKIP_UNDER_THREAD_SANITIZER();
    ASSERT_STREQ(std::getenv("SUITE_CAPTURE_BACKEND"), "virtual");
    walkToPageSeven();
    EXPECT_EQ(state().g_DeviceModel, tavrel::kDeviceLM52) << "found by sound and picture";
    previewsThenGoesFullScreenAndBack();

    const auto probed = recordsFiveSeconds("walk", 640, 480, 48000);
    ASSERT_TRUE(probed.video && probed.audio);
    EXPECT_EQ(probed.audio->channels, 2);
    // The device flashes and clicks once a second: each flash in the file
    // lies within a frame of the click nearest to it.
    int pairs = 0;
    for (double from = 0.0;; from += 0.5) {
        const double flash = firstFlash(*probed.video, from);
        if (flash < 0)
            break;
        const double click = firstClickOverTone(*probed.audio, flash - 0.5);
        ASSERT_GT(click, 0.0) << "no click near the flash at " << flash;
        std::cout << "flash at " << flash << " s, click at " << click << " s\n";
        EXPECT_LE(std::fabs(flash - click), kFrameSeconds) << flash;
        ++pairs;
        from = flash;
    }
    EXPECT_GE(pairs, 3);
}

} // namespace
