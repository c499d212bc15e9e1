#include "tests/Tavrel/Device/TQ500/session_fixture.h"

#include <functional>

namespace {

using namespace std::chrono_literals;
using platform::SimulatedTq500;
using testing_support::eventually;
using testing_support::RecordingDevice;
using testing_support::SessionTest;
using Stream = SimulatedTq500::Stream;

using CaptureSessionTest = SessionTest;

// The seconds a stopPlayback call takes in real time.
double stopSeconds(Device *engine) {
    const auto start = std::chrono::steady_clock::now();
    engine->stopPlayback();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(CaptureSessionTest, FullSessionPublishesThePictureAndDeliversContiguousBlocks) {
    makeEngine();
    EXPECT_EQ(engine->startPlayback(), 0);
    ASSERT_TRUE(waitForFrames(4));
    ASSERT_TRUE(waitForBlocks(60));
    // Starts as an error, so the success expected after the stop must have been stored by
    // sessionEnded.
    IOReturn status = kIOReturnError;
    EXPECT_FALSE(engine->sessionEnded(&status));

    ASSERT_TRUE(shownFrameIsAWholePicture());

    // When the stop returns, the readers and the run thread have logged their ends, so the blocks
    // and the log can be examined without new entries arriving.
    EXPECT_LT(stopSeconds(engine), 1.0);
    EXPECT_TRUE(blocks.whole());
    EXPECT_TRUE(blocks.contiguous());
    EXPECT_EQ(blocks.device(), engine);
    ASSERT_TRUE(engine->sessionEnded(&status));
    EXPECT_EQ(status, kIOReturnSuccess);

    for (const char *line :
         {"Device::startPlayback", "initializing device...!",
          "Detected video standard is KS_AnalogVideo_None; using KS_AnalogVideo_NTSC_M",
          "bandwidth available kIOReturnSuccess, 24576", "Device::stopPlayback",
          "video thread ending kIOReturnSuccess", "audio thread ending kIOReturnSuccess",
          "run thread ending kIOReturnSuccess"})
        EXPECT_EQ(countMessages(line), 1) << line;
    EXPECT_EQ(countMessages("max packet size = 3072"), 2);
    const std::vector<std::string> lines = messages();
    // A missing line gives end(), which would pass as later than a found one; the counts above
    // make sure that the compared lines exist.
    const auto at = [&](const char *line) { return std::find(lines.begin(), lines.end(), line); };
    EXPECT_LT(at("initializing device...!"), at("bandwidth available kIOReturnSuccess, 24576"));
    // Both readers must end before the run thread does. Their order between themselves is left
    // open, since they are separate threads.
    EXPECT_LT(at("audio thread ending kIOReturnSuccess"), at("run thread ending kIOReturnSuccess"));
    EXPECT_LT(at("video thread ending kIOReturnSuccess"), at("run thread ending kIOReturnSuccess"));
    // A failed check leaves a line with its file and line number, so a session without failures
    // has none from these files.
    for (const char *file : {"thread_run.cpp", "thread_read.cpp", "hw.cpp", "chip_stack.cpp"})
        EXPECT_EQ(locationLines(file), 0) << file;
}

TEST_F(CaptureSessionTest, BusyDeviceGetsTwoAttemptsThenNothingUntilStopped) {
    sim.setOpenedByAnotherProgram(true);
    RecordingDevice *device = makeRecordedEngine();
    engine->startPlayback();
    IOReturn status = kIOReturnSuccess;
    ASSERT_TRUE(waitForSessionEnd(&status));
    EXPECT_EQ(status, kIOReturnExclusiveAccess);

    // Two opens a second apart; nothing to close, no interface touched.
    const std::vector<RecordingDevice::Call> calls = device->calls();
    ASSERT_EQ(device->names(), (std::vector<std::string>{"open", "open"}));
    EXPECT_EQ(calls[1].at - calls[0].at, 1s);
    // One of the two seconds is the gap between the opens; the total shows that another second is
    // slept outside that gap.
    EXPECT_EQ(clock.slept(), 2s);
    // Each failed attempt logs all four checks of its chain; then the step.
    EXPECT_EQ(locationLines("thread_run.cpp"), 9);
    EXPECT_EQ(countMessages("run thread ending kIOReturnExclusiveAccess"), 1);
    EXPECT_EQ(countMessages("initializing device...!"), 0);

    // The session is still wanted: a start does nothing until a stop.
    engine->startPlayback();
    EXPECT_TRUE(engine->sessionEnded(&status));
    // startPlayback logs its line even when it starts nothing, so the unchanged number of opens is
    // what shows that no second session began.
    EXPECT_EQ(countMessages("Device::startPlayback"), 2);
    EXPECT_EQ(device->calls().size(), 2u);
    // The stop ends the wish for the old session; without it the start below would be ignored like
    // the one above.
    engine->stopPlayback();

    sim.setOpenedByAnotherProgram(false);
    engine->startPlayback();
    EXPECT_TRUE(waitForBlocks(10));
    EXPECT_TRUE(waitForFrames(2));
}

TEST_F(CaptureSessionTest, FailedAttemptIsClosedBeforeTheNextOne) {
    RecordingDevice *device = makeRecordedEngine();
    // The fault is used up by one call: the first resetDevice fails and the second goes through.
    device->fail("resetDevice", kIOReturnNotResponding);
    engine->startPlayback();
    ASSERT_TRUE(waitForBlocks(10));
    const std::vector<std::string> expected = {"open",
                                               "resetDevice",
                                               "close",
                                               "open",
                                               "resetDevice",
                                               "getConfigurationDescriptor",
                                               "setConfiguration"};
    const std::vector<std::string> names = device->names();
    // Only the beginning of the record is compared, because further calls follow once the device
    // is configured. The size check keeps std::equal from reading past the end of names.
    ASSERT_GE(names.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), names.begin()));
    const std::vector<RecordingDevice::Call> calls = device->calls();
    EXPECT_EQ(calls[3].at - calls[0].at, 1s);      // the retry, a second after the first attempt
    EXPECT_EQ(locationLines("thread_run.cpp"), 3); // the failed check and the two after it
    engine->stopPlayback();
    EXPECT_EQ(device->names().back(), "close");
    IOReturn status = kIOReturnError;
    ASSERT_TRUE(engine->sessionEnded(&status));
    EXPECT_EQ(status, kIOReturnSuccess);
}

