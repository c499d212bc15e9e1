/*
 * Checks the list of known device classes and the dummy device that stands in for real hardware.
 * The dummy is used through the same calls as a device: attach, ask for the buffers and the
 * resolution, then ask repeatedly for the index of the current frame.
 */
#include "Tavrel/Device/RKDevice.h"

#include "Tavrel/Device/RKDeviceDummy.h"
#include "Tavrel/Device/TQ500/TQ500.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

TEST(RKDevice, TheTQ500IsTheOnlyKnownClass) {
    const std::vector<RKDeviceClass> classes = device_classes();
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(std::string(classes[0].name), "TQ500");
    // Comparing function addresses shows that the entry leads to TQ500's own functions, without
    // calling them or needing a device.
    EXPECT_EQ(classes[0].deviceIsConnected, &TQ500::deviceIsConnected);
    EXPECT_EQ(classes[0].getAttached, &TQ500::getAttached);
    EXPECT_EQ(std::string(RKDeviceDidDisconnectNotification), "RKDeviceDidDisconnectNotification");
}

TEST(RKDeviceDummy, ServesThreeStillFramesInTurn) {
    EXPECT_TRUE(RKDeviceDummy::deviceIsConnected());
    RKDeviceRef device = RKDeviceDummy::getAttached();
    ASSERT_NE(device, nullptr);
    unsigned char *bufs = nullptr;
    unsigned long size = 0, count = 0, x = 0, y = 0;
    EXPECT_EQ(device->getBufs(&bufs, &size, &count), 0);
    // 640 x 480 pixels at 2 bytes each make 614400 bytes per frame. The three frames lie back to
    // back, the first filled with 0xFF and the other two with zero.
    EXPECT_EQ(size, 614400u);
    EXPECT_EQ(count, 3u);
    EXPECT_TRUE(std::all_of(bufs, bufs + size, [](unsigned char b) { return b == 0xFF; }));
    EXPECT_TRUE(std::all_of(bufs + size, bufs + 3 * size, [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(device->getResolutionX(&x, &y), 0);
    EXPECT_EQ(x, 640u);
    EXPECT_EQ(y, 480u);

    // Sessions change nothing.
    EXPECT_EQ(device->setFormat(1), 0);
    EXPECT_EQ(device->startPlayback(), 0);
    // Starts outside the range 0 to 2, so the first 0 must have been written by getFrame. After
    // index 2 the count wraps to 0.
    unsigned long index = 9;
    for (unsigned long expected : {0ul, 1ul, 2ul, 0ul, 1ul}) {
        EXPECT_EQ(device->getFrame(&index), 0);
        EXPECT_EQ(index, expected);
    }
    EXPECT_EQ(device->stopPlayback(), 0);
    IOReturn status = kIOReturnError;
    EXPECT_FALSE(device->sessionEnded(&status));
}

TEST(RKDeviceDummy, MissingOutPointersStop) {
    RKDeviceRef device = RKDeviceDummy::getAttached();
    ASSERT_NE(device, nullptr);
    unsigned long value = 0;
    unsigned char *bufs = nullptr;
    // Each death check runs in a child process, so the device stays usable for the next one.
    EXPECT_DEATH(device->getResolutionX(nullptr, &value), "x");
    EXPECT_DEATH(device->getResolutionX(&value, nullptr), "y");
    EXPECT_DEATH(device->getFrame(nullptr), "index");
    EXPECT_DEATH(device->getBufs(nullptr, &value, &value), "bufs");
    EXPECT_DEATH(device->getBufs(&bufs, &value, nullptr), "count");
}

} // namespace
