#include "Tavrel/AV/RKPlaybackController.h"

#include "Platform/usb/simulated_stream.h"
#include "tests/Tavrel/AV/playback_fixture.h"
#include "tests/support/media_probe.h"
#include "tests/support/media_samples.h"

#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

using namespace playback_testing;
using platform::AssetWriterStatus;
using platform::SyncMarks;
using testing_support::ProbedFile;
using testing_support::probeMediaFile;

class RecordingTest : public PlaybackTest {
protected:
    // The video thread uses this fixture's marks: it ends first.
    ~RecordingTest() override {
        clock.release();
        controller.stopPlaying();
    }

    // The video thread waits for its frames while the sound arrives in step
    // with them: each wait pushes the sound up to the frame about to be
    // shown. With backpressure every block and the frame wait until the
    // writer takes more, so nothing is refused.
    void lockstep(bool backpressure) {
        clock.setScript(
            [this, backpressure](std::chrono::nanoseconds) {
                pushSoundUpTo(SyncMarks::firstAudioFrameOf(device->framesShown.load()),
                              backpressure);
                if (backpressure)
                    waitForTheWriter();
            },
            3);
    }
    void waitForTheWriter() {
        eventually(
            [&] { return !controller.isRecording() || controller.isReadyForMoreMediaData(); });
    }
    // Silence up to audio frame `due`, with the clicks of `marks`, in
    // 400-frame blocks.
    void pushSoundUpTo(uint64_t due, bool backpressure) {
        for (uint64_t have = device->audioFramesPushed.load(); have < due;
             have = device->audioFramesPushed.load()) {
            if (backpressure)
                waitForTheWriter();
            const uint64_t frames = std::min<uint64_t>(400, due - have);
            std::vector<short> samples(2 * frames, 0);
            marks.addClicks(have, frames, samples.data());
            device->pushSamples(samples);
        }
    }
    // The marked frames white, the others their ring buffer's grey; each
    // picture is shown `shownLater` frames after it was captured.
    void flashMarkedFrames(uint64_t shownLater) {
        device->setPictureSource([this, shownLater](uint64_t shown, uint8_t *frame) {
            const bool white = shown >= shownLater && marks.marked(shown - shownLater);
            if (white || frame[1] == SyncMarks::kFlashLuma)
                FakeCaptureDevice::paintGrey(frame, white ? SyncMarks::kFlashLuma
                                                          : uint8_t(40 + 40 * (shown % 4)));
        });
    }
    // Lets `frames` more frames be shown and waits until they have been.
    void showFrames(size_t frames) {
        const uint64_t target = device->framesShown.load() + frames;
        clock.allow(frames);
        ASSERT_TRUE(eventually([&] { return device->framesShown.load() >= target; }, 60s));
        ASSERT_TRUE(clock.waitUntilBlocked());
    }
    std::filesystem::path file(const char *name) const { return folder.path() / name; }

    SyncMarks marks; // set while the video thread waits

    RecordingStatistics statistics() const { return recordingStatistics(log.messages()); }
    // Until the encoders have taken everything queued: ready alone means
    // only that one more sample fits.
    void waitUntilDrained() {
        ASSERT_TRUE(eventually([&] { return controller.queuedMediaData() == 0; }));
    }
    // Frames that each find the writer's queues drained, as in a real-time
    // recording, where the writer outpaces the pictures; each is shown with
    // the encoders held, so that a frame appends exactly what the empty
    // queue takes.
    void showFramesToADrainedWriter(int frames) {
        for (int i = 0; i < frames; ++i) {
            platform::holdEncodersForTesting(false);
            waitUntilDrained();
            platform::holdEncodersForTesting(true);
            showFrames(1);
        }
        platform::holdEncodersForTesting(false);
    }
};

double packetSeconds(const testing_support::ProbedStream &stream, int64_t pts) {
    return double(pts) * stream.timeBaseNum / stream.timeBaseDen;
}

