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
#include "tests/support/screens.h"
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

    // Stops playing, which finishes the recording, and reads its
    // statistics from the log.
    playback_testing::RecordingStatistics stopAndReadStatistics() {
        controller.stopPlaying();
        EXPECT_EQ(controller.lastRecordingStatus(), platform::AssetWriterStatus::Completed)
            << controller.lastRecordingError();
        const playback_testing::RecordingStatistics counts =
            playback_testing::recordingStatistics(log.messages());
        std::cout << "recorded " << counts.frames << " pictures, " << counts.framesRepeated
                  << " repeated, " << counts.framesLost << " lost; " << counts.samples
                  << " samples (" << counts.samplesDropped << " dropped)\n";
        return counts;
    }

    testing_support::ProgramLogCapture log;
    testing_support::TempDir folder;
    platform::VirtualAudioHardware hardware;
    platform::ScopedAudioHardware installedHardware{hardware};
    SimulatedTq500 sim{SimulatedTq500::Clock::RealTime};
    ScopedUsbHost host{sim};
    RKPlaybackController controller;
};

// A recording of the simulator's numbered pictures, read back slot by slot.
struct Slots {
    uint64_t firstNumber = 0; // the number of the file's first picture
    uint64_t own = 0;         // slots holding their own picture
    uint64_t repeats = 0;     // slots holding a copy of the one before, in place of a lost one
    uint64_t tail = 0;        // copies of the last picture at the end, up to the end of the sound
    std::vector<int64_t> numbers; // by slot from the first picture's; -1 where none
};

uint64_t numberOf(const testing_support::ProbedPicture &picture) {
    return platform::PictureNumberStamp::read(
        [&](int column, int row) { return picture.block(column, row); });
}

// Every slot from the file's first picture on holds its own picture (the
// first picture's number plus the slots since) or a copy of the picture in
// the slot before: no picture twice but as such a copy, none out of order,
// none before its slot. Copies after the last picture of its own are the
// file's tail.
Slots readSlots(const testing_support::ProbedStream &video) {
    Slots file;
    if (video.pictures.empty()) {
        ADD_FAILURE() << "no pictures";
        return file;
    }
    const int64_t firstSlot = std::llround(video.pictures.front().seconds / kT);
    file.firstNumber = numberOf(video.pictures.front());
    uint64_t pendingCopies = 0;
    int64_t last = -1; // the number of the picture before
    for (const auto &picture : video.pictures) {
        const int64_t slot = std::llround(picture.seconds / kT) - firstSlot;
        EXPECT_NEAR(picture.seconds, double(slot + firstSlot) * kT, 1e-6) << "off the grid";
        const uint64_t number = numberOf(picture);
        while (int64_t(file.numbers.size()) < slot)
            file.numbers.push_back(-1); // a slot the writer had no room for
        const uint64_t own = (file.firstNumber + uint64_t(slot)) & 0xFFFF;
        if (number == own) {
            ++file.own;
            file.repeats += pendingCopies;
            pendingCopies = 0;
        } else {
            EXPECT_EQ(int64_t(number), last)
                << "slot " << slot << " holds neither its own picture nor the one before";
            ++pendingCopies;
        }
        file.numbers.push_back(int64_t(number));
        last = int64_t(number);
    }
    file.tail = pendingCopies;
    return file;
}

