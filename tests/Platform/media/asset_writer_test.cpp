/*
 * Records synthetic pictures and sine sound through the asset writer, then probes the resulting
 * file for its streams, timing, levels and decode errors. A Recording builds the writer and its
 * inputs, starts the session at zero and appends samples on fixed clocks; a test then finishes the
 * writer, or kills its process, before probing. Besides normal recordings, the tests cover slow,
 * full and size-limited disks, held encoders, exhausted pools, existing files and badly timed
 * samples. Two hooks, the file sync function and the hold on the encoders, are set outside any one
 * writer, so a test that sets one has to put it back.
 */
#include "Platform/media/asset_writer.h"
#include "Platform/media/mp4_finaliser.h"

#include "tests/support/media_probe.h"
#include "tests/support/media_samples.h"
#include "tests/support/small_filesystem.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace platform;
using testing_support::ProbedFile;
using testing_support::ProbedStream;
using testing_support::probeMediaFile;
using testing_support::TempDir;

// One picture's length, 1001/30000 s or about 33.37 ms; also the time stamp of the first picture
// that appendPicture makes.
const MediaTime kFrame = makeMediaTime(1001, 30000);

// Used for two-channel recordings only; a mono one leaves the layout in its audio settings unset.
AudioChannelLayout stereoLayout() {
    AudioChannelLayout layout;
    layout.mChannelLayoutTag = kAudioChannelLayoutTag_Stereo;
    layout.mChannelBitmap = 3;
    return layout;
}

// A writer set up as the TQ500 recording sets it up: 640 x 480 '2vuy'
// pictures through the adaptor, stereo float audio at 48 kHz.
struct Recording {
    // Without sound, audio and audioFormat stay empty, and record() and waitForTheEncoders() test
    // audio before using it. If the writer can't be created, the other members stay empty too.
    std::shared_ptr<AssetWriter> writer;
    std::shared_ptr<AssetWriterInput> video;
    std::shared_ptr<AssetWriterInput> audio;
    std::shared_ptr<PixelBufferAdaptor> adaptor;
    AudioFormatDescriptionRef audioFormat;
    // Also the start time of the next block, which keeps the sound continuous. Samples a test
    // appends straight to the input are not counted here.
    int64_t audioFrames = 0; // appended so far

    // Every field has a default, so a test names just what differs, as in {.withAudio = false}.
    struct Options {
        OSType pixelFormat = kCVPixelFormatType_422YpCbCr8;
        double sampleRate = 48000;
        uint32_t channels = 2;
        bool floatAudio = true;
        bool withAudio = true;
        int32_t width = 640;
        int32_t height = 480;
    };

    // Checks with EXPECT because gtest's ASSERT macros return from the function and can't be used
    // in a constructor. The order matters: the inputs are added first, then writing starts, then
    // the session opens.
    Recording(const std::filesystem::path &path, Options options) {
        std::string error;
        writer = AssetWriter::create(path.string(), AssetFileType::MPEG4, &error);
        EXPECT_TRUE(writer) << error;
        if (!writer)
            return;
        VideoSettings videoSettings{options.width, options.height, 4194304,
                                    PixelAspectRatio{133, 100}};
        video = AssetWriterInput::createVideo(videoSettings, &error);
        EXPECT_TRUE(video) << error;
        video->setExpectsMediaDataInRealTime(true);
        // The adaptor gets the source pixel format, which the video settings don't carry; its pool
        // hands out the buffers that appendPicture fills.
        adaptor =
            PixelBufferAdaptor::create(video, {options.width, options.height, options.pixelFormat});
        writer->addInput(video);
        if (options.withAudio) {
            AudioSettings audioSettings;
            audioSettings.bitRate = 131072;
            audioSettings.sampleRate = options.sampleRate;
            audioSettings.numberOfChannels = options.channels;
            if (options.channels == 2)
                audioSettings.channelLayout = stereoLayout();
            audio = AssetWriterInput::createAudio(audioSettings, &error);
            EXPECT_TRUE(audio) << error;
            audio->setExpectsMediaDataInRealTime(true);
            writer->addInput(audio);
            audioFormat = makeAudioFormatDescription(
                testing_support::pcmDescription(options.sampleRate, options.channels,
                                                options.floatAudio),
                nullptr);
        }
        EXPECT_TRUE(writer->startWriting()) << writer->error();
        // The session opens at zero, so the first picture, one frame later, does not start the
        // video at 0 s, and a picture stamped below zero is refused.
        writer->startSessionAtSourceTime(kMediaTimeZero);
    }