TEST_F(CaptureSessionTest, OneSessionAtATime) {
    makeEngine();
    // No session: a stop returns at once.
    EXPECT_LT(stopSeconds(engine), 0.5);
    IOReturn status = kIOReturnError;
    // sessionEnded speaks of a session that ran and ended, so an engine that has never been
    // started answers false.
    EXPECT_FALSE(engine->sessionEnded(&status));

    engine->startPlayback();
    engine->startPlayback(); // the first one's run thread may not have begun yet
    ASSERT_TRUE(waitForBlocks(10));
    engine->startPlayback();
    EXPECT_LT(stopSeconds(engine), 1.0);
    // Three starts are logged but there is one bring-up and one run thread end, so the two extra
    // starts added no session.
    EXPECT_EQ(countMessages("Device::startPlayback"), 3);
    EXPECT_EQ(countMessages("initializing device...!"), 1);
    EXPECT_EQ(countMessages("run thread ending kIOReturnSuccess"), 1);

    // Sessions follow one another on the same engine.
    engine->startPlayback();
    EXPECT_TRUE(waitForBlocks(10));
    EXPECT_FALSE(engine->sessionEnded(&status));
    engine->stopPlayback();
    EXPECT_EQ(countMessages("run thread ending kIOReturnSuccess"), 2);
}