// A minute recorded from the simulated device in real time as the recording
// page records: every picture of the device reaches the file once, in its
// own slot; a flash every five seconds lands within half a frame of its
// click; every frame lasts a frame period. With the machine loaded, pictures
// may be lost: each is counted, and its slot holds the picture before.
TEST_F(SimulatedPlaybackTest, AMinuteHoldsEveryPictureOnceInItsSlot) {
    sim.setPictureNumbers(true);
    ASSERT_EQ(controller.startPlaying(), 0);
    ASSERT_TRUE(waitForSound());
    std::this_thread::sleep_for(300ms);
    const uint64_t now = SyncMarks::pictureAt(sim.busMicroframe());
    constexpr int kMarks = 12;
    for (int k = 0; k < kMarks; ++k)
        sim.markSyncPicture(now + 30 + 150 * uint64_t(k));

    const std::filesystem::path path = folder.path() / "minute.mp4";
    controller.setVideoAspectratioH(4, 3);
    const uint64_t start = sim.busMicroframe();
    ASSERT_EQ(controller.startRecordingToPath(path.string()), 0);
    waitForBus(start, 60.0);
    const playback_testing::RecordingStatistics counts = stopAndReadStatistics();
    ASSERT_FALSE(HasFailure());

    const auto probed = testing_support::probeMediaFile(path, true);
    playback_testing::expectRecordingFormats(probed);
    ASSERT_FALSE(HasFatalFailure());
    const auto &video = *probed.video;
    const auto &audio = *probed.audio;
    const Slots file = readSlots(video);
    std::cout << "file: " << file.own << " pictures of their own, " << file.repeats << " repeated, "
              << file.tail << " at the end\n";
    EXPECT_EQ(file.own, counts.frames);
    EXPECT_EQ(file.repeats, counts.framesRepeated);
    EXPECT_GE(counts.framesLost, counts.framesRepeated);
    EXPECT_LE(file.tail, 3u);
    if (kKeepsUpWithRealTime) {
        EXPECT_NEAR(double(file.own + counts.framesLost), 60.0 / kT, 3.0);
    }
    // Unless the writer fell behind (then a picture before a gap lasts
    // longer), every frame lasts a frame period, the last one too.
    if (counts.framesLost == counts.framesRepeated) {
        for (const auto &packet : video.packets)
            ASSERT_EQ(packet.duration * 30000 * video.timeBaseNum, 1001 * video.timeBaseDen);
        EXPECT_EQ(video.avgFrameRateNum, 30000);
        EXPECT_EQ(video.avgFrameRateDen, 1001);
    }
    // The clock starts with the recording, the count with its first block:
    // a block may come in between. The file ends on the frame the sound
    // ends in.
    EXPECT_NEAR(counts.clock, counts.samples / 48000.0, 800 / 48000.0);
    EXPECT_NEAR(audio.durationSeconds, counts.samples / 48000.0, 1024 / 48000.0);
    EXPECT_NEAR(video.headerEndSeconds, audio.startSeconds + audio.durationSeconds,
                kT + 1024 / 48000.0);
    if (kKeepsUpWithRealTime) {
        EXPECT_NEAR(audio.durationSeconds, 60.0, kT);
    }

    // Every flash with its click, within half a frame (and the picture's
    // place on the sound, a microframe), early or late alike.
    double click = -1.0;
    int flashes = 0;
    for (int k = 0; k < kMarks; ++k) {
        click = firstClick(audio, click + 1.0);
        if (click < 0.0)
            break;
        const double flash = firstFlash(video, click - 1.0);
        if (flash < 0.0 || flash > click + 1.0) {
            EXPECT_GT(counts.framesLost, 0u) << "no flash for the click at " << click;
            continue;
        }
        ++flashes;
        std::cout << "flash " << flash - click << " s from its click at " << click << " s\n";
        EXPECT_LE(std::fabs(flash - click), kT / 2 + 0.5e-3) << "click at " << click;
    }
    EXPECT_GE(flashes, kKeepsUpWithRealTime ? kMarks - 1 : 1);
}

// A picture whose first field never reaches the host is lost: its slot
// holds the picture before, the statistics count it, and no picture comes
// before its time. A tenth of a second of sound lost on the bus keeps its
// place as silence, so the pictures after it keep theirs.
TEST_F(SimulatedPlaybackTest, ADroppedPictureLeavesItsSlotToThePictureBefore) {
    sim.setPictureNumbers(true);
    ASSERT_EQ(controller.startPlaying(), 0);
    ASSERT_TRUE(waitForSound());
    std::this_thread::sleep_for(300ms);
    const uint64_t dropped = SyncMarks::pictureAt(sim.busMicroframe()) + 90;
    sim.dropPicture(dropped);

    const std::filesystem::path path = folder.path() / "dropped.mp4";
    controller.setVideoAspectratioH(16, 9);
    const uint64_t start = sim.busMicroframe();
    ASSERT_EQ(controller.startRecordingToPath(path.string()), 0);
    waitForBus(start, 1.5);
    sim.losePackets(SimulatedTq500::Stream::Audio, 800);
    waitForBus(start, 6.0);
    const playback_testing::RecordingStatistics counts = stopAndReadStatistics();
    ASSERT_FALSE(HasFailure());

    const auto probed = testing_support::probeMediaFile(path, true);
    playback_testing::expectRecordingFormats(probed);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(probed.video->sarNum, 133);
    EXPECT_EQ(probed.video->sarDen, 100);
    const Slots file = readSlots(*probed.video);
    EXPECT_EQ(file.own, counts.frames);
    EXPECT_EQ(file.repeats, counts.framesRepeated);
    EXPECT_GE(counts.framesLost, 1u);
    EXPECT_GE(counts.framesRepeated, 1u);
    const int64_t at = int64_t(dropped) - int64_t(file.firstNumber);
    ASSERT_GT(at, 0);
    ASSERT_LT(at, int64_t(file.numbers.size()));
    EXPECT_EQ(file.numbers[size_t(at)], int64_t(dropped - 1)) << "its slot holds the one before";
    EXPECT_EQ(std::count(file.numbers.begin(), file.numbers.end(), int64_t(dropped)), 0);
}

// The preview of the simulator's picture, as a screenshot in the build
// tree's screens/.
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

    const std::filesystem::path file =
        testing_support::screenshotPath("RKPlaybackController_simulated_picture");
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
