#include "Tavrel/AV/RKPlaybackController.h"

#include "Platform/app/threads.h"
#include "tests/Tavrel/AV/playback_fixture.h"

#include <QCoreApplication>

#include <cmath>

namespace {

using namespace playback_testing;

constexpr double kT = kFramePeriod;

std::string descriptionLine(const char *which, double rate, uint32_t id, uint32_t flags,
                            uint32_t frameBytes, uint32_t channels, uint32_t bits) {
    char text[400];
    snprintf(text, sizeof text,
             "Audio %s: { Sample rate: %f, format ID: 0x%x, flags: 0x%x, bytes per packet: %u, "
             "frames per packet: %u, bytes per frame: %u, channels per frame: %u, bites per "
             "channel: %u, reserved: 0x0 }",
             which, rate, id, flags, frameBytes, frameBytes ? 1u : 0u, frameBytes, channels, bits);
    return text;
}

TEST_F(PlaybackTest, WithoutADeviceStartFailsAndTheLevelsKeepTheirValues) {
    FakeDeviceClass::attached.reset();
    EXPECT_EQ(controller.startPlaying(), -19);
    EXPECT_FALSE(controller.isPlaying());
    float levels[2] = {7, 7};
    controller.getAudioLevels(levels);
    EXPECT_EQ(levels[0], 0.0f); // as created
    EXPECT_EQ(levels[1], 0.0f);
    controller.getAudioLevels(levels);
    EXPECT_EQ(levels[0], -1.0f);
    EXPECT_EQ(levels[1], -1.0f);
    controller.stopPlaying(); // does nothing
    EXPECT_EQ(controller.volume(), 0.5f);
}

TEST_F(PlaybackTest, OneDeviceForTwoStartsAndStopOnlyOnce) {
    controller.setFormat(1);
    startHeld();
    EXPECT_EQ(controller.startPlaying(), 0);
    EXPECT_EQ(FakeDeviceClass::acquisitions.load(), 1);
    EXPECT_EQ(device->starts.load(), 1);
    EXPECT_EQ(device->lastFormat.load(), 1);

    clock.release();
    controller.stopPlaying();
    controller.stopPlaying();
    EXPECT_EQ(device->stops.load(), 1);
    EXPECT_FALSE(controller.isPlaying());
    EXPECT_EQ(hardware.startedIOProcCount(output), 0);
}

TEST_F(PlaybackTest, VideoThreadThatCannotStartLeavesNothingRunning) {
    platform::failThreadStart(1);
    EXPECT_EQ(controller.startPlaying(), -12);
    platform::failThreadStart(0);
    EXPECT_FALSE(controller.isPlaying());
    EXPECT_EQ(device->stops.load(), 1);
    EXPECT_EQ(hardware.startedIOProcCount(output), 0);
    startHeld(); // and a later start works
}

TEST_F(PlaybackTest, PeaksOfTheGainScaledSoundResetToMinusOneOnEveryRead) {
    startHeld();
    struct Case {
        const char *meaning;
        short left, right;
        float volume;
        float peakLeft, peakRight;
    };
    const Case cases[] = {
        {"full scale at unity gain", 32767, -32768, 1.0f, 32767.0f / 32768.0f, 1.0f},
        {"gain 5 goes above 1, unclipped", 32767, -16384, 5.0f, 5.0f * 32767.0f / 32768.0f, 2.5f},
        {"half gain", 16384, -8192, 0.5f, 0.25f, 0.125f},
        {"silence still counts as sound", 0, 0, 1.0f, 0.0f, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.meaning);
        controller.setVolume(c.volume);
        float levels[2];
        controller.getAudioLevels(levels); // reset
        device->pushAudio(400, c.left, c.right);
        device->pushAudio(400, 0, 0); // a quieter block keeps the peak
        controller.getAudioLevels(levels);
        EXPECT_FLOAT_EQ(levels[0], c.peakLeft);
        EXPECT_FLOAT_EQ(levels[1], c.peakRight);
        controller.getAudioLevels(levels);
        EXPECT_EQ(levels[0], -1.0f);
        EXPECT_EQ(levels[1], -1.0f);
    }
}

TEST_F(PlaybackTest, SoundIsMonitoredOnTheDefaultOutputAtItsRate) {
    device->audioAtStart = 400; // before the pipe exists: not monitored, no harm
    startHeld();
    controller.setVolume(2.0f);
    // The output runs first: a backlog found at its first pull is trimmed.
    hardware.runIOCycles(output, 1);
    for (int i = 0; i < 10; ++i)
        device->pushAudio(400, 8192, -4096); // 0.25 and -0.125
    hardware.runIOCycles(output, 4);         // 441 frames each
    const std::vector<float> heard = hardware.capturedOutput(output);
    ASSERT_EQ(heard.size(), 5u * 441 * 2);
    for (size_t i = 2 * (441 + 20); i < heard.size(); i += 2) { // past the converter's first frames
        ASSERT_NEAR(heard[i], 0.5f, 1e-5) << i;
        ASSERT_NEAR(heard[i + 1], -0.25f, 1e-5) << i;
    }

    // Sound that comes while the session ends finds no pipe and is dropped.
    device->onStop = [&] { device->pushAudio(400, 8192, 8192); };
    clock.release();
    controller.stopPlaying();
    EXPECT_EQ(hardware.startedIOProcCount(output), 0);
}

// Everything after the device's hook takes stereo: a block of another
// shape is refused whole, in every build, with one log line a session. It
// is neither heard nor measured, and a recording keeps its time as silence.
TEST_F(PlaybackTest, ABlockOfOtherThanTwoChannelsIsRefusedAndKeepsItsTime) {
    startHeld();
    hardware.runIOCycles(output, 1); // the output runs
    controller.setVideoAspectratioH(4, 3);
    ASSERT_EQ(controller.startRecordingToPath((folder.path() / "a.mp4").string()), 0);
    device->pushAudio(4000);
    float levels[2];
    controller.getAudioLevels(levels);
    for (unsigned long channels : {1ul, 4ul})
        device->pushBlock(std::vector<short>(400 * channels, 16384), channels);
    controller.getAudioLevels(levels);
    EXPECT_EQ(levels[0], -1.0f);
    EXPECT_EQ(levels[1], -1.0f);
    device->pushAudio(4000);
    hardware.runIOCycles(output, 20);
    const std::vector<float> heard = hardware.capturedOutput(output);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 0.0f), std::ptrdiff_t(heard.size()));
    EXPECT_EQ(messagesStartingWith("audio block of ").size(), 1u);
    EXPECT_EQ(countMessages("audio block of 400 frames of 1 channels refused: the capture sound "
                            "is stereo"),
              1);

    ASSERT_EQ(controller.stopRecording(), platform::AssetWriterStatus::Completed);
    const RecordingStatistics s = recordingStatistics(log.messages());
    EXPECT_EQ(s.samples, 8800u);
    EXPECT_EQ(s.samplesDropped, 800u);
}

