#include "Tavrel/AV/RKPlaybackController.h"

#include "Platform/usb/simulated_stream.h"
#include "tests/Tavrel/AV/playback_fixture.h"
#include "tests/support/media_probe.h"
#include "tests/support/media_samples.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

namespace {

using namespace playback_testing;
using platform::AssetWriterStatus;
using platform::SyncMarks;
using testing_support::ProbedFile;
using testing_support::probeMediaFile;

constexpr double kPeriodFrames = 48000.0 * kFramePeriod; // 1601.6 audio frames

// The picture's number, painted as 16 bits in a 4 x 4 grid of black and
// white cells over the whole frame; a flash is all white.
void paintPicture(uint64_t number, bool flash, uint8_t *frame) {
    uint8_t line[1280];
    for (int row = 0; row < 480; ++row) {
        if (row % 120 == 0) {
            for (int x = 0; x < 640; ++x) {
                const int bit = row / 120 * 4 + x / 160;
                line[2 * x] = 128;
                line[2 * x + 1] = flash || (number >> bit & 1) ? 235 : 16;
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

// The video thread stays at its first wait: the test plays the device's
// two threads, pushing the sound and completing the pictures, and each
// picture reaches the recording as it completes.
class RecordingTest : public PlaybackTest {
protected:
    // Plays with some sound before the recording, as when the user presses
    // Record, and opens `name`.
    void startRecording(const char *name) {
        startHeld();
        ASSERT_FALSE(HasFatalFailure());
        device->pushAudio(4000);
        mStart = device->audioFramesPushed.load();
        controller.setVideoAspectratioH(4, 3);
        ASSERT_EQ(controller.startRecordingToPath(file(name).string()), 0);
    }
    // Where picture n of the recording begins on the session's sound,
    // `shift` frame periods off the grid.
    uint64_t startOf(uint64_t n, double shift = 0.0) const {
        return uint64_t(int64_t(mStart) + int64_t(SyncMarks::firstAudioFrameOf(n)) +
                        std::llround(shift * kPeriodFrames));
    }
    // Picture n's time passes: the sound comes up to where picture n + 1
    // begins, and then picture n completes, as the device completes a
    // picture when the next begins. With backpressure each block and the
    // picture wait until the writer takes more, so nothing is refused.
    // `noted` moves only the capture position the device tells.
    void capture(uint64_t n, bool backpressure = true, double shift = 0.0, double noted = 0.0) {
        pushSoundUpTo(startOf(n + 1, shift), backpressure, shift);
        if (backpressure)
            waitForTheWriter();
        device->completePicture(startOf(n, shift + noted), [&](uint8_t *frame) {
            paintPicture(n, flashes.contains(n), frame);
        });
    }
    // Silence up to audio frame `due` of the session, in 800-frame blocks,
    // with a click where each flashed picture begins.
    void pushSoundUpTo(uint64_t due, bool backpressure = true, double shift = 0.0) {
        for (uint64_t have = device->audioFramesPushed.load(); have < due;
             have = device->audioFramesPushed.load()) {
            if (backpressure)
                waitForTheWriter();
            const uint64_t frames = std::min<uint64_t>(800, due - have);
            std::vector<short> samples(2 * frames, 0);
            for (uint64_t flash : flashes) {
                const uint64_t click = startOf(flash, shift);
                for (uint64_t f = std::max(click, have); f < std::min(click + 48, have + frames);
                     ++f)
                    samples[2 * (f - have)] = samples[2 * (f - have) + 1] = 29491;
            }
            device->pushSamples(samples, 800);
        }
    }
    void waitForTheWriter() {
        eventually(
            [&] { return !controller.isRecording() || controller.isReadyForMoreMediaData(); });
    }
    // Until the encoders have taken everything queued.
    void waitUntilDrained() {
        ASSERT_TRUE(eventually([&] { return controller.queuedMediaData() == 0; }));
    }
    std::filesystem::path file(const char *name) const { return folder.path() / name; }
    RecordingStatistics statistics() const { return recordingStatistics(log.messages()); }

    std::set<uint64_t> flashes; // pictures sent all white, with a click
    uint64_t mStart = 0;        // the session's sound when the recording began
};

double packetSeconds(const testing_support::ProbedStream &stream, int64_t pts) {
    return double(pts) * stream.timeBaseNum / stream.timeBaseDen;
}

std::vector<testing_support::ProbedPacket>
inPresentationOrder(std::vector<testing_support::ProbedPacket> packets) {
    std::sort(packets.begin(), packets.end(),
              [](const auto &a, const auto &b) { return a.pts < b.pts; });
    return packets;
}

// Slots first to last (in frame periods) show picture `number`, or each its
// own picture (the slot's number) when number is -1.
struct PictureRun {
    int64_t first, last;
    int64_t number;
};

void expectPictures(const testing_support::ProbedStream &video,
                    const std::vector<PictureRun> &runs) {
    std::vector<std::pair<int64_t, int64_t>> expected; // slot, number
    for (const PictureRun &run : runs)
        for (int64_t slot = run.first; slot <= run.last; ++slot)
            expected.emplace_back(slot, run.number < 0 ? slot : run.number);
    ASSERT_EQ(video.pictures.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE("picture " + std::to_string(k));
        EXPECT_NEAR(video.pictures[k].seconds, double(expected[k].first) * kFramePeriod, 1e-6);
        EXPECT_EQ(numberOf(video.pictures[k]), uint64_t(expected[k].second));
    }
}

TEST_F(RecordingTest, EveryPictureOnceInItsOwnSlotAndTheFileEndsOnAWholeFrame) {
    startRecording("all.mp4");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(controller.isRecording());
    EXPECT_EQ(countMessages("started recording"), 1);
    // A second start leaves the open file alone.
    EXPECT_EQ(controller.startRecordingToPath(file("b.mp4").string()), -37);
    EXPECT_FALSE(std::filesystem::exists(file("b.mp4")));

    for (uint64_t n = 0; n < 300; ++n)
        capture(n);
    // The sound goes on half a frame into picture 300, which the stop cuts
    // short: its slot takes picture 299.
    pushSoundUpTo(startOf(300) + 800);
    EXPECT_EQ(controller.stopRecording(), AssetWriterStatus::Completed);
    EXPECT_FALSE(controller.isRecording());
    EXPECT_EQ(controller.lastRecordingStatus(), AssetWriterStatus::Completed);
    EXPECT_EQ(countMessages("Video frames: 300 recorded, 0 repeated, 0 lost"), 1);
    EXPECT_EQ(countMessages("Audio samples: 481280 (10.026667s) recorded; 0 (0.000000s) dropped"),
              1);
    // Not recording: nothing is done and nothing logged.
    const size_t lines = log.messages().size();
    EXPECT_EQ(controller.stopRecording(), AssetWriterStatus::Unknown);
    EXPECT_EQ(log.messages().size(), lines);

    const ProbedFile probed = probeMediaFile(file("all.mp4"), true);
    expectRecordingFormats(probed);
    ASSERT_FALSE(HasFatalFailure());
    const auto &video = *probed.video;
    expectPictures(video, {{0, 299, -1}, {300, 300, 299}});
    // Every frame lasts one frame period, the last one too.
    const auto packets = inPresentationOrder(video.packets);
    for (size_t k = 0; k < packets.size(); ++k)
        ASSERT_NEAR(packetSeconds(video, packets[k].duration), kFramePeriod, 1e-9) << k;
    EXPECT_NEAR(video.headerEndSeconds, 301 * kFramePeriod, 1e-9);
    EXPECT_EQ(video.avgFrameRateNum, 30000);
    EXPECT_EQ(video.avgFrameRateDen, 1001);
    EXPECT_DOUBLE_EQ(probed.audio->startSeconds, 0.0);
    EXPECT_NEAR(probed.audio->durationSeconds, 481280 / 48000.0, 1024.0 / 48000);
}

// A slot whose own picture is missing (the device lost it, or the writer
// was not ready for it) gets a copy of the picture before, never a later
// picture; the picture counts as lost.
TEST_F(RecordingTest, ASlotWithoutItsOwnPictureRepeatsThePictureBefore) {
    struct Case {
        const char *meaning;
        uint64_t pictures;
        std::set<uint64_t> lostAtDevice; // never completed
        uint64_t held;                   // pictures 0 to held - 1 come while the encoders wait
        uint64_t notedEarly;             // its capture position is told `early` frames early
        double early;
        uint64_t recorded, repeated, lost;
        std::vector<PictureRun> runs;
    };
    constexpr uint64_t kNone = UINT64_MAX;
    static_assert(platform::AssetWriterInput::kVideoQueueLength == 15, "the table's queue");
    // clang-format off
    const Case cases[] = {
        {"the device lost picture 10", 20, {10}, 0, kNone, 0, 19, 1, 1,
         {{0, 9, -1}, {10, 10, 9}, {11, 19, -1}}},
        {"the device lost pictures 10 and 11", 20, {10, 11}, 0, kNone, 0, 18, 2, 2,
         {{0, 9, -1}, {10, 11, 9}, {12, 19, -1}}},
        // The queue takes pictures 0 to 14.
        {"the writer was not ready for picture 15", 20, {}, 16, kNone, 0, 19, 1, 1,
         {{0, 14, -1}, {15, 15, 14}, {16, 19, -1}}},
        // Copies fill the 14 slots the queue has room for beside picture 40;
        // picture 14 then lasts until picture 40.
        {"the writer was not ready for 25 pictures", 45, {}, 40, kNone, 0, 20, 14, 25,
         {{0, 14, -1}, {15, 28, 14}, {40, 44, -1}}},
        {"a position told 0.7 frame early keeps its own slot", 20, {}, 0, 10, 0.7, 20, 0, 0,
         {{0, 19, -1}}},
        // As when the pictures come faster than the grid: never a frame
        // late. It counts as lost, and so does the slot it leaves empty.
        {"a picture told 1.3 frames early has no slot left", 20, {}, 0, 10, 1.3, 19, 1, 2,
         {{0, 9, -1}, {10, 10, 9}, {11, 19, -1}}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.meaning);
        const std::string name = std::string(c.meaning) + ".mp4";
        if (controller.isPlaying()) {
            controller.setVideoAspectratioH(4, 3);
            mStart = device->audioFramesPushed.load();
            ASSERT_EQ(controller.startRecordingToPath(file(name.c_str()).string()), 0);
        } else {
            startRecording(name.c_str());
            ASSERT_FALSE(HasFatalFailure());
        }
        platform::holdEncodersForTesting(c.held > 0);
        for (uint64_t n = 0; n < c.pictures; ++n) {
            if (n == c.held && c.held > 0) {
                platform::holdEncodersForTesting(false);
                waitUntilDrained();
            }
            if (c.lostAtDevice.contains(n))
                pushSoundUpTo(startOf(n + 1));
            else
                capture(n, n >= c.held, 0.0, n == c.notedEarly ? -c.early : 0.0);
        }
        ASSERT_EQ(controller.stopRecording(), AssetWriterStatus::Completed);

        const RecordingStatistics s = statistics();
        EXPECT_EQ(s.frames, c.recorded);
        EXPECT_EQ(s.framesRepeated, c.repeated);
        EXPECT_EQ(s.framesLost, c.lost);
        const ProbedFile probed = probeMediaFile(file(name.c_str()), true);
        ASSERT_TRUE(probed.video);
        expectPictures(*probed.video, c.runs);
        // No hole: each picture lasts until the next, the last one frame.
        const auto packets = inPresentationOrder(probed.video->packets);
        for (size_t k = 0; k + 1 < packets.size(); ++k)
            EXPECT_EQ(packets[k].pts + packets[k].duration, packets[k + 1].pts) << k;
        EXPECT_NEAR(probed.video->headerEndSeconds, double(c.pictures) * kFramePeriod, 1e-9);
    }
}

// Each picture takes the slot nearest to where it began on the sound, once
// the pictures' common distance from the grid is set aside: a flash lands
// within half a frame of its click, early or late alike, at the start as
// later.
TEST_F(RecordingTest, EachFlashLandsWithinHalfAFrameOfItsClick) {
    const double shifts[] = {0.45, -0.45};
    flashes = {5, 50};
    for (double shift : shifts) {
        SCOPED_TRACE(shift);
        const std::string name = "shift" + std::to_string(shift) + ".mp4";
        if (controller.isPlaying()) {
            mStart = device->audioFramesPushed.load();
            ASSERT_EQ(controller.startRecordingToPath(file(name.c_str()).string()), 0);
        } else {
            startRecording(name.c_str());
            ASSERT_FALSE(HasFatalFailure());
        }
        for (uint64_t n = 0; n < 60; ++n)
            capture(n, true, shift);
        ASSERT_EQ(controller.stopRecording(), AssetWriterStatus::Completed);

        const ProbedFile probed = probeMediaFile(file(name.c_str()), true);
        ASSERT_TRUE(probed.video && probed.audio);
        const double flash1 = firstFlash(*probed.video, 0.0);
        const double click1 = firstClick(*probed.audio, 0.0);
        const double flash2 = firstFlash(*probed.video, flash1 + 0.5);
        const double click2 = firstClick(*probed.audio, click1 + 0.5);
        ASSERT_GT(flash1, 0.0);
        ASSERT_GT(flash2, 0.0);
        ASSERT_GT(click1, 0.0);
        ASSERT_GT(click2, 0.0);
        EXPECT_NEAR(click2 - click1, 45 * kFramePeriod, 1e-3);
        EXPECT_LE(std::fabs(flash1 - click1), kFramePeriod / 2 + 1e-3);
        EXPECT_NEAR(flash2 - click2, flash1 - click1, 1e-3);
    }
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
    startHeld();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.meaning);
        const std::filesystem::path path = folder.path() / (std::to_string(c.h) + ".mp4");
        controller.setVideoAspectratioH(c.h, c.v);
        mStart = device->audioFramesPushed.load();
        ASSERT_EQ(controller.startRecordingToPath(path.string()), 0);
        for (uint64_t n = 0; n < 5; ++n)
            capture(n);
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
    startRecording("full.mp4");
    ASSERT_FALSE(HasFatalFailure());
    AssetWriterStatus status = AssetWriterStatus::Unknown;
    {
        testing_support::ScopedFileSizeLimit limit(2048);
        ASSERT_TRUE(limit.isSet());
        // Short of the first fragment (a quarter of a second in): nothing
        // reaches the file before the stop, which then fails.
        for (uint64_t n = 0; n < 6; ++n)
            capture(n, false); // a failed writer takes nothing more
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
    EXPECT_EQ(countMessages("the recording " + file("taken.mp4").string() +
                            " cannot be started: The file " + file("taken.mp4").string() +
                            " exists already"),
              1);
    EXPECT_EQ(controller.startRecordingToPath((folder.path() / "missing" / "a.mp4").string()), -98);
    EXPECT_FALSE(controller.isRecording());
    EXPECT_EQ(controller.lastRecordingStatus(), AssetWriterStatus::Unknown);
}

// Audio the writer refuses leaves a gap of silence in its place: the sound
// after it keeps its time.
TEST_F(RecordingTest, RefusedSoundKeepsItsPlaceInTime) {
    startRecording("gap.mp4");
    ASSERT_FALSE(HasFatalFailure());
    for (uint64_t n = 0; n < 30; ++n)
        capture(n);

    // The encoders stall: the audio queue fills, then 20 blocks are refused.
    waitUntilDrained();
    platform::holdEncodersForTesting(true);
    for (int i = 0; i < 1000 && controller.isReadyForMoreMediaData(); ++i)
        device->pushAudio(400);
    EXPECT_FALSE(controller.isReadyForMoreMediaData());
    device->pushAudio(20 * 400);
    platform::holdEncodersForTesting(false);
    waitUntilDrained();

    const uint64_t click = device->audioFramesPushed.load() - mStart;
    std::vector<short> block(800, 0);
    std::fill(block.begin(), block.begin() + 96, short(29491));
    device->pushSamples(block);
    device->pushAudio(4000);
    ASSERT_EQ(controller.stopRecording(), AssetWriterStatus::Completed);

    const RecordingStatistics s = statistics();
    EXPECT_EQ(s.samplesDropped, 8000u);
    EXPECT_EQ(s.samples, device->audioFramesPushed.load() - mStart);
    const ProbedFile probed = probeMediaFile(file("gap.mp4"), true);
    ASSERT_TRUE(probed.audio);
    const std::vector<float> &heard = probed.audio->channel0;
    const auto loud =
        std::find_if(heard.begin(), heard.end(), [](float x) { return std::fabs(x) > 0.4f; });
    ASSERT_NE(loud, heard.end());
    EXPECT_NEAR(double(loud - heard.begin()), double(click), 32.0);
    EXPECT_NEAR(double(heard.size()), double(s.samples), 1024.0);
}

} // namespace
