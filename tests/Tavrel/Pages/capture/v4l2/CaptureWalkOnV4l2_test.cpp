// Tavrel on the system's capture devices, under X: the LM52's picture from
// a scripted V4L2 node (card "ZAVRIK LM52", YUYV at 640 x 480 or 720 x 576,
// paced at 30000/1001), its sound from a 1 kHz sine source described
// "ZAVRIK LM52" on a PulseAudio server of the test's own, which also takes
// the monitoring. The connection page finds the LM52 by both, page 7
// previews the node's picture, enters and leaves full screen, refuses it
// while recording, and records 5 s that read back as H.264 at 640 x 480
// and AAC at the source's rate, carrying its tone.

#include "tests/Tavrel/Pages/capture/capture_walk.h"

#include "Platform/audio/pulse_audio_hardware.h"
#include "Platform/capture/scripted_v4l2_device.h"
#include "Platform/capture/system_capture_backend.h"
#include "tests/support/private_pulse_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tone_frequency.h"

namespace {

using capture_page_testing::CaptureWalk;

constexpr int kSourceRate = 48000;

class CaptureWalkOnV4l2 : public CaptureWalk {
protected:
    CaptureWalkOnV4l2() { shots = "tavrel_page7_v4l2"; }
    // The program goes before the devices it uses.
    ~CaptureWalkOnV4l2() override { delegate.reset(); }

    void SetUp() override {
        ASSERT_TRUE(server.running()) << "no PulseAudio daemon of the test's own";
        ASSERT_TRUE(server.loadNullSink("monitoring", "Monitoring", kSourceRate));
        ASSERT_TRUE(server.loadSineSource("lm52_tone", "ZAVRIK LM52", 1000.0, kSourceRate));
        hardware = std::make_unique<platform::PulseAudioHardware>();
        ASSERT_TRUE(hardware->isServerReachable());
        installedAudio = std::make_unique<platform::ScopedAudioHardware>(*hardware);
        nodes.addNode({}); // /dev/video0, "ZAVRIK LM52"
        backend = std::make_unique<platform::SystemCaptureBackend>(nodes, nodes, *hardware);
        installedCapture = std::make_unique<platform::ScopedCaptureBackend>(*backend);
    }

    testing_support::PrivatePulseServer server;
    testing_support::ScopedEnv pulseServer{"PULSE_SERVER", server.address()};
    std::unique_ptr<platform::PulseAudioHardware> hardware;
    std::unique_ptr<platform::ScopedAudioHardware> installedAudio;
    platform::ScriptedV4l2Device nodes;
    std::unique_ptr<platform::SystemCaptureBackend> backend;
    std::unique_ptr<platform::ScopedCaptureBackend> installedCapture;
};

TEST_F(CaptureWalkOnV4l2, TheScriptedLm52PreviewsGoesFullScreenAndRecordsItsTone) {
    SKIP_UNDER_THREAD_SANITIZER();
    walkToPageSeven();
    EXPECT_EQ(state().g_DeviceModel, tavrel::kDeviceLM52) << "found by sound and picture";
    EXPECT_TRUE(nodes.isStreaming("/dev/video0"));
    previewsThenGoesFullScreenAndBack();

    const auto probed = recordsFiveSeconds("v4l2", 640, 480, kSourceRate);
    ASSERT_TRUE(probed.video && probed.audio);
    EXPECT_FALSE(nodes.isStreaming("/dev/video0")) << "the session ended with the page";
    EXPECT_EQ(nodes.openFiles(), 0);
    // The sine, past the first half second (the AAC encoder's start).
    const auto &sound = probed.audio->channel0;
    ASSERT_GT(sound.size(), size_t(kSourceRate));
    EXPECT_NEAR(testing_support::strongestFrequency(sound, 1, kSourceRate, 500.0, 1500.0, 10.0,
                                                    kSourceRate / 2, kSourceRate),
                1000.0, 10.0);
}

} // namespace
