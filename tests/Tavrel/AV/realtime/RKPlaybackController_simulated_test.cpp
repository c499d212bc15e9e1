// The playback controller on the simulated TQ500 in real time, through the
// whole chain: the device object and its capture engine, the monitoring
// output (virtual, on its own IO thread), the writer, the preview.

#include "Tavrel/AV/RKPlaybackController.h"

#include "Platform/audio/virtual_audio_hardware.h"
#include "Platform/usb/simulated_chip_registers.h"
#include "Platform/usb/simulated_tq500.h"
#include "Tavrel/AV/RKVideoView.h"
#include "Tavrel/Device/TQ500/hw.h"
#include "tests/Tavrel/AV/playback_fixture.h"
#include "tests/support/gl_test_app.h"
#include "tests/support/media_probe.h"
#include "tests/support/program_log.h"
#include "tests/support/temp_dir.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using platform::SimulatedTq500;
using platform::SyncMarks;
using playback_testing::eventually;
using playback_testing::firstClick;
using playback_testing::firstFlash;
using playback_testing::NoticeCounter;

constexpr double kT = 1001.0 / 30000.0;

// Under ThreadSanitizer the readers fall behind the real-time bus and lose
// packets (sound and its clock with them): only what does not depend on
// keeping up is checked there.
#ifdef __SANITIZE_THREAD__
constexpr bool kKeepsUpWithRealTime = false;
#else
constexpr bool kKeepsUpWithRealTime = true;
#endif

class SimulatedPlaybackTest : public ::testing::Test {
protected:
    SimulatedPlaybackTest() {
        platform::VirtualDeviceSettings settings;
        settings.name = "Speakers";
        settings.uid = "speakers";
        settings.direction = platform::AudioDirection::Output;
        settings.sampleRate = 44100;
        settings.runsOwnIOThread = true;
        hardware.addDevice(settings);
        sim.setAudioSource(std::make_shared<platform::ToneAudio>(440.0, 0.0)); // silence
        // The session brings the chips up through their register model.
        sim.addControlRequestHandler(std::make_shared<platform::SimulatedChipRegisters>());
    }
    ~SimulatedPlaybackTest() override { controller.stopPlaying(); }

    // Until the sound flows (after the chips' bring-up, about a second of
    // waits). The first reading resets the levels, whatever they were.
    bool waitForSound() {
        float reset[2];
        controller.getAudioLevels(reset);
        return eventually([&] {
            float levels[2];
            controller.getAudioLevels(levels);
            return levels[0] >= 0.0f;
        });
    }
    // Waits until the bus has moved `seconds` past `from` (a microframe).
    void waitForBus(uint64_t from, double seconds) {
        const auto target = from + uint64_t(seconds * 8000);
        while (sim.busMicroframe() < target)
            std::this_thread::sleep_for(1ms);
    }

    testing_support::ProgramLogCapture log;
    testing_support::TempDir folder;
    platform::VirtualAudioHardware hardware;
    platform::ScopedAudioHardware installedHardware{hardware};
    SimulatedTq500 sim{SimulatedTq500::Clock::RealTime};
    ScopedUsbHost host{sim};
    RKPlaybackController controller;
};