    // Picture n at (n + 1) frames, as the TQ500 path stamps them. In real
    // time nothing waits: an input that is not ready refuses the sample.
    bool realTime = false;
    // Counts refusals in real time only; when realTime is false, ready() waits and leaves this
    // alone.
    int refused = 0;

    bool ready(const AssetWriterInput &input) {
        if (!realTime)
            return testing_support::waitUntilReady(input);
        const bool now = input.isReadyForMoreMediaData();
        refused += now ? 0 : 1;
        return now;
    }

    // Returns false when the input isn't ready, when the pool has no buffer to give or when the
    // adaptor refuses the picture. Picture 0 is stamped 1001/30000 s and picture 299 is stamped
    // 10.01 s.
    bool appendPicture(int n) {
        if (!ready(*video))
            return false;
        PixelBufferRef buffer;
        if (adaptor->pixelBufferPool()->createPixelBuffer(&buffer) != kCVReturnSuccess)
            return false;
        testing_support::fillTestPicture(*buffer);
        return adaptor->appendPixelBuffer(buffer, makeMediaTime(1001 * int64_t(n + 1), 30000));
    }

    // Blocks of 400 frames up to the given number of frames.
    bool appendAudioUpTo(int64_t frames) {
        // The sample rate serves as the time scale, so a block's stamp is simply its first frame
        // number.
        const int32_t rate = int32_t(audioFormat->streamDescription.mSampleRate);
        while (audioFrames < frames) {
            // The last block is cut to fit. From 0 up to 1,601 frames, this appends four blocks of
            // 400 and one of 1; the next call starts at 1,601.
            const int64_t count = std::min<int64_t>(400, frames - audioFrames);
            if (!ready(*audio))
                return false;
            if (!audio->appendSampleBuffer(testing_support::sineBuffer(
                    audioFormat, audioFrames, count, makeMediaTime(audioFrames, rate))))
                return false;
            // Advanced only once the block is accepted, so a later call tries a refused block
            // again at the same time and leaves no gap.
            audioFrames += count;
        }
        return true;
    }

    // Pictures and audio in time order, as they arrive from a capture.
    bool record(int pictures, int64_t audioTotal) {
        const int32_t rate = audio ? int32_t(audioFormat->streamDescription.mSampleRate) : 0;
        for (int n = 0; n < pictures; ++n) {
            // Sound goes in up to the picture's own time before the picture does. At 48 kHz
            // picture 0 lies at about 1,601.6 frames. The minimum stops the sound at audioTotal
            // even when the pictures run on longer.
            if (audio &&
                !appendAudioUpTo(std::min<int64_t>(
                    audioTotal, rescaleTime(makeMediaTime(1001 * int64_t(n + 1), 30000), 1, rate))))
                return false;
            if (!appendPicture(n))
                return false;
        }
        // Appends the sound that is left when audioTotal reaches beyond the last picture;
        // otherwise there is nothing to add.
        return !audio || appendAudioUpTo(audioTotal);
    }
};

// Compares duration * timeBase with num / den by cross-multiplying integers, so no rounding
// enters. With a time base of 1/30000, a duration of 1001 matches 1001/30000 exactly.
bool hasDuration(const ProbedStream &stream, const testing_support::ProbedPacket &packet,
                 int64_t num, int64_t den) {
    return packet.duration * stream.timeBaseNum * den == num * stream.timeBaseDen;
}

// Works for 640 x 480 pictures in 4:2:0 only, where each chroma plane is 320 wide. The point (600,
// 440) reads luma at 440 * 640 + 600 and chroma at 220 * 320 + 300. The tolerance of 6 allows for
// lossy encoding.
void expectTestPicture(const ProbedStream &video) {
    ASSERT_EQ(video.firstPicture[0].size(), 640u * 480u);
    for (auto [x, y] : {std::pair{40, 40}, {600, 40}, {40, 440}, {600, 440}, {320, 120}}) {
        const testing_support::Ycc expected = testing_support::testPictureAt(x, y, 640, 480);
        SCOPED_TRACE(testing::Message() << "at " << x << "," << y);
        EXPECT_NEAR(video.firstPicture[0][size_t(y * 640 + x)], expected.y, 6);
        EXPECT_NEAR(video.firstPicture[1][size_t(y / 2 * 320 + x / 2)], expected.cb, 6);
        EXPECT_NEAR(video.firstPicture[2][size_t(y / 2 * 320 + x / 2)], expected.cr, 6);
    }
}