TEST_F(CaptureSessionTest, SetFormatChoosesTheNextSessionsInput) {
    makeEngine();
    EXPECT_EQ(engine->input.load(), 2);
    struct Case {
        int format;
        int result;
        int input;
    };
    // Format 1 selects input 0 and format 0 selects input 2. A refused format leaves the input
    // alone: 2 comes after format 1 and keeps 0, while -1 comes after format 0 and keeps 2.
    const Case cases[] = {
        {1, 0, 0}, {2, kIOReturnInvalid, 0}, {0, 0, 2}, {-1, kIOReturnInvalid, 2}, {1, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(engine->setFormat(c.format), c.result);
        EXPECT_EQ(engine->input.load(), c.input);
    }
    // Format 1 is in the table twice. The refused formats are logged too, so the line is written
    // before the format is judged or regardless of the result.
    EXPECT_EQ(countMessages("setting format to 1"), 2);
    for (const char *line : {"setting format to 0", "setting format to 2", "setting format to -1"})
        EXPECT_EQ(countMessages(line), 1) << line;
}

TEST_F(CaptureSessionTest, LastReleaseWhileTheSessionIsWantedKeepsTheEngine) {
    sim.setOpenedByAnotherProgram(true);
    makeEngine();
    engine->startPlayback();
    IOReturn status = kIOReturnSuccess;
    ASSERT_TRUE(waitForSessionEnd(&status)); // ended by itself, still wanted
    // With the session still wanted, this release must not free anything: it logs a warning, and
    // the buffers and the device object stay.
    engine->release();
    EXPECT_EQ(countMessages("Warning: thread still running"), 1);
    EXPECT_NE(engine->buf_base, nullptr);
    EXPECT_FALSE(engineDevice.expired());
    // Once stopped, the engine can go.
    engine->stopPlayback();
    // The reference was already given up by the release above, so the engine is freed directly.
    engine->_free();
    // Cleared so that nothing reaches the freed engine through the fixture's pointer afterwards.
    engine = nullptr;
    EXPECT_TRUE(engineDevice.expired());
}

TEST_F(CaptureSessionTest, UnplugEndsBothReadersAndIsReportedOnce) {
    makeEngine();
    // The hook receives the address of this local, so the engine that holds it is ended below,
    // before the test body returns.
    std::atomic<int> disconnects{0};
    engine->setDisconnectHook([](void *ctx, void *) { ++*static_cast<std::atomic<int> *>(ctx); },
                              &disconnects);
    engine->startPlayback();
    ASSERT_TRUE(waitForFrames(2));
    ASSERT_TRUE(waitForBlocks(10));

    sim.unplug();
    IOReturn status = kIOReturnSuccess;
    ASSERT_TRUE(waitForSessionEnd(&status, 2s));
    EXPECT_EQ(status, kIOReturnNoDevice);
    EXPECT_EQ(disconnects.load(), 1);
    EXPECT_EQ(countMessages("video thread ending kIOReturnNoDevice"), 1);
    EXPECT_EQ(countMessages("audio thread ending kIOReturnNoDevice"), 1);
    // The run thread's line reports success although the session's status is kIOReturnNoDevice:
    // the status comes from the readers, the line from the run thread's own work.
    EXPECT_EQ(countMessages("run thread ending kIOReturnSuccess"), 1);
    EXPECT_LT(stopSeconds(engine), 1.0);

    // Back on the bus the engine's old device object is gone for good: its
    // sessions end at the open. A new device object streams again.
    sim.replug();
    engine->startPlayback();
    ASSERT_TRUE(waitForSessionEnd(&status));
    EXPECT_EQ(status, kIOReturnNoDevice);
    // Still 1: a session that fails at the open of a vanished device does not report the
    // disconnect a second time.
    EXPECT_EQ(disconnects.load(), 1);
    endEngine();

    makeEngine();
    engine->startPlayback();
    EXPECT_TRUE(waitForFrames(2));
    EXPECT_TRUE(waitForBlocks(10));
}

// Faults of a real bus in the middle of a session: the session goes on.
TEST_F(CaptureSessionTest, LostPacketsTooOldReadsAndAStallAreSurvived) {
    struct Counted {
        uint64_t videoLost, audioLost, videoGaps, audioGaps;
    };
    struct Case {
        const char *name;
        std::function<void()> inject;
        const char *logged; // a line the fault leaves, or nullptr
        Counted counted;
    };
    const Case cases[] = {
        {"lost video packets",
         [this] { sim.losePackets(Stream::Video, 300); },
         nullptr,
         {300, 0, 0, 0}},
        {"lost audio packets",
         [this] { sim.losePackets(Stream::Audio, 300); },
         nullptr,
         {0, 300, 0, 0}},
        {"video read too old",
         [this] { sim.refuseReadAsTooOld(Stream::Video, 1); },
         "dropping packets",
         {0, 0, 1, 0}},
        {"audio read too old",
         [this] { sim.refuseReadAsTooOld(Stream::Audio, 1); },
         "dropping packets",
         {0, 0, 0, 1}},
        {"stalled control request",
         [this] {
             sim.stallControlRequests(1);
             uint8_t value[4] = {};
             platform::UsbDeviceRequest read{
                 0xC0, platform::BridgeRegisters::kReadRequest, 0x0F, 0x00, 4, value, 0};
             EXPECT_EQ(usbi_request_raw(engine->video_interface.load(), &read), kIOReturnSuccess);
             EXPECT_EQ(sim.pipeStallClears(), 1);
         },
         nullptr,
         {0, 0, 0, 0}},
    };
    makeEngine();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t mark = messages().size();
        engine->startPlayback();
        ASSERT_TRUE(waitForFrames(2));
        ASSERT_TRUE(waitForBlocks(10));
        c.inject();
        // Both readers read on past the fault.
        EXPECT_TRUE(waitForFrames(3));
        EXPECT_TRUE(waitForBlocks(50));
        IOReturn status = kIOReturnError;
        EXPECT_FALSE(engine->sessionEnded(&status));
        engine->stopPlayback();
        ASSERT_TRUE(engine->sessionEnded(&status));
        EXPECT_EQ(status, kIOReturnSuccess);
        EXPECT_EQ(countMessages("video thread ending kIOReturnSuccess", mark), 1);
        EXPECT_EQ(countMessages("audio thread ending kIOReturnSuccess", mark), 1);
        if (c.logged) {
            EXPECT_EQ(countMessages(c.logged, mark), 1);
        }
        EXPECT_EQ(engine->video_counts.lost_packets, c.counted.videoLost);
        EXPECT_EQ(engine->audio_counts.lost_packets, c.counted.audioLost);
        EXPECT_EQ(engine->video_counts.gaps, c.counted.videoGaps);
        EXPECT_EQ(engine->audio_counts.gaps, c.counted.audioGaps);
        EXPECT_EQ(locationLines("thread_read.cpp", mark), 0);
    }
}