TEST_F(RecordingTest, ThreeHundredFramesWithNothingDroppedAndTheirStatistics) {
    lockstep(true);
    startHeld();
    controller.setVideoAspectratioH(4, 3);
    ASSERT_EQ(controller.startRecordingToPath(file("a.mp4").string()), 0);
    EXPECT_TRUE(controller.isRecording());
    EXPECT_EQ(countMessages("started recording"), 1);
    // A second start leaves the open file alone.
    EXPECT_EQ(controller.startRecordingToPath(file("b.mp4").string()), -37);
    EXPECT_FALSE(std::filesystem::exists(file("b.mp4")));

    showFrames(300);
    EXPECT_EQ(controller.stopRecording(), AssetWriterStatus::Completed);
    EXPECT_FALSE(controller.isRecording());
    EXPECT_EQ(controller.lastRecordingStatus(), AssetWriterStatus::Completed);
    EXPECT_EQ(countMessages("Finished recording! Clock time: 10.010000 seconds"), 1);
    EXPECT_EQ(countMessages("Video frames: 300 (10.010000s) recorded; 0 (0.000000s) dropped"), 1);
    EXPECT_EQ(countMessages("Audio samples: 480480 (10.010000s) recorded; 0 (0.000000s) dropped"),
              1);

    // Not recording: nothing is done and nothing logged.
    const size_t lines = log.messages().size();
    EXPECT_EQ(controller.stopRecording(), AssetWriterStatus::Unknown);
    EXPECT_EQ(log.messages().size(), lines);

    const ProbedFile probed = probeMediaFile(file("a.mp4"), false);
    expectRecordingFormats(probed);
    ASSERT_FALSE(HasFatalFailure());
    const auto &video = *probed.video;
    const auto &audio = *probed.audio;
    ASSERT_EQ(video.packets.size(), 300u);
    // The first picture one frame after the first sound; then a frame
    // period apart without a gap.
    std::vector<int64_t> pts;
    for (const auto &packet : video.packets)
        pts.push_back(packet.pts);
    std::sort(pts.begin(), pts.end());
    for (size_t k = 0; k < pts.size(); ++k)
        ASSERT_NEAR(packetSeconds(video, pts[k]), (k + 1) * kFramePeriod, 1e-9) << k;
    EXPECT_DOUBLE_EQ(audio.startSeconds, 0.0);
    EXPECT_NEAR(audio.durationSeconds, 10.01, 1024.0 / 48000);
}

TEST_F(RecordingTest, PixelAspectOfTheDisplayAspect) {
    struct Case {
        const char *meaning;
        int h, v;
        int sarNum, sarDen;
    };
    const Case cases[] = {
        {"16:9 is 133:100", 16, 9, 133, 100},
        {"4:3 is square", 4, 3, 1, 1},
        {"never set: no aspect written", 0, 0, 0, 1},
    };
    lockstep(true);
    startHeld();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.meaning);
        const std::filesystem::path path = folder.path() / (std::to_string(c.h) + ".mp4");
        controller.setVideoAspectratioH(c.h, c.v);
        ASSERT_EQ(controller.startRecordingToPath(path.string()), 0);
        showFrames(5);
        ASSERT_EQ(controller.stopRecording(), AssetWriterStatus::Completed);
        const ProbedFile probed = probeMediaFile(path, false);
        ASSERT_TRUE(probed.video);
        EXPECT_EQ(probed.video->sarNum, c.sarNum);
        EXPECT_EQ(probed.video->sarDen, c.sarDen);
    }
}

// A recording whose file cannot be finished (the disk full, as the writer
// sees it) is reported as failed, with its reason for the page.
TEST_F(RecordingTest, AFileThatCannotBeFinishedIsReportedWithItsReason) {
    lockstep(true);
    startHeld();
    ASSERT_EQ(controller.startRecordingToPath(file("full.mp4").string()), 0);
    AssetWriterStatus status = AssetWriterStatus::Unknown;
    {
        testing_support::ScopedFileSizeLimit limit(2048);
        ASSERT_TRUE(limit.isSet());
        // Short of the first fragment (a quarter of a second in): nothing
        // reaches the file before the stop, which then fails.
        showFrames(6);
        status = controller.stopRecording();
    }
    EXPECT_EQ(status, AssetWriterStatus::Failed);
    EXPECT_FALSE(controller.isRecording());
    EXPECT_EQ(controller.lastRecordingStatus(), AssetWriterStatus::Failed);
    EXPECT_NE(controller.lastRecordingError().find("File too large"), std::string::npos)
        << controller.lastRecordingError();
    EXPECT_EQ(
        messagesStartingWith("the recording " + file("full.mp4").string() + " failed: ").size(),
        1u);
}

TEST_F(RecordingTest, NoWriterForThePathIsMinus98AndNothingIsOpen) {
    startHeld();
    std::ofstream(file("taken.mp4")) << "keep";
    EXPECT_EQ(controller.startRecordingToPath(file("taken.mp4").string()), -98);
    EXPECT_EQ(testing_support::readFile(file("taken.mp4")), "keep");
    EXPECT_EQ(controller.startRecordingToPath((folder.path() / "missing" / "a.mp4").string()), -98);
    EXPECT_FALSE(controller.isRecording());
    EXPECT_EQ(controller.lastRecordingStatus(), AssetWriterStatus::Unknown);
}