// Level of the samples from `from` up to but not including `to`, in seconds, cut short where the
// samples end. From 1.0 to 9.0 at 48 kHz it takes samples 48,000 to 431,999. A window without
// samples gives -1, which no real level can be.
double rms(const std::vector<float> &samples, double rate, double from, double to) {
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = size_t(from * rate); i < size_t(to * rate) && i < samples.size(); ++i, ++count)
        sum += double(samples[i]) * samples[i];
    return count ? std::sqrt(sum / double(count)) : -1.0;
}

TEST(AssetWriter, WritesTheTq500RecordingAsPlainMpeg4) {
    TempDir dir;
    const auto path = dir.path() / "recording.mp4";
    Recording recording(path, {});
    // 300 pictures reach 10.01 s, or 480,480 frames of sound, so the total of 480,000 caps the
    // sound at exactly 10 s. That is why the two durations checked below differ.
    ASSERT_TRUE(recording.record(300, 480000));
    recording.writer->finishWriting();
    ASSERT_EQ(recording.writer->status(), AssetWriterStatus::Completed)
        << recording.writer->error();

    ProbedFile file = probeMediaFile(path, true);
    ASSERT_TRUE(file.opened) << file.error;
    ASSERT_TRUE(file.video && file.audio);
    const ProbedStream &video = *file.video;
    EXPECT_EQ(video.codec, "h264");
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 480);
    EXPECT_EQ(video.pixelFormat, "yuv420p");
    EXPECT_EQ(video.sarNum, 133);
    EXPECT_EQ(video.sarDen, 100);
    ASSERT_EQ(video.packets.size(), 300u);
    for (const auto &packet : video.packets)
        ASSERT_TRUE(hasDuration(video, packet, 1001, 30000)) << packet.duration;
    // The first picture is stamped one frame after the session's start, and the file has to keep
    // that offset from the sound, which starts at 0.
    EXPECT_DOUBLE_EQ(video.startSeconds, 1001.0 / 30000.0);
    EXPECT_NEAR(video.durationSeconds, 300 * 1001.0 / 30000.0, 1e-9);
    EXPECT_EQ(video.decodedFrames, 300);
    EXPECT_EQ(video.decodeErrors, 0);
    expectTestPicture(video);

    const ProbedStream &audio = *file.audio;
    EXPECT_EQ(audio.codec, "aac");
    EXPECT_EQ(audio.sampleRate, 48000);
    EXPECT_EQ(audio.channels, 2);
    EXPECT_DOUBLE_EQ(audio.startSeconds, 0.0);
    EXPECT_NEAR(audio.durationSeconds, 10.0, 1e-9);
    EXPECT_EQ(audio.decodeErrors, 0);
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354. The first and last second
    // are left out of the window.
    EXPECT_NEAR(rms(audio.channel0, 48000, 1.0, 9.0), 0.5 / std::sqrt(2.0), 0.02);

    // Plain: the fragment headers are gone, the full index is at the end.
    const auto boxes = testing_support::topLevelBoxes(path);
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0);
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moov"), 1);
    EXPECT_EQ(boxes.back(), "moov");
}

// Pictures and their sound appended as a capture delivers them, in real
// time; false when the writer refused one.
bool recordInRealTime(Recording &recording, int pictures) {
    bool taken = true;
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < pictures; ++n) {
        // Each wake-up is reckoned from the common start, so delays don't add up; 33,367 µs is
        // 1001/30000 s rounded.
        std::this_thread::sleep_until(start + std::chrono::microseconds(33367 * n));
        // The append stands before `&& taken`, so it still runs after an earlier refusal. At 1,601
        // frames a picture instead of 1,601.6, the sound falls only 54 frames, about 1 ms, behind
        // over 90 pictures.
        taken = recording.appendAudioUpTo(int64_t(n + 1) * 1601) && taken;
        taken = recording.appendPicture(n) && taken;
    }
    return taken;
}