TEST_F(PlaybackTest, LogsTheMonitoringFormats) {
    startHeld();
    EXPECT_EQ(countMessages(descriptionLine("input", 48000.0, 0x6c70636d, 9, 8, 2, 32)), 1);
    EXPECT_EQ(countMessages(descriptionLine("output", 44100.0, 0x6c70636d, 9, 8, 2, 32)), 1);
}

TEST_F(PlaybackTest, WithoutAnOutputDevicePlayingWorksSilently) {
    hardware.removeDevice(output);
    startHeld();
    EXPECT_EQ(countMessages(descriptionLine("output", 0.0, 0, 0, 0, 0, 0)), 1);
    device->pushAudio(400, 1000, 1000);
    float levels[2];
    controller.getAudioLevels(levels);
    EXPECT_GT(levels[0], 0.0f);
}

// --- Pacing on the audio clock ---

// The waits of the video thread, in frame periods, and how many frames it
// showed after each.
struct Pace {
    std::vector<double> waits;
    std::vector<uint64_t> framesAfter;
};

Pace paceOf(const std::vector<ScriptedClock::Sleep> &sleeps) {
    Pace pace;
    for (size_t i = 0; i + 1 < sleeps.size(); ++i) {
        pace.waits.push_back(std::chrono::duration<double>(sleeps[i].duration).count() / kT);
        pace.framesAfter.push_back(sleeps[i + 1].framesShown - sleeps[i].framesShown);
    }
    return pace;
}

// 1/48,000 s of audio rounding and 1 us of wait rounding, in frame periods.
constexpr double kPaceTolerance = 30e-6 / kT;

TEST_F(PlaybackTest, FramesFollowTheSoundOneFramePeriodApart) {
    PacedSound sound(*device);
    clock.setScript([&](std::chrono::nanoseconds d) { sound.advance(d.count() * 1e-9); }, 40);
    ASSERT_EQ(controller.startPlaying(), 0);
    ASSERT_TRUE(clock.waitUntilBlocked());
    const Pace pace = paceOf(clock.sleeps());
    ASSERT_EQ(pace.waits.size(), 39u);
    for (size_t i = 0; i < pace.waits.size(); ++i) {
        EXPECT_NEAR(pace.waits[i], 1.0, kPaceTolerance) << i;
        EXPECT_EQ(pace.framesAfter[i], 1u) << i;
    }
    // Frame 0 is shown at once, with no wait.
    EXPECT_EQ(clock.sleeps().front().framesShown, 1u);
}

