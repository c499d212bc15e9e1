// The backend a whole program gets, and udev's view of the video nodes on
// a machine that has none.

#include "Platform/capture/capture_device.h"
#include "Platform/capture/v4l2_kernel.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

// Each test runs in a process of its own: the choice is made once.
TEST(CaptureBackendChoice, TheEnvironmentPicksVirtualDevicesForTheWholeProgram) {
    testing_support::ScopedEnv choice("SUITE_CAPTURE_BACKEND", "virtual");
    const auto video = CaptureDevice::devicesWithMediaType(CaptureMediaType::Video);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0]->localizedName(), "ZAVRIK LM52");
    EXPECT_TRUE(video[0]->hasMediaType(CaptureMediaType::Muxed));
    EXPECT_TRUE(video[0]->supportsSessionPreset(CaptureSessionPreset::Preset640x480));
    EXPECT_EQ(&captureBackend(), &captureBackend());
}

TEST(UdevVideoNodes, ListAndWatchWithoutNodesAndStopAtOnce) {
    VideoNodeDirectory &directory = udevVideoNodeDirectory();
    for (const VideoNode &node : directory.nodes())
        EXPECT_EQ(node.devnode.rfind("/dev/", 0), 0u) << node.devnode;
    directory.watch([](bool, const VideoNode &) {});
    directory.stopWatching();
    directory.watch([](bool, const VideoNode &) {});
    directory.stopWatching();
}

} // namespace