// Waits (a few seconds at most) until both encoders have taken every
// sample appended.
void waitForTheEncoders(const Recording &recording) {
    // Gives up silently after its 3,000 tries, so callers can't take its return as proof of empty
    // queues. An empty queue means that the encoders took the samples, not that the file already
    // holds them.
    for (int i = 0; i < 3000; ++i) {
        if (recording.video->queueLength() == 0 &&
            (!recording.audio || recording.audio->queueLength() == 0))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A recording of so many pictures, in real time, in a child process killed
// with no finishing of any kind (once its encoders have taken everything,
// when asked): what the file then holds.
ProbedFile killedRecording(const std::filesystem::path &path, int pictures, bool drained) {
    // The writer is created after the fork, inside the child, because fork carries over only the
    // calling thread and any threads started earlier would be missing there.
    const pid_t child = fork();
    if (child < 0)
        return {};
    if (child == 0) {
        Recording recording(path, {});
        // Leaves through _exit, so the child never returns into the test runner or runs its exit
        // handlers. The parent then sees code 2 instead of the expected signal and fails its
        // check.
        if (!recordInRealTime(recording, pictures))
            _exit(2);
        if (drained)
            waitForTheEncoders(recording);
        // SIGKILL can't be caught, so no destructor runs and nothing gets the chance to finish the
        // file.
        raise(SIGKILL);
        _exit(3);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    // Makes sure the child died by the kill; otherwise the probe would be judging a recording that
    // had stopped for another reason.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    return probeMediaFile(path, true);
}

TEST(AssetWriter, ARecordingKilledMidWritePlaysToWithinASecondOfTheCut) {
    TempDir dir;
    constexpr int kPictures = 90; // 3 s
    const ProbedFile file = killedRecording(dir.path() / "killed.mp4", kPictures, false);
    ASSERT_TRUE(file.opened) << file.error;
    ASSERT_TRUE(file.video && file.audio);
    // 90 pictures make 3.003 s, so both streams have to reach at least 1.803 s without a decode
    // error.
    const double cut = kPictures * 1001.0 / 30000.0;
    EXPECT_GE(file.video->lastFrameSeconds, cut - 1.2);
    EXPECT_EQ(file.video->decodeErrors, 0);
    EXPECT_GE(file.audio->durationSeconds, cut - 1.2);
    EXPECT_EQ(file.audio->decodeErrors, 0);
}

TEST(AssetWriter, ARecordingKilledAfterHalfASecondPlaysWhatItHad) {
    TempDir dir;
    // 15 pictures last about half a second. The encoders are drained first, as samples still
    // waiting in the queues could be a large part of so short a recording.
    const ProbedFile file = killedRecording(dir.path() / "killed.mp4", 15, true);
    ASSERT_TRUE(file.opened) << file.error;
    ASSERT_TRUE(file.video && file.audio);
    EXPECT_GE(file.video->decodedFrames, 6);
    EXPECT_EQ(file.video->decodeErrors, 0);
    EXPECT_GE(file.audio->durationSeconds, 0.2);
    EXPECT_EQ(file.audio->decodeErrors, 0);
}

// A disk whose syncs take two seconds (a big copy running beside the
// recording): the appends of a real-time recording are never refused, and
// its sound has no gap.
std::atomic<int> gSlowSyncs{0};
int slowSync(int fd) {
    // Counted before the sleep, so a count of one shows that a sync has begun, not that it has
    // ended. The real sync still follows and its result is passed on.
    ++gSlowSyncs;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return fdatasync(fd);
}

TEST(AssetWriter, ASlowDiskSyncHoldsUpNoAppend) {
    TempDir dir;
    const auto path = dir.path() / "slow.mp4";
    gSlowSyncs = 0;
    // Replaces the sync function until it is reset below. The inner scope destroys the writer
    // first, so the slow sync stays in place for the writer's whole life.
    setFileSyncForTesting(&slowSync);
    constexpr int kPictures = 90; // three seconds
    {
        Recording recording(path, {.width = 320, .height = 240});
        recording.realTime = true;
        // The result isn't needed, since `refused` counts each time an input was not ready and the
        // probe later counts the pictures.
        recordInRealTime(recording, kPictures);
        EXPECT_GE(gSlowSyncs.load(), 1) << "a sync was under way";
        EXPECT_EQ(recording.refused, 0);
        // Back to waiting for the input, so the end of the sound can't be refused. When nothing
        // was refused, audioFrames is already 144,090 and the next call appends nothing.
        recording.realTime = false;
        ASSERT_TRUE(recording.appendAudioUpTo(int64_t(kPictures) * 1601));
        recording.writer->finishWriting();
        ASSERT_EQ(recording.writer->status(), AssetWriterStatus::Completed)
            << recording.writer->error();
    }
    setFileSyncForTesting(nullptr);

    ProbedFile file = probeMediaFile(path, true);
    ASSERT_TRUE(file.video && file.audio);
    EXPECT_EQ(file.video->decodedFrames, kPictures);
    const double seconds = kPictures * 1601 / 48000.0;
    EXPECT_NEAR(file.audio->durationSeconds, seconds, 1e-3);
    // Checks the level in consecutive windows of 50 ms, so even a short gap shows. 10 ms of
    // silence in one window lowers 0.354 to about 0.317, outside the tolerance. The loop stops
    // short of the sound's very end.
    for (double at = 0.05; at + 0.1 < seconds; at += 0.05)
        ASSERT_NEAR(rms(file.audio->channel0, 48000, at, at + 0.05), 0.354, 0.02)
            << "sound at " << at << " s";
}

// A disk that fills during a recording: the file is cut back to its last
// whole fragment and plays without an error up to there.
TEST(AssetWriter, AFullDiskEndsTheFileAtItsLastWholeFragment) {
    testing_support::SmallFilesystem disk(5 * 1024 * 1024);
    SKIP_UNLESS_AVAILABLE(disk);
    ASSERT_TRUE(disk.fillLeaving(300 * 1024));
    const auto path = disk.path() / "full.mp4";
    Recording recording(path, {});
    // Runs until the writer leaves Writing or an append fails; 1,800 pictures, about a minute, is
    // only the upper bound.
    for (int n = 0; n < 1800 && recording.writer->status() == AssetWriterStatus::Writing; ++n)
        if (!recording.appendAudioUpTo((n + 1) * 1601) || !recording.appendPicture(n))
            break;
    waitForTheEncoders(recording);
    recording.writer->finishWriting();
    EXPECT_EQ(recording.writer->status(), AssetWriterStatus::Failed);
    // The system's own text for a full disk has to reach the writer's error, even though
    // finishWriting is called after the failure.
    EXPECT_NE(recording.writer->error().find("No space left"), std::string::npos)
        << recording.writer->error();

    ProbedFile file = probeMediaFile(path, true);
    ASSERT_TRUE(file.opened) << file.error;
    ASSERT_TRUE(file.video && file.audio);
    EXPECT_GT(file.video->decodedFrames, 30);
    EXPECT_EQ(file.video->decodeErrors, 0);
    EXPECT_GT(file.audio->durationSeconds, 1.0);
    EXPECT_EQ(file.audio->decodeErrors, 0);
    EXPECT_EQ(testing_support::ffprobeErrors(path), "");
}

TEST(AssetWriter, AnEncoderHeldBackMakesTheInputNotReady) {
    TempDir dir;
    Recording recording(dir.path() / "held.mp4", {.withAudio = false});
    auto pool = recording.adaptor->pixelBufferPool();
    ASSERT_TRUE(pool);
    PixelBufferRef first;
    ASSERT_EQ(pool->createPixelBuffer(&first), kCVReturnSuccess);
    first->lockBaseAddress(0); // still being written: the encoder waits for it
    ASSERT_TRUE(recording.adaptor->appendPixelBuffer(first, kFrame));
    int appended = 1;
    // The limit of 100 ends the loop even if the input never reports itself full; the checks below
    // then fail.
    while (recording.video->isReadyForMoreMediaData() && appended < 100) {
        PixelBufferRef next;
        ASSERT_EQ(pool->createPixelBuffer(&next), kCVReturnSuccess);
        ASSERT_TRUE(recording.adaptor->appendPixelBuffer(
            next, makeMediaTime(1001 * int64_t(appended + 1), 30000)));
        ++appended;
    }
    EXPECT_FALSE(recording.video->isReadyForMoreMediaData());
    EXPECT_LE(appended, 20);
    PixelBufferRef refused;
    ASSERT_EQ(pool->createPixelBuffer(&refused), kCVReturnSuccess);
    // Stamped at 200 frames, later than anything the loop can have appended, so the refusal comes
    // from the full input and not from the order of the times.
    EXPECT_FALSE(recording.adaptor->appendPixelBuffer(refused, makeMediaTime(1001 * 200, 30000)));
    refused.reset();
    // The encoder waits for this lock, so it has to go before the input can become ready again and
    // the writer can finish.
    first->unlockBaseAddress(0);
    first.reset();
    EXPECT_TRUE(testing_support::waitUntilReady(*recording.video));
    recording.writer->finishWriting();
    ASSERT_EQ(recording.writer->status(), AssetWriterStatus::Completed);
    // Every accepted picture is in the file, and the refused one is not.
    EXPECT_EQ(probeMediaFile(dir.path() / "held.mp4", false).video->packets.size(),
              size_t(appended));
}

TEST(AssetWriter, AnExhaustedPoolRefusesWithPoolAllocationFailed) {
    TempDir dir;
    Recording recording(dir.path() / "pool.mp4", {.withAudio = false});
    auto pool = recording.adaptor->pixelBufferPool();
    ASSERT_TRUE(pool);
    // Each reference held here keeps its buffer from being reused. With the maximum held, the next
    // request fails and leaves `more` empty; dropping one reference makes the same request
    // succeed.
    std::vector<PixelBufferRef> held(pool->maximumBufferCount());
    for (auto &buffer : held)
        ASSERT_EQ(pool->createPixelBuffer(&buffer), kCVReturnSuccess);
    PixelBufferRef more;
    EXPECT_EQ(pool->createPixelBuffer(&more), kCVReturnPoolAllocationFailed);
    EXPECT_FALSE(more);
    held.pop_back();
    EXPECT_EQ(pool->createPixelBuffer(&more), kCVReturnSuccess);
    recording.writer->finishWriting();
}

TEST(AssetWriter, NeverReplacesAnExistingFile) {
    TempDir dir;
    const auto path = dir.path() / "taken.mp4";
    std::ofstream(path) << "keep me";
    std::string error;
    EXPECT_FALSE(AssetWriter::create(path.string(), AssetFileType::MPEG4, &error));
    EXPECT_NE(error.find("exists"), std::string::npos) << error;
    // A missing folder also gives no writer; it isn't created along the way.
    EXPECT_FALSE(AssetWriter::create((dir.path() / "no/such/folder.mp4").string(),
                                     AssetFileType::MPEG4, &error));

    // A file that appears between creating the writer and starting it.
    const auto late = dir.path() / "late.mp4";
    auto writer = AssetWriter::create(late.string(), AssetFileType::MPEG4, &error);
    ASSERT_TRUE(writer) << error;
    writer->addInput(AssetWriterInput::createVideo({640, 480, 4000000, std::nullopt}));
    // create() succeeded because the name was still free, so startWriting() has to notice the new
    // file itself and fail without touching its content.
    std::ofstream(late) << "keep me too";
    EXPECT_FALSE(writer->startWriting());
    EXPECT_EQ(writer->status(), AssetWriterStatus::Failed);
    EXPECT_NE(writer->error().find("File exists"), std::string::npos) << writer->error();
    EXPECT_EQ(testing_support::readFile(path), "keep me");
    EXPECT_EQ(testing_support::readFile(late), "keep me too");
}

TEST(AssetWriter, EveryInputPictureFormatEncodesAs420) {
    const OSType formats[] = {kCVPixelFormatType_422YpCbCr8, kCVPixelFormatType_422YpCbCr8_yuvs,
                              kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                              kCVPixelFormatType_420YpCbCr8Planar};
    for (OSType format : formats) {
        SCOPED_TRACE(testing::Message() << std::hex << format);
        TempDir dir;
        const auto path = dir.path() / "format.mp4";
        Recording recording(path, {.pixelFormat = format, .withAudio = false});
        // The test picture is the same whatever the source layout, so swapped bytes or chroma
        // planes would show up as wrong colours in expectTestPicture().
        ASSERT_TRUE(recording.record(5, 0));
        recording.writer->finishWriting();
        ASSERT_EQ(recording.writer->status(), AssetWriterStatus::Completed);
        ProbedFile file = probeMediaFile(path, true);
        ASSERT_TRUE(file.video);
        EXPECT_EQ(file.video->pixelFormat, "yuv420p");
        EXPECT_EQ(file.video->decodedFrames, 5);
        expectTestPicture(*file.video);
    }
}

TEST(AssetWriter, MonoSixteenBitAudioAt44100Encodes) {
    TempDir dir;
    const auto path = dir.path() / "mono.mp4";
    Recording recording(path, {.sampleRate = 44100, .channels = 1, .floatAudio = false});
    // 30 pictures reach 1.001 s, past the 44,100 frames asked for, so the sound is capped at
    // exactly one second.
    ASSERT_TRUE(recording.record(30, 44100));
    recording.writer->finishWriting();
    ASSERT_EQ(recording.writer->status(), AssetWriterStatus::Completed);
    ProbedFile file = probeMediaFile(path, true);
    ASSERT_TRUE(file.audio);
    EXPECT_EQ(file.audio->sampleRate, 44100);
    EXPECT_EQ(file.audio->channels, 1);
    EXPECT_NEAR(file.audio->durationSeconds, 1.0, 1e-9);
    EXPECT_NEAR(rms(file.audio->channel0, 44100, 0.1, 0.9), 0.5 / std::sqrt(2.0), 0.02);
    // A 1 kHz sine crosses zero 2,000 times a second.
    int crossings = 0;
    // Half a second, 22,050 samples, starting 0.1 s in; at 2,000 crossings a second that makes
    // 1,000.
    for (size_t i = 4410; i < 4410 + 22050; ++i)
        crossings += (file.audio->channel0[i - 1] < 0) != (file.audio->channel0[i] < 0);
    EXPECT_NEAR(crossings, 1000, 4);
}

// Audio stays on its clock: a forward jump becomes silence, an overlap is
// cut away.
TEST(AssetWriter, AudioJumpsAreFilledWithSilenceAndOverlapsTrimmed) {
    struct Case {
        const char *name;
        // The jump leaves 48,000 to 72,000 empty, silence from 1.0 to 1.5 s, and ends at 96,000
        // frames or 2.0 s. The overlap covers 36,000 to 60,000, so its first 12,000 frames are
        // already there and the sound ends at 1.25 s.
        int64_t secondBlockAt; // frames; the first block is 0 to 48,000
        double silentFrom, silentTo;
        double duration;
    } cases[] = {
        {"jump", 72000, 1.05, 1.45, 2.0},
        {"overlap", 36000, 0, 0, 1.25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir.path() / "jump.mp4";
        Recording recording(path, {.withAudio = true});
        ASSERT_TRUE(recording.appendPicture(0));
        ASSERT_TRUE(recording.appendAudioUpTo(48000));
        // Appended straight to the input, because appendAudioUpTo() would carry on from
        // audioFrames and could make neither a jump nor an overlap.
        for (int64_t at = c.secondBlockAt; at < c.secondBlockAt + 24000; at += 400) {
            ASSERT_TRUE(testing_support::waitUntilReady(*recording.audio));
            ASSERT_TRUE(recording.audio->appendSampleBuffer(testing_support::sineBuffer(
                recording.audioFormat, at, 400, makeMediaTime(at, 48000))));
        }
        recording.writer->finishWriting();
        ASSERT_EQ(recording.writer->status(), AssetWriterStatus::Completed);
        ProbedFile file = probeMediaFile(path, true);
        ASSERT_TRUE(file.audio);
        EXPECT_NEAR(file.audio->durationSeconds, c.duration, 1e-9);
        EXPECT_NEAR(rms(file.audio->channel0, 48000, 0.2, 0.9), 0.354, 0.02);
        // For the overlap this window runs from 0.85 to 1.2 s, across the join at 1.0 s, so a dip
        // in level there would show.
        EXPECT_NEAR(rms(file.audio->channel0, 48000, c.duration - 0.4, c.duration - 0.05), 0.354,
                    0.02);
        // A silentTo of 0 marks the case that has no silence to check.
        if (c.silentTo > 0) {
            EXPECT_LT(rms(file.audio->channel0, 48000, c.silentFrom, c.silentTo), 0.001);
        }
    }
}

// The session's end trims what lies after it, and the last picture before
// it lasts until then, whether that is shorter or longer than a frame. The
// samples wait in the queues (which hold them all) until the end is set.
TEST(AssetWriter, EndingTheSessionTrimsWhatLiesAfterAndHoldsTheLastPicture) {
    struct Case {
        const char *name;
        // 1001 * 13 / 2 is 6,506 in whole ticks, six and a half frames, so the pictures at frames
        // 1 to 6 stay and the seventh, at 7,007, goes. With the end at 12 frames all ten stay and
        // the last one lasts two frames.
        int64_t endTicks; // of 1/30000 s
        size_t pictures;  // of the ten, stamped 1 to 10 frames
    } cases[] = {
        {"within the pictures", 1001 * 13 / 2, 6},
        {"after the last picture", 1001 * 12, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir.path() / "end.mp4";
        Recording recording(path, {});
        // Holding the encoders keeps them from encoding a sample that lies beyond the end before
        // that end is known.
        holdEncodersForTesting(true);
        for (int n = 0; n < 10; ++n)
            ASSERT_TRUE(recording.appendPicture(n));
        ASSERT_TRUE(recording.appendAudioUpTo(24000)); // half a second, 60 blocks
        recording.writer->endSessionAtSourceTime(makeMediaTime(c.endTicks, 30000));
        // Let go before finishing, since finishWriting() needs the queued samples encoded.
        holdEncodersForTesting(false);
        recording.writer->finishWriting();
        ASSERT_EQ(recording.writer->status(), AssetWriterStatus::Completed);
        const ProbedFile file = probeMediaFile(path, false);
        ASSERT_TRUE(file.video && file.audio);
        const ProbedStream &video = *file.video;
        ASSERT_EQ(video.packets.size(), c.pictures);
        EXPECT_NEAR(video.headerEndSeconds, c.endTicks / 30000.0, 1e-6);
        // Half a second of sound went in, so both cases cut it, to about 0.217 s and 0.400 s,
        // exact to one sample.
        EXPECT_NEAR(file.audio->durationSeconds, c.endTicks / 30000.0, 1.0 / 48000);
    }
}

TEST(AssetWriter, AFailingDiskFailsTheWriterWithTheReason) {
    TempDir dir;
    const auto path = dir.path() / "full.mp4";
    Recording recording(path, {});
    {
        testing_support::ScopedFileSizeLimit limit(4096);
        ASSERT_TRUE(limit.isSet());
        for (int n = 0; n < 90; ++n)
            if (!recording.appendAudioUpTo((n + 1) * 1601) || !recording.appendPicture(n))
                break;
        // The write error may reach the status later than the appends that caused it, so this
        // allows it two seconds or so.
        for (int i = 0; i < 2000 && recording.writer->status() == AssetWriterStatus::Writing; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(recording.writer->status(), AssetWriterStatus::Failed);
        EXPECT_FALSE(recording.video->isReadyForMoreMediaData());
        // Finishing a failed writer must neither turn it into Completed nor lose the first reason;
        // both are checked once the limit is lifted.
        recording.writer->finishWriting();
    }
    EXPECT_EQ(recording.writer->status(), AssetWriterStatus::Failed);
    EXPECT_NE(recording.writer->error().find("File too large"), std::string::npos)
        << recording.writer->error();
}

TEST(AssetWriter, PicturesOutOfOrderOrBeforeTheSessionAreRefused) {
    TempDir dir;
    Recording recording(dir.path() / "order.mp4", {.withAudio = false});
    auto pool = recording.adaptor->pixelBufferPool();
    PixelBufferRef buffer;
    ASSERT_EQ(pool->createPixelBuffer(&buffer), kCVReturnSuccess);
    // One tick before the session's start at zero is already too early. Of the later stamps, 2,002
    // is taken, the same time again and the earlier 1,001 are refused, and 3,003 is still taken,
    // so a refusal does not end the recording.
    EXPECT_FALSE(recording.adaptor->appendPixelBuffer(buffer, makeMediaTime(-1, 30000)));
    EXPECT_TRUE(recording.adaptor->appendPixelBuffer(buffer, makeMediaTime(2002, 30000)));
    EXPECT_FALSE(recording.adaptor->appendPixelBuffer(buffer, makeMediaTime(2002, 30000)));
    EXPECT_FALSE(recording.adaptor->appendPixelBuffer(buffer, kFrame));
    EXPECT_TRUE(recording.adaptor->appendPixelBuffer(buffer, makeMediaTime(3003, 30000)));
    buffer.reset();
    recording.writer->finishWriting();
    EXPECT_EQ(recording.writer->status(), AssetWriterStatus::Completed);
    EXPECT_EQ(probeMediaFile(dir.path() / "order.mp4", false).video->packets.size(), 2u);
}

TEST(AssetWriter, ARecordingWithoutSamplesStillCompletes) {
    TempDir dir;
    Recording recording(dir.path() / "empty.mp4", {});
    // Neither input has received a sample, and finishing still has to end in Completed, not in an
    // error or an endless wait.
    recording.writer->finishWriting();
    EXPECT_EQ(recording.writer->status(), AssetWriterStatus::Completed)
        << recording.writer->error();
}

} // namespace