// Every frame of sound a session delivers, as the hook gets it.
struct SessionSound {
    static void hook(void *ctx, void *, const short *samples, unsigned long frames,
                     unsigned long channels) {
        auto *self = static_cast<SessionSound *>(ctx);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->samples.insert(self->samples.end(), samples, samples + frames * channels);
    }
    size_t frames() const {
        std::lock_guard<std::mutex> lock(mutex);
        return samples.size() / 2;
    }
    mutable std::mutex mutex;
    std::vector<short> samples;
};

// Sound lost on the way keeps its place as silence: every frame delivered
// is either the simulator's frame of that place on the bus (its counter,
// the right channel its complement) or silence.
TEST_F(CaptureSessionTest, SoundLostOnTheWayKeepsItsPlaceAsSilence) {
    struct Case {
        const char *name;
        std::function<void()> inject;
        size_t leastSilence; // frames
    };
    const Case cases[] = {
        {"lost audio packets", [this] { sim.losePackets(Stream::Audio, 300); }, 300 * 6},
        {"audio read too old", [this] { sim.refuseReadAsTooOld(Stream::Audio, 1); }, 256 * 6},
    };
    makeEngine();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SessionSound sound;
        engine->setAudioHook(SessionSound::hook, &sound);
        engine->startPlayback();
        ASSERT_TRUE(eventually([&] { return sound.frames() >= 4000; }));
        c.inject();
        const size_t target = sound.frames() + 20000;
        ASSERT_TRUE(eventually([&] { return sound.frames() >= target; }));
        engine->stopPlayback();

        const std::vector<short> &heard = sound.samples;
        const auto left = [&](size_t k) { return uint16_t(heard[2 * k]); };
        const auto right = [&](size_t k) { return uint16_t(heard[2 * k + 1]); };
        const uint16_t offset = uint16_t(left(0));
        size_t silent = 0;
        for (size_t k = 0; k < heard.size() / 2; ++k) {
            if (left(k) == 0 && right(k) == 0) {
                ++silent;
                continue;
            }
            ASSERT_EQ(left(k), uint16_t(offset + k)) << "frame " << k << " out of its place";
            ASSERT_EQ(right(k), uint16_t(~left(k))) << "frame " << k;
        }
        EXPECT_GE(silent, c.leastSilence);
        const std::vector<std::string> lines = messages();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &line) {
            return line.rfind("audio lost on the way: ", 0) == 0;
        }));
    }
}

