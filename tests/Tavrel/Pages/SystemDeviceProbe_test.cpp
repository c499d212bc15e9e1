// The system's probe over the capture layer (scripted V4L2 nodes and
// virtual sound inputs, and the real kernel and udev), and the driver's
// USB search on the simulated TQ500.

#include "Tavrel/Pages/DeviceDetection.h"

#include "Platform/audio/virtual_audio_hardware.h"
#include "Platform/capture/scripted_v4l2_device.h"
#include "Platform/capture/system_capture_backend.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

namespace {

using namespace platform;
using tavrel::SystemDeviceProbe;
using Names = std::vector<std::string>;

ScriptedV4l2NodeSettings node(const char *devnode, uint32_t deviceCaps) {
    ScriptedV4l2NodeSettings settings;
    settings.devnode = devnode;
    settings.card = "ZAVRIK LM52";
    settings.deviceCaps = deviceCaps;
    return settings;
}

VirtualDeviceSettings sound(const char *name, AudioDirection direction) {
    VirtualDeviceSettings settings;
    settings.name = name;
    settings.uid = name;
    settings.direction = direction;
    return settings;
}

TEST(SystemDeviceProbe, VideoCaptureNodesByCardNameAndSoundInputsByName) {
    ScriptedV4l2Device nodes;
    nodes.addNode(node("/dev/video0", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING));
    // The same USB device's metadata node bears the same name.
    nodes.addNode(node("/dev/video1", V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING));
    VirtualAudioHardware audio;
    audio.addDevice(sound("Speakers", AudioDirection::Output));
    audio.addDevice(sound("Built-in Microphone", AudioDirection::Input));
    audio.addDevice(sound("ZAVRIK LM52", AudioDirection::Input));
    SystemCaptureBackend backend(nodes, nodes, audio);

    SystemDeviceProbe probe(backend);
    EXPECT_EQ(probe.videoDeviceNames(), Names{"ZAVRIK LM52"}) << "the metadata node is no device";
    EXPECT_EQ(probe.audioInputNames(), (Names{"Built-in Microphone", "ZAVRIK LM52"}));
    int64_t model = 0;
    EXPECT_TRUE(tavrel::checkConnectDevice(probe, model));
    EXPECT_EQ(model, 2);
}

TEST(SystemDeviceProbe, TheKernelWithoutVideoNodesAnswersNone) {
    if (!udevVideoNodeDirectory().nodes().empty())
        GTEST_SKIP() << "this machine has video nodes";
    VirtualAudioHardware audio;
    SystemCaptureBackend backend(systemV4l2Kernel(), udevVideoNodeDirectory(), audio);
    SystemDeviceProbe probe(backend);
    EXPECT_EQ(probe.videoDeviceNames(), Names{});
    EXPECT_EQ(probe.audioInputNames(), Names{});
}

// Each test runs in a process of its own: the USB host is chosen once.
TEST(SystemDeviceProbe, FindsTheSimulatedTQ500) {
    testing_support::ScopedEnv simulator("TQ500_SIMULATOR", "1");
    ScriptedV4l2Device noNodes;
    VirtualAudioHardware audio;
    SystemCaptureBackend backend(noNodes, noNodes, audio);
    SystemDeviceProbe probe(backend);
    EXPECT_TRUE(probe.isTQ500Connected());
    int64_t model = 0;
    EXPECT_TRUE(tavrel::checkConnectDevice(probe, model));
    EXPECT_EQ(model, 1);
}

} // namespace