TEST_F(PlaybackTest, StalledSoundStretchesTheWaitsToTwoFramesAtMost) {
    // The sound stops 10.5 frame periods in and comes back 9.5 later.
    PacedSound sound(*device);
    sound.stallBetween(10.5 * kT, 20 * kT);
    clock.setScript([&](std::chrono::nanoseconds d) { sound.advance(d.count() * 1e-9); }, 20);
    ASSERT_EQ(controller.startPlaying(), 0);
    ASSERT_TRUE(clock.waitUntilBlocked());
    const Pace pace = paceOf(clock.sleeps());
    // Waits before frames 1 to 19: one period each until the stall; then
    // longer while the clock stands still, but never above two periods (the
    // schedule moves on with the frames shown); once the sound is back, the
    // picture waits for the clock to reach the frame due, then keeps the
    // pace.
    const std::vector<double> expected = {1, 1,   1, 1, 1, 1, 1, 1, 1, 1,
                                          1, 1.5, 2, 2, 2, 2, 2, 1, 1};
    ASSERT_EQ(pace.waits.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(pace.waits[i], expected[i], kPaceTolerance) << "before frame " << i + 1;
        EXPECT_EQ(pace.framesAfter[i], 1u) << i;
    }
}

TEST_F(PlaybackTest, AHeldVideoThreadShowsTheFramesOwedBackToBack) {
    // Held 0.5 s in its wait before frame 10 while the sound flowed.
    PacedSound sound(*device);
    int sleepsSeen = 0;
    clock.setScript(
        [&](std::chrono::nanoseconds d) {
            sound.advance(d.count() * 1e-9 + (++sleepsSeen == 10 ? 0.5 : 0.0));
        },
        14);
    ASSERT_EQ(controller.startPlaying(), 0);
    ASSERT_TRUE(clock.waitUntilBlocked());
    const Pace pace = paceOf(clock.sleeps());
    ASSERT_EQ(pace.waits.size(), 13u);
    // 0.5 s is 14.985 frame periods: frames 10 to 24 follow back to back,
    // then frame 25 is due 0.5 ms later, and the pace is normal again.
    EXPECT_EQ(pace.framesAfter[9], 15u);
    EXPECT_NEAR(pace.waits[10], 15 - 0.5 / kT, kPaceTolerance);
    for (size_t i : {0u, 5u, 8u, 11u, 12u}) {
        EXPECT_NEAR(pace.waits[i], 1.0, kPaceTolerance) << i;
        EXPECT_EQ(pace.framesAfter[i], 1u) << i;
    }
}

// Ten minutes pass in the video thread's waits at once, with no sound (the
// device is held by another program, say); the waits after them take real
// time, as on the system clock.
class TenSilentMinutesClock final : public platform::Clock {
public:
    std::chrono::nanoseconds now() const override { return {}; }
    void sleepFor(std::chrono::nanoseconds duration) override {
        if (takesRealTime(duration))
            platform::systemClock().sleepFor(duration);
    }
    bool waitFor(std::unique_lock<std::mutex> &lock, std::condition_variable &condition,
                 std::chrono::nanoseconds duration, const std::function<bool()> &done) override {
        if (!takesRealTime(duration))
            return done();
        const bool cutShort = platform::systemClock().waitFor(lock, condition, duration, done);
        std::lock_guard<std::mutex> guard(mMutex);
        mCutShort = mCutShort || cutShort;
        return cutShort;
    }
    // Until a wait that takes real time has begun.
    bool waitUntilReal() {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, 20s, [&] { return mReal; });
    }
    std::chrono::nanoseconds longest() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLongest;
    }
    bool cutShort() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCutShort;
    }

private:
    bool takesRealTime(std::chrono::nanoseconds duration) {
        std::lock_guard<std::mutex> lock(mMutex);
        mLongest = std::max(mLongest, duration);
        if (mPassed < 10min) {
            mPassed += duration;
            return false;
        }
        mReal = true;
        mChanged.notify_all();
        return true;
    }

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::chrono::nanoseconds mPassed{0};
    std::chrono::nanoseconds mLongest{0};
    bool mReal = false;
    bool mCutShort = false;
};