// The program is held up for a tenth of a second: each reader's next list
// comes too late, is refused, and the reader resynchronises; each gap is
// counted and the session goes on, its pictures whole again.
TEST_F(CaptureSessionTest, ReadersHeldUpLoseAGapAndResynchronise) {
    makeEngine();
    engine->startPlayback();
    ASSERT_TRUE(waitForFrames(2));
    ASSERT_TRUE(waitForBlocks(10));
    ASSERT_TRUE(blocks.contiguous());
    const int videoSyncs = sim.busFrameNumberReads(SimulatedTq500::kVideoInterface);
    const int audioSyncs = sim.busFrameNumberReads(SimulatedTq500::kAudioInterface);

    sim.holdUpReaders(100ms);
    // Past the pictures of the hold-up and the one the gap cut into.
    ASSERT_TRUE(waitForFrames(6));
    ASSERT_TRUE(waitForBlocks(50));
    EXPECT_TRUE(shownFrameIsAWholePicture());
    EXPECT_FALSE(blocks.contiguous()); // the sound of the gap is missing
    EXPECT_TRUE(blocks.whole());

    engine->stopPlayback();
    IOReturn status = kIOReturnError;
    ASSERT_TRUE(engine->sessionEnded(&status));
    EXPECT_EQ(status, kIOReturnSuccess);
    const uint64_t videoGaps = engine->video_counts.gaps, audioGaps = engine->audio_counts.gaps;
    EXPECT_GE(videoGaps, 1u);
    EXPECT_GE(audioGaps, 1u);
    EXPECT_EQ(countMessages("dropping packets"), static_cast<int>(videoGaps + audioGaps));
    EXPECT_EQ(sim.busFrameNumberReads(SimulatedTq500::kVideoInterface) - videoSyncs,
              static_cast<int>(videoGaps));
    EXPECT_EQ(sim.busFrameNumberReads(SimulatedTq500::kAudioInterface) - audioSyncs,
              static_cast<int>(audioGaps));
    EXPECT_EQ(locationLines("thread_read.cpp"), 0);
}

// Two seconds of nothing but lost packets on both pipes: the readers read on
// and count them, one line tells of it, and the session's final status is
// the lost packets'.
TEST_F(CaptureSessionTest, DeviceSendingOnlyLostPacketsFailsTheSessionOnce) {
    constexpr int kTwoSeconds = 2 * 8000;
    makeEngine();
    engine->startPlayback();
    ASSERT_TRUE(waitForFrames(2));
    ASSERT_TRUE(waitForBlocks(10));
    sim.losePackets(Stream::Video, kTwoSeconds);
    sim.losePackets(Stream::Audio, kTwoSeconds);
    ASSERT_TRUE(eventually([&] {
        return engine->video_counts.lost_packets >= kTwoSeconds &&
               engine->audio_counts.lost_packets >= kTwoSeconds;
    }));
    IOReturn status = kIOReturnError;
    EXPECT_FALSE(engine->sessionEnded(&status));
    EXPECT_TRUE(waitForBlocks(10)); // the sound is back

    engine->stopPlayback();
    ASSERT_TRUE(engine->sessionEnded(&status));
    EXPECT_EQ(status, kIOUSBNotSent2Err);
    EXPECT_EQ(engine->video_counts.lost_packets, static_cast<uint64_t>(kTwoSeconds));
    EXPECT_EQ(engine->audio_counts.lost_packets, static_cast<uint64_t>(kTwoSeconds));
    const std::vector<std::string> lines = messages();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &line) {
                                return line.find("nothing usable for a second") !=
                                       std::string::npos;
                            }),
              1);
    EXPECT_EQ(countMessages("video thread ending kIOReturnSuccess"), 1);
    EXPECT_EQ(countMessages("audio thread ending kIOReturnSuccess"), 1);
}

// A reader error ends that reader only; the run thread waits for the other
// one until the stop.
TEST_F(CaptureSessionTest, WedgedVideoEndsOnlyTheVideoReader) {
    makeEngine();
    engine->startPlayback();
    ASSERT_TRUE(waitForFrames(2));
    sim.hangPackets(Stream::Video, true);
    // The log is polled because sessionEnded stays false as long as the audio reader runs.
    ASSERT_TRUE(eventually(
        [&] { return countMessages("video thread ending kIOReturnNotResponding") == 1; }));
    EXPECT_TRUE(waitForBlocks(50));
    IOReturn status = kIOReturnError;
    EXPECT_FALSE(engine->sessionEnded(&status));
    EXPECT_EQ(countMessages("run thread ending kIOReturnSuccess"), 0);
    EXPECT_LT(stopSeconds(engine), 1.0);
    ASSERT_TRUE(engine->sessionEnded(&status));
    // The video reader's error is kept as the session's status, although the audio reader ended
    // well and the session ended by a stop.
    EXPECT_EQ(status, kIOReturnNotResponding);
    EXPECT_EQ(countMessages("audio thread ending kIOReturnSuccess"), 1);
    EXPECT_EQ(locationLines("thread_read.cpp"), 1);
}