// Audio the writer refuses leaves a gap of silence in its place: the sound
// after it keeps its time.
TEST_F(RecordingTest, RefusedSoundKeepsItsPlaceInTime) {
    lockstep(true);
    startHeld();
    controller.setVideoAspectratioH(4, 3);
    ASSERT_EQ(controller.startRecordingToPath(file("gap.mp4").string()), 0);
    const uint64_t start = device->audioFramesPushed.load();
    showFrames(30);

    // The encoders stall: the audio queue fills, then 20 blocks are refused.
    ASSERT_TRUE(eventually([&] { return controller.isReadyForMoreMediaData(); }));
    platform::holdEncodersForTesting(true);
    for (int i = 0; i < 1000 && controller.isReadyForMoreMediaData(); ++i)
        device->pushAudio(400);
    EXPECT_FALSE(controller.isReadyForMoreMediaData());
    device->pushAudio(20 * 400);
    platform::holdEncodersForTesting(false);
    waitUntilDrained();

    const uint64_t click = device->audioFramesPushed.load() - start;
    std::vector<short> block(800, 0);
    std::fill(block.begin(), block.begin() + 96, short(29491));
    device->pushSamples(block);
    device->pushAudio(4000);
    ASSERT_EQ(controller.stopRecording(), AssetWriterStatus::Completed);

    const RecordingStatistics s = statistics();
    EXPECT_EQ(s.samplesDropped, 8000u);
    EXPECT_EQ(s.samples, device->audioFramesPushed.load() - start);
    const ProbedFile probed = probeMediaFile(file("gap.mp4"), true);
    ASSERT_TRUE(probed.audio);
    const std::vector<float> &heard = probed.audio->channel0;
    const auto loud =
        std::find_if(heard.begin(), heard.end(), [](float x) { return std::fabs(x) > 0.4f; });
    ASSERT_NE(loud, heard.end());
    EXPECT_NEAR(double(loud - heard.begin()), double(click), 32.0);
    EXPECT_NEAR(double(heard.size()), double(s.samples), 1024.0);
}

// A minute of the simulator's sync marks, fed as fast as the writer takes
// it, with a two-second stall of the writer in the middle (more frames owed
// than its queue holds, sound refused). Each picture is shown two frames
// after it was captured, and the device tells where: the flash and the
// click land within a frame of each other at the start and after 60 s.
TEST_F(RecordingTest, PictureAndSoundStayTogetherForAMinuteAcrossAStalledWriter) {
    constexpr uint64_t kShownLater = 2;
    lockstep(true);
    flashMarkedFrames(kShownLater);
    device->setCapturePositions([](uint64_t shown) -> std::optional<uint64_t> {
        if (shown < kShownLater)
            return std::nullopt;
        return SyncMarks::firstAudioFrameOf(shown - kShownLater);
    });
    startHeld();
    const uint64_t first = device->framesShown.load();
    marks.add(first + 30);
    marks.add(first + 30 + 1800);
    controller.setVideoAspectratioH(4, 3);
    ASSERT_EQ(controller.startRecordingToPath(file("minute.mp4").string()), 0);
    showFrames(600);
    waitUntilDrained();
    platform::holdEncodersForTesting(true);
    lockstep(false);
    showFrames(60);
    platform::holdEncodersForTesting(false);
    lockstep(true);
    showFramesToADrainedWriter(4);
    showFrames(1196);
    ASSERT_EQ(controller.stopRecording(), AssetWriterStatus::Completed);

    // The stall: the queue took 15 pictures, the next frame made up the 15
    // newest of the 46 slots then owed and the other 31 were dropped.
    const RecordingStatistics s = statistics();
    std::cout << "recorded " << s.frames << " frames (" << s.framesDropped << " dropped)\n";
    EXPECT_NEAR(double(s.frames), 1860.0 - kShownLater, 1.0);
    EXPECT_EQ(s.framesDropped, 31u);
    EXPECT_GT(s.samplesDropped, 0u);
    const ProbedFile probed = probeMediaFile(file("minute.mp4"), true);
    ASSERT_TRUE(probed.video && probed.audio);
    EXPECT_EQ(probed.video->packets.size(), s.frames - s.framesDropped);
    EXPECT_NEAR(probed.audio->durationSeconds, s.samples / 48000.0, 1024 / 48000.0);
    // The file ends with its sound.
    EXPECT_NEAR(probed.video->headerEndSeconds, s.samples / 48000.0, 1e-4);
    const double flash1 = firstFlash(*probed.video, 0.0);
    const double click1 = firstClick(*probed.audio, 0.0);
    const double flash2 = firstFlash(*probed.video, flash1 + 1.0);
    const double click2 = firstClick(*probed.audio, click1 + 1.0);
    std::cout << "offsets " << flash1 - click1 << " s at " << click1 << " s, " << flash2 - click2
              << " s at " << click2 << " s\n";
    ASSERT_GT(flash1, 0.0);
    ASSERT_GT(flash2, 0.0);
    ASSERT_GT(click1, 0.0);
    ASSERT_GT(click2, 0.0);
    EXPECT_NEAR(click2 - click1, 1800 * kFramePeriod, 1e-3);
    EXPECT_NEAR(flash1, click1, kFramePeriod);
    EXPECT_NEAR(flash2, click2, kFramePeriod);
    EXPECT_NEAR(flash2 - click2, flash1 - click1, 1e-3);
}