// Without sound the waits stay at two frames, and a stop ends the one in
// progress instead of waiting it out: Stop does not freeze the window.
TEST_F(PlaybackTest, StopAfterTenMinutesWithoutSoundReturnsAtOnce) {
    TenSilentMinutesClock silent;
    platform::ScopedClock installed(silent);
    ASSERT_EQ(controller.startPlaying(), 0);
    ASSERT_TRUE(silent.waitUntilReal());
    const auto before = std::chrono::steady_clock::now();
    controller.stopPlaying();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, 100ms);
    EXPECT_TRUE(silent.cutShort());
    EXPECT_LE(std::chrono::duration<double>(silent.longest()).count(), 2 * kT);
}

// --- The preview ---

TEST_F(PlaybackTest, FramesAreCountedButNotDrawnWhileTheViewIsLocked) {
    controller.setVideoView(&view);
    PacedSound sound(*device);
    clock.setScript([&](std::chrono::nanoseconds d) { sound.advance(d.count() * 1e-9); }, 5);
    ASSERT_EQ(controller.startPlaying(), 0);
    ASSERT_TRUE(clock.waitUntilBlocked());
    EXPECT_EQ(view.draws.load(), int(device->framesShown.load()));

    controller.lockVideoView();
    const int drawn = view.draws.load();
    const uint64_t shown = device->framesShown.load();
    clock.allow(10);
    ASSERT_TRUE(eventually([&] { return device->framesShown.load() >= shown + 10; }));
    ASSERT_TRUE(clock.waitUntilBlocked());
    EXPECT_EQ(view.draws.load(), drawn);
    controller.unlockVideoView();

    clock.allow(3);
    ASSERT_TRUE(eventually([&] { return view.draws.load() >= drawn + 3; }));
}

TEST_F(PlaybackTest, TheViewHoldsTheRingOnlyWhileItIsTheControllersAndPlaying) {
    controller.setVideoView(&view); // not playing: no ring yet
    EXPECT_EQ(view.ringChanges.load(), 0);
    startHeld();
    unsigned char *ring = nullptr;
    unsigned long size = 0, count = 0;
    device->getBufs(&ring, &size, &count);
    EXPECT_EQ(view.bufs(), ring);
    EXPECT_EQ(view.size(), 614400u);
    EXPECT_EQ(view.count(), 4u);

    // A view swap under the lock, as the full-screen switch does: the new
    // view gets the ring, the old one lets go of it.
    CountingView fullScreen;
    controller.lockVideoView();
    controller.setVideoView(&fullScreen);
    controller.unlockVideoView();
    EXPECT_EQ(controller.videoView(), &fullScreen);
    EXPECT_EQ(fullScreen.bufs(), ring);
    EXPECT_EQ(view.bufs(), nullptr);

    // Stopping detaches the ring before the device goes.
    bool detachedFirst = false;
    device->onStop = [&] { detachedFirst = fullScreen.bufs() == nullptr; };
    clock.release();
    controller.stopPlaying();
    EXPECT_TRUE(detachedFirst);
    controller.setVideoView(nullptr);
}

// --- Threads ---

// The device's sound and pictures keep coming, the output drains the pipe
// on its own IO thread and the video thread draws, while the main thread
// swaps views, starts and stops recordings and stops playing.
TEST_F(PlaybackTest, StoppingWhileTheDeviceAudioKeepsComing) {
    platform::VirtualDeviceSettings speakers = testOutput(48000);
    speakers.name = "Speakers";
    speakers.uid = "speakers";
    speakers.runsOwnIOThread = true;
    hardware.setDefaultDevice(platform::AudioDirection::Output, hardware.addDevice(speakers));
    clock.setScript([](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }, size_t(-1));
    std::atomic<bool> pushing{true};
    std::thread audio([&] {
        for (int block = 0; pushing; ++block) {
            device->pushAudio(400, 3000, -3000);
            if (block % 4 == 0)
                device->completePicture(device->audioFramesPushed.load(), [](uint8_t *frame) {
                    FakeCaptureDevice::paintGrey(frame, 120);
                });
            std::this_thread::sleep_for(2ms);
        }
    });
    CountingView other;
    for (int round = 0; round < 3; ++round) {
        controller.setVideoView(&view);
        ASSERT_EQ(controller.startPlaying(), 0);
        controller.setVideoAspectratioH(16, 9);
        const std::string a = (folder.path() / ("a" + std::to_string(round) + ".mp4")).string();
        const std::string b = (folder.path() / ("b" + std::to_string(round) + ".mp4")).string();
        ASSERT_EQ(controller.startRecordingToPath(a), 0);
        std::this_thread::sleep_for(100ms);
        controller.lockVideoView();
        controller.setVideoView(&other);
        controller.unlockVideoView();
        EXPECT_EQ(controller.stopRecording(), platform::AssetWriterStatus::Completed);
        ASSERT_EQ(controller.startRecordingToPath(b), 0);
        std::this_thread::sleep_for(100ms);
        controller.stopPlaying(); // finishes b
        EXPECT_EQ(controller.lastRecordingStatus(), platform::AssetWriterStatus::Completed);
        float levels[2];
        controller.getAudioLevels(levels);
    }
    pushing = false;
    audio.join();
    controller.setVideoView(nullptr);
}