TEST_F(CaptureSessionTest, ThreadsThatCannotStartAreUndoneOrCountedAsEnded) {
    struct Case {
        const char *name;
        int nth, count; // thread starts: 1 the run thread, 2 the video reader, 3 the audio reader
        bool frames, audio, endsByItself;
    };
    // With one reader missing, the other streams on until the stop. With both missing, or without
    // a run thread, there is nothing to wait for and the session ends by itself.
    const Case cases[] = {
        {"run thread", 1, 1, false, false, true},
        {"video reader", 2, 1, false, true, false},
        {"audio reader", 3, 1, true, false, false},
        {"both readers", 2, 2, false, false, true},
    };
    makeEngine();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Makes count starts fail, beginning with the nth from here: {2, 2} lets the run thread
        // start and refuses both readers.
        platform::failThreadStart(c.nth, c.count);
        engine->startPlayback();
        IOReturn status = kIOReturnSuccess;
        if (c.endsByItself) {
            ASSERT_TRUE(waitForSessionEnd(&status));
        } else {
            if (c.audio) {
                EXPECT_TRUE(waitForBlocks(20));
            }
            if (c.frames) {
                EXPECT_TRUE(waitForFrames(2));
            }
            EXPECT_FALSE(engine->sessionEnded(&status));
        }
        EXPECT_LT(stopSeconds(engine), 1.0);
        ASSERT_TRUE(engine->sessionEnded(&status));
        // A thread that could not start decides the status, even where the other reader ran to a
        // proper end.
        EXPECT_EQ(status, kIOReturnNoResources);
    }
    // Nothing left over: the next session runs whole.
    engine->startPlayback();
    EXPECT_TRUE(waitForFrames(2));
    EXPECT_TRUE(waitForBlocks(10));
}

// On the bus's real-time clock: a second of capture, and a stop that ends
// waits for packets that never come.
class RealTimeSessionTest : public SessionTest {
protected:
    RealTimeSessionTest() : SessionTest(SimulatedTq500::Clock::RealTime) {}
};

TEST_F(RealTimeSessionTest, OneSecondOfCapture) {
    makeEngine();
    engine->startPlayback();
    // Waiting for the first block keeps the bring-up out of the measured second.
    ASSERT_TRUE(waitForBlocks(1, 2s)); // streaming
    const int before = blocks.count();
    std::this_thread::sleep_for(1s);
    const int perSecond = blocks.count() - before; // 120 at 48 kHz
    // 120 blocks a second are 400 samples each at 48 kHz. The lower bound is half of that, for a
    // reader that lags; the upper one leaves ten blocks, about 83 ms, for a sleep that lasts too
    // long.
    EXPECT_GT(perSecond, 60);
    EXPECT_LE(perSecond, 130);
    EXPECT_TRUE(waitForFrames(2, 1s));
    EXPECT_LT(stopSeconds(engine), 1.0);
    // A reader that lags on a busy machine loses packets, as on a real bus:
    // the blocks stay whole.
    EXPECT_TRUE(blocks.whole());
}

TEST_F(RealTimeSessionTest, StopEndsWaitsForPacketsThatNeverCome) {
    makeEngine();
    engine->startPlayback();
    ASSERT_TRUE(waitForBlocks(5, 2s));
    sim.hangPackets(Stream::Video, true);
    sim.hangPackets(Stream::Audio, true);
    // Time for both readers to use up what has arrived and get into waits that only the stop can
    // end.
    std::this_thread::sleep_for(100ms);
    EXPECT_LT(stopSeconds(engine), 0.6);
    IOReturn status = kIOReturnError;
    ASSERT_TRUE(engine->sessionEnded(&status));
    // The readers log kIOReturnAborted because the stop cut their waits short. That is a normal
    // end, so it does not become the session's status.
    EXPECT_EQ(status, kIOReturnSuccess);
    EXPECT_EQ(countMessages("video thread ending kIOReturnAborted"), 1);
    EXPECT_EQ(countMessages("audio thread ending kIOReturnAborted"), 1);
}

} // namespace