// Ten seconds recorded from the simulated device as the recording page
// records: 16:9, stopped by stopPlaying. Picture and sound carry two sync
// marks, one second in and nine seconds in.
TEST_F(SimulatedPlaybackTest, TenSecondsRecordedReadBackInStepWithTheirStatistics) {
    ASSERT_EQ(controller.startPlaying(), 0);
    ASSERT_TRUE(waitForSound());
    std::this_thread::sleep_for(300ms);
    const uint64_t now = SyncMarks::pictureAt(sim.busMicroframe());
    sim.markSyncPicture(now + 30);
    sim.markSyncPicture(now + 30 + 240);

    const std::filesystem::path path = folder.path() / "ten.mp4";
    controller.setVideoAspectratioH(16, 9);
    const uint64_t start = sim.busMicroframe();
    ASSERT_EQ(controller.startRecordingToPath(path.string()), 0);
    waitForBus(start, 10.0);
    controller.stopPlaying();
    EXPECT_FALSE(controller.isRecording());
    ASSERT_EQ(controller.lastRecordingStatus(), platform::AssetWriterStatus::Completed)
        << controller.lastRecordingError();

    const playback_testing::RecordingStatistics counts =
        playback_testing::recordingStatistics(log.messages());
    std::cout << "recorded " << counts.frames << " frames (" << counts.framesDropped
              << " dropped), " << counts.samples << " samples (" << counts.samplesDropped
              << " dropped), clock " << counts.clock << " s\n";
    // The clock starts with the recording, the count with its first block:
    // a block may come in between.
    EXPECT_NEAR(counts.clock, counts.samples / 48000.0, 800 / 48000.0);

    const auto probed = testing_support::probeMediaFile(path, true);
    playback_testing::expectRecordingFormats(probed);
    ASSERT_FALSE(HasFatalFailure());
    const auto &video = *probed.video;
    const auto &audio = *probed.audio;
    EXPECT_EQ(video.sarNum, 133);
    EXPECT_EQ(video.sarDen, 100);

    // About 300 frames, all of them in the file; sound of ten seconds, and
    // picture and sound of the same length.
    EXPECT_EQ(video.packets.size(), counts.frames - counts.framesDropped);
    EXPECT_NEAR(audio.durationSeconds, counts.samples / 48000.0, 1024 / 48000.0);
    EXPECT_NEAR(video.durationSeconds, audio.durationSeconds, kT);
    // The pictures, placed by their capture time, stop with the sound.
    EXPECT_LE(video.headerEndSeconds, audio.startSeconds + audio.durationSeconds + 1e-3);
    if (!kKeepsUpWithRealTime)
        return;
    EXPECT_NEAR(double(counts.frames), 10.0 / kT, 3.0);
    EXPECT_NEAR(audio.durationSeconds, 10.0, kT);

    // A/V sync: each flash lands with its click, at the start as nine
    // seconds later.
    const double flash1 = firstFlash(video, 0.0);
    const double click1 = firstClick(audio, 0.0);
    const double flash2 = firstFlash(video, flash1 + 1.0);
    const double click2 = firstClick(audio, click1 + 1.0);
    std::cout << "flash " << flash1 << " click " << click1 << " offset " << flash1 - click1
              << " s; flash " << flash2 << " click " << click2 << " offset " << flash2 - click2
              << " s\n";
    ASSERT_GT(flash1, 0.0);
    ASSERT_GT(click1, 0.0);
    ASSERT_GT(flash2, 0.0);
    ASSERT_GT(click2, 0.0);
    EXPECT_NEAR(click2 - click1, 240 * kT, 1e-3);
    // Each picture takes the frame slot nearest to the instant it was
    // captured, so it lands within half a frame of its sound (plus how far
    // apart the two readers noted that instant), at both marks alike; the
    // two may round to neighbouring slots.
    EXPECT_LE(std::fabs(flash1 - click1), kT);
    EXPECT_LE(std::fabs(flash2 - click2), kT);
    EXPECT_NEAR(flash1 - click1, flash2 - click2, kT + 1e-3);
}

// The preview of the simulator's picture, as a screenshot in the build
// tree (screenshots/ under the test's working folder).
TEST_F(SimulatedPlaybackTest, PreviewShowsTheSimulatorsPicture) {
    testing_support::glTestApplication();
    RKVideoView view;
    view.resize(640, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    controller.setVideoView(&view);
    ASSERT_EQ(controller.startPlaying(), 0);
    ASSERT_TRUE(waitForSound());
    QTest::qWait(300);
    const QImage image = view.grabFramebuffer();
    controller.stopPlaying();
    controller.setVideoView(nullptr);

    const std::filesystem::path folder = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "RKPlaybackController_simulated_picture.png";
    ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
    std::cout << "screenshot: " << file.string() << "\n";
    // The synthetic picture brightens down the rows and changes colour
    // along them (where the stream keeps up: lost packets leave rows of
    // the ring's first black).
    if (!kKeepsUpWithRealTime)
        return;
    EXPECT_LT(qGray(image.pixel(320, 8)) + 40, qGray(image.pixel(320, 470)));
    EXPECT_NE(image.pixel(40, 240), image.pixel(600, 240));
}

// A device that another program holds and a device that is unplugged are
// told apart, each on the main thread.
TEST_F(SimulatedPlaybackTest, BusyAndUnpluggedDevicesAreToldApartOnTheMainThread) {
    playback_testing::ScopedCoreApplication app;
    NoticeCounter unavailable(RKPlaybackControllerDeviceUnavailableNotification, &controller);
    NoticeCounter gone(RKDeviceDidDisconnectNotification, &controller);

    sim.setOpenedByAnotherProgram(true);
    ASSERT_EQ(controller.startPlaying(), 0); // the session opens the device later
    ASSERT_TRUE(eventually([&] { return unavailable.count.load() == 1; }));
    EXPECT_TRUE(unavailable.onMainThread.load());
    controller.stopPlaying();
    sim.setOpenedByAnotherProgram(false);
    const std::vector<std::string> lines = log.messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "capture session ended by itself: kIOReturnExclusiveAccess"),
              1);

    ASSERT_EQ(controller.startPlaying(), 0);
    ASSERT_TRUE(waitForSound());
    sim.unplug();
    ASSERT_TRUE(eventually([&] { return gone.count.load() == 1; }));
    EXPECT_TRUE(gone.onMainThread.load());
    QTest::qWait(200); // the session's end comes after
    EXPECT_EQ(unavailable.count.load(), 1);
    EXPECT_EQ(gone.count.load(), 1);
    controller.stopPlaying();
}

} // namespace