// --- Notices ---

TEST_F(PlaybackTest, DeviceGoneIsPostedAgainWithTheControllerAsSender) {
    NoticeCounter gone(RKDeviceDidDisconnectNotification, &controller);
    NoticeCounter unavailable(RKPlaybackControllerDeviceUnavailableNotification, &controller);
    startHeld();
    platform::NotificationCenter::defaultCenter().postOnMainThread(
        RKDeviceDidDisconnectNotification, static_cast<const RKDevice *>(device.get()));
    EXPECT_EQ(gone.count.load(), 1);
    // The session then ends with the device gone: no second notice.
    device->endSession(kIOReturnNoDevice);
    clock.release();
    const uint64_t shown = device->framesShown.load();
    ASSERT_TRUE(eventually([&] { return device->framesShown.load() > shown + 2; }));
    EXPECT_EQ(gone.count.load(), 1);
    EXPECT_EQ(unavailable.count.load(), 0);

    // Notices of other devices are not the controller's.
    const int other = 0;
    platform::NotificationCenter::defaultCenter().post(RKDeviceDidDisconnectNotification, &other);
    EXPECT_EQ(gone.count.load(), 1);
}

TEST_F(PlaybackTest, ASessionThatEndsByItselfIsToldApart) {
    clock.release();
    struct Case {
        IOReturn status;
        const char *line;
    };
    for (const Case &c : {Case{kIOReturnExclusiveAccess,
                               "capture session ended by itself: kIOReturnExclusiveAccess"},
                          Case{kIOReturnNoDevice, "capture session ended by itself: "
                                                  "kIOReturnNoDevice"}}) {
        SCOPED_TRACE(c.line);
        auto fresh = std::make_shared<FakeCaptureDevice>();
        FakeDeviceClass::attached = fresh;
        NoticeCounter unavailable(RKPlaybackControllerDeviceUnavailableNotification, &controller);
        NoticeCounter gone(RKDeviceDidDisconnectNotification, &controller);
        ASSERT_EQ(controller.startPlaying(), 0);
        fresh->endSession(c.status);
        ASSERT_TRUE(eventually([&] { return unavailable.count.load() == 1; }));
        const uint64_t shown = fresh->framesShown.load();
        ASSERT_TRUE(eventually([&] { return fresh->framesShown.load() > shown + 2; }));
        EXPECT_EQ(unavailable.count.load(), 1); // once per session
        EXPECT_EQ(gone.count.load(), 0);
        EXPECT_EQ(countMessages(c.line), 1);
        controller.stopPlaying();
    }
}

TEST_F(PlaybackTest, NoticesReachTheMainThread) {
    playback_testing::ScopedCoreApplication app;
    NoticeCounter gone(RKDeviceDidDisconnectNotification, &controller);
    NoticeCounter unavailable(RKPlaybackControllerDeviceUnavailableNotification, &controller);
    clock.release();
    ASSERT_EQ(controller.startPlaying(), 0);

    std::thread([&] {
        platform::NotificationCenter::defaultCenter().postOnMainThread(
            RKDeviceDidDisconnectNotification, static_cast<const RKDevice *>(device.get()));
    }).join();
    device->endSession(kIOReturnNoDevice);
    ASSERT_TRUE(eventually([&] { return gone.count.load() == 1; }));
    EXPECT_TRUE(gone.onMainThread.load());
    // The session's end is looked at on the main thread after the device's
    // own notice: it was the disconnect, nothing more is posted.
    const uint64_t shown = device->framesShown.load();
    ASSERT_TRUE(eventually([&] { return device->framesShown.load() > shown + 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(unavailable.count.load(), 0);
    controller.stopPlaying();

    // A device that could not be opened.
    auto busy = std::make_shared<FakeCaptureDevice>();
    FakeDeviceClass::attached = busy;
    ASSERT_EQ(controller.startPlaying(), 0);
    busy->endSession(kIOReturnExclusiveAccess);
    ASSERT_TRUE(eventually([&] { return unavailable.count.load() == 1; }));
    EXPECT_TRUE(unavailable.onMainThread.load());
    controller.stopPlaying();
}

} // namespace