// The number of the frame shown, painted as 16 bits in a 4 x 4 grid of
// black and white cells.
void paintNumber(uint64_t shown, uint8_t *frame) {
    uint8_t line[1280];
    for (int row = 0; row < 480; ++row) {
        if (row % 120 == 0) {
            for (int x = 0; x < 640; ++x) {
                const int bit = row / 120 * 4 + x / 160;
                line[2 * x] = 128;
                line[2 * x + 1] = (shown >> bit & 1) ? 235 : 16;
            }
        }
        memcpy(frame + row * 1280, line, sizeof line);
    }
}

uint64_t numberOf(const testing_support::ProbedPicture &picture) {
    uint64_t number = 0;
    for (int bit = 0; bit < 16; ++bit)
        if (picture.cellLuma[size_t(bit)] > 125.0)
            number |= uint64_t(1) << bit;
    return number;
}

// Slots the writer was not ready for are made up with copies of the next
// picture it takes, at most a queue's worth: older slots owed are dropped,
// and the picture before them lasts until the next, so the timeline has no
// hole.
TEST_F(RecordingTest, SlotsOwedAreMadeUpWithTheNextPictureUpToTheWritersQueue) {
    struct Run {
        int64_t firstSlot, lastSlot;
        int64_t shown; // -1: each slot's own frame (slot - 1)
    };
    struct Case {
        const char *meaning;
        int stalled; // frames shown with the encoders held
        uint64_t dropped;
        std::vector<Run> runs; // the file's pictures: slots and the frame in each
    };
    static_assert(platform::AssetWriterInput::kVideoQueueLength == 15, "the table's queue");
    // The queue takes the first 15 frames of the stall; the first frame
    // after it owes the rest of the stall and its own slot.
    const Case cases[] = {
        {"20 stalled: 6 owed, all made up",
         20,
         0,
         {{1, 15, -1}, {16, 21, 20}, {22, 22, 21}, {23, 23, 22}}},
        {"40 stalled: 26 owed, the 15 newest made up",
         40,
         26 - 15,
         {{1, 15, -1}, {27, 41, 40}, {42, 42, 41}, {43, 43, 42}}},
    };
    device->setPictureSource(paintNumber);
    lockstep(false);
    startHeld();
    controller.setVideoAspectratioH(4, 3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.meaning);
        const std::filesystem::path path = folder.path() / (std::to_string(c.stalled) + ".mp4");
        platform::holdEncodersForTesting(true);
        ASSERT_EQ(controller.startRecordingToPath(path.string()), 0);
        const uint64_t first = device->framesShown.load(); // the first frame recorded
        showFrames(size_t(c.stalled));
        platform::holdEncodersForTesting(false);
        showFramesToADrainedWriter(3);
        ASSERT_EQ(controller.stopRecording(), AssetWriterStatus::Completed);

        const RecordingStatistics s = statistics();
        EXPECT_EQ(s.frames, uint64_t(c.stalled + 3));
        EXPECT_EQ(s.framesDropped, c.dropped);
        const ProbedFile probed = probeMediaFile(path, true);
        ASSERT_TRUE(probed.video);
        const auto &video = *probed.video;
        EXPECT_EQ(video.packets.size(), s.frames - s.framesDropped);
        std::vector<std::pair<int64_t, int64_t>> expected; // slot, frame shown
        for (const Run &run : c.runs)
            for (int64_t slot = run.firstSlot; slot <= run.lastSlot; ++slot)
                expected.emplace_back(slot, run.shown < 0 ? slot - 1 : run.shown);
        ASSERT_EQ(video.pictures.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(video.pictures[k].seconds, double(expected[k].first) * kFramePeriod, 1e-6);
            EXPECT_EQ(numberOf(video.pictures[k]), first + uint64_t(expected[k].second));
        }
        // No hole: each picture lasts until the next.
        std::vector<testing_support::ProbedPacket> packets = video.packets;
        std::sort(packets.begin(), packets.end(),
                  [](const auto &a, const auto &b) { return a.pts < b.pts; });
        for (size_t k = 0; k + 1 < packets.size(); ++k)
            EXPECT_EQ(packets[k].pts + packets[k].duration, packets[k + 1].pts) << k;
    }
}

} // namespace
