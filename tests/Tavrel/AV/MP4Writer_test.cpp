/*
 * Drives an MP4 writer with synthetic pictures and sine audio, closes the file, then reads it back
 * with a media probe and compares tracks, times and program log lines. A test first teaches the
 * writer one video and one audio format, then starts a file, hands over samples and stops;
 * starting before both formats are known is refused, and a stop forgets them. The capture helper
 * makes the samples and can wait until the writer is ready, while tests about loss or threads
 * append directly. The fixture supplies the folder, the log capture and one writer that a test may
 * use for several recordings.
 */
#include "Tavrel/AV/MP4Writer.h"

#include "Tavrel/Device/TQ500/alog.h"
#include "tests/support/media_probe.h"
#include "tests/support/media_samples.h"
#include "tests/support/program_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace platform;
using testing_support::probeMediaFile;
using testing_support::TempDir;

// Capture times on the host clock, in nanoseconds.
MediaTime hostTime(double seconds) {
    // The product is cut to whole nanoseconds, so 1000.5 s is exact, but 1.0 + 1/30 s becomes
    // 1,033,333,333 ticks. Comparisons of thirtieths therefore need a tolerance.
    return makeMediaTime(int64_t(seconds * 1e9), 1000000000);
}

// Samples as the capture framework delivers them: '2vuy' pictures and
// interleaved float (or 16-bit) audio, stamped on the host clock.
struct Capture {
    VideoFormatDescriptionRef videoFormat =
        makeVideoFormatDescription(kCVPixelFormatType_422YpCbCr8, 640, 480);
    AudioFormatDescriptionRef audioFormat;
    // Same pixel format and size as videoFormat; the two must change together, since each sample
    // pairs a pool buffer with that description.
    std::shared_ptr<PixelBufferPool> pool =
        PixelBufferPool::create(640, 480, kCVPixelFormatType_422YpCbCr8, 64);

    explicit Capture(double rate = 48000, uint32_t channels = 2)
        : audioFormat(makeAudioFormatDescription(
              testing_support::pcmDescription(rate, channels, true), nullptr)) {}

    SampleBufferRef picture(double at) {
        PixelBufferRef buffer;
        pool->createPixelBuffer(&buffer);
        testing_support::fillTestPicture(*buffer);
        // The stated duration is 1001/30000 s (33.37 ms), while the tests space pictures by 1/30 s
        // (33.33 ms). The checks on picture times rest on the stamps, not on this duration.
        return SampleBuffer::createForImageBuffer(
            buffer, videoFormat, {makeMediaTime(1001, 30000), hostTime(at), kMediaTimeInvalid});
    }

    // first is the running frame index of the stream. Passing the previous first plus its frame
    // count continues the sound: 0 with 48,000 frames is followed by 48,000.
    SampleBufferRef sound(double at, int64_t first, int64_t frames) {
        return testing_support::sineBuffer(audioFormat, first, frames, hostTime(at));
    }

    // Hands the writer what a page hands it: the format first, then the sample.
    void deliverPicture(MP4Writer &writer, double at) {
        writer.setVideoFormatDescriptionRef(videoFormat);
        // With a file open, isRecording() turns false while an input is busy, and a picture added
        // then would be lost. This waits for readiness, giving up after 5,000 naps of 1 ms, and
        // then adds the picture regardless. With no file open there is no wait, so the same call
        // can teach the format before a start.
        for (int i = 0; i < 5000 && writer.isFileOpen() && !writer.isRecording(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        writer.addVideoSample(picture(at));
    }
    void deliverSound(MP4Writer &writer, double at, int64_t first, int64_t frames) {
        writer.setAudioFormatDescriptionRef(audioFormat);
        for (int i = 0; i < 5000 && writer.isFileOpen() && !writer.isRecording(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        writer.addAudioSample(sound(at, first, frames));
    }
    // Pictures every 1/30 s and audio in 1,024-frame buffers from the two
    // capture start times, for the given length.
    void deliver(MP4Writer &writer, double videoStart, double audioStart, double seconds) {
        const double rate = audioFormat->streamDescription.mSampleRate;
        int64_t audioFrames = 0;
        for (int n = 0; n < int(seconds * 30); ++n) {
            // Audio is sent until it covers the end of picture n, then the picture follows. At 48
            // kHz picture 0 ends at frame 1,600, so two buffers (2,048 frames) go first; picture 1
            // ends at 3,200 and takes two more, picture 2 at 4,800 and takes one.
            while (double(audioFrames) / rate < (n + 1) / 30.0) {
                deliverSound(writer, audioStart + double(audioFrames) / rate, audioFrames, 1024);
                audioFrames += 1024;
            }
            deliverPicture(writer, videoStart + n / 30.0);
        }
    }
};

class MP4WriterTest : public testing::Test {
protected:
    // Members are destroyed in reverse order, so the writer goes first, while the log capture and
    // the folder still exist. Keep the writer last.
    TempDir dir;
    testing_support::ProgramLogCapture log;
    MP4Writer writer;
    std::string path(const char *name) const { return (dir.path() / name).string(); }
    // Matches a whole log line, not a part of it, so a change of wording in the writer's messages
    // must be made in the tests too.
    bool logged(const std::string &text) const {
        const std::vector<std::string> lines = log.messages();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
};

// The formats are taught once and survive every refusal up to the successful start; only the stop
// clears them. The steps build on each other, so their order matters.
TEST_F(MP4WriterTest, StartResultCodes) {
    Capture capture;
    EXPECT_EQ(writer.startRecordingToPath(path("a.mp4")), -99);
    writer.setVideoFormatDescriptionRef(capture.videoFormat);
    EXPECT_EQ(writer.startRecordingToPath(path("a.mp4")), -99); // no audio seen yet
    writer.setAudioFormatDescriptionRef(capture.audioFormat);
    std::ofstream(path("taken.mp4")) << "x";
    EXPECT_EQ(writer.startRecordingToPath(path("taken.mp4")), -98);
    writer.setVideoRecordWidth(641, 480, 4000000); // odd: no 4:2:0 encoder input
    EXPECT_EQ(writer.startRecordingToPath(path("a.mp4")), -12);
    // Settings stay in force after a refused start. The valid size has to be restored here, or the
    // next -12 would come from the picture size instead of the audio rate.
    writer.setVideoRecordWidth(640, 480, 4000000);
    writer.setAudioRecordChannels(2, 12345, 128000); // not an AAC rate
    EXPECT_EQ(writer.startRecordingToPath(path("a.mp4")), -12);
    writer.setAudioRecordChannels(2, 48000, 128000);
    // A name longer than the file system takes: the file cannot be created.
    const std::string tooLong = path((std::string(256, 'x') + ".mp4").c_str());
    // The name has 260 characters, 256 plus the extension.
    EXPECT_EQ(writer.startRecordingToPath(tooLong), -97);
    EXPECT_FALSE(writer.isFileOpen());
    // Each refusal of the file says why, with the path.
    EXPECT_TRUE(logged("the recording " + path("taken.mp4") + " cannot be started: The file " +
                       path("taken.mp4") + " exists already"));
    EXPECT_TRUE(logged("the recording " + path("a.mp4") +
                       " cannot be started: The picture size must be even and above 0"));
    EXPECT_TRUE(logged("the recording " + path("a.mp4") +
                       " cannot be started: AAC cannot be written at this sample rate"));
    EXPECT_TRUE(logged("the recording " + tooLong + " cannot be started: Cannot create " + tooLong +
                       ": File name too long"));

    // The path was refused twice with -12 above. Success here also shows that those refusals left
    // no file behind, since an existing one would give -98.
    ASSERT_EQ(writer.startRecordingToPath(path("a.mp4")), 0);
    EXPECT_TRUE(writer.isFileOpen());
    EXPECT_TRUE(writer.isRecording());
    EXPECT_EQ(writer.startRecordingToPath(path("b.mp4")), -37);
    // No sample was added, and the refused second start did not disturb the open file: an empty
    // recording still completes.
    EXPECT_EQ(writer.stopRecording(), AssetWriterStatus::Completed);
    EXPECT_FALSE(writer.isFileOpen());
    // With nothing open, a stop reports Unknown rather than repeating the last result.
    EXPECT_EQ(writer.stopRecording(), AssetWriterStatus::Unknown);
    // The formats are taught again after a stop.
    EXPECT_EQ(writer.startRecordingToPath(path("c.mp4")), -99);
}

// Each stream starts at 0 in the file, whatever its capture clock said.
TEST_F(MP4WriterTest, RestampsEachStreamFromItsOwnFirstSample) {
    Capture capture;
    writer.setVideoFormatDescriptionRef(capture.videoFormat);
    writer.setAudioFormatDescriptionRef(capture.audioFormat);
    // The 640 x 480 picture is 4:3 with square pixels. Showing it at 16:9 takes pixels (16/9) /
    // (4/3) = 1.333 times as wide as high, which the file carries as 133:100.
    writer.setVideoAspectratioH(16, 9);
    ASSERT_EQ(writer.startRecordingToPath(path("restamped.mp4")), 0);
    writer.addVideoSample(capture.picture(1000.5));
    // The two clocks lie about 1,000 s apart, so a start time shared by both streams would show up
    // as a huge offset in one track. Each of the two sounds lasts one second.
    capture.deliverSound(writer, 2000.25, 0, 48000);
    capture.deliverPicture(writer, 1001.5);
    capture.deliverSound(writer, 2001.25, 48000, 48000);
    capture.deliverPicture(writer, 1002.0);
    ASSERT_EQ(writer.stopRecording(), AssetWriterStatus::Completed) << writer.lastStopError();

    auto file = probeMediaFile(path("restamped.mp4"), false);
    ASSERT_TRUE(file.video && file.audio);
    const auto &video = *file.video;
    ASSERT_EQ(video.packets.size(), 3u);
    auto seconds = [&](int64_t pts) { return double(pts) * video.timeBaseNum / video.timeBaseDen; };
    EXPECT_DOUBLE_EQ(seconds(video.packets[0].pts), 0.0);
    EXPECT_DOUBLE_EQ(seconds(video.packets[1].pts), 1.0);
    EXPECT_DOUBLE_EQ(seconds(video.packets[2].pts), 1.5);
    EXPECT_EQ(video.sarNum, 133);
    EXPECT_EQ(video.sarDen, 100);
    EXPECT_DOUBLE_EQ(file.audio->startSeconds, 0.0);
    // 96,000 frames are 93.75 AAC packets of 1,024. Counting 94 whole packets would give 2.0053 s,
    // so the tolerance demands that the padding is left out of the duration.
    EXPECT_NEAR(file.audio->durationSeconds, 2.0, 1e-9);
}

TEST_F(MP4WriterTest, TheFirstFormatsSinceTheLastStopSetTheFile) {
    struct Case {
        const char *name;
        double rate;
        uint32_t channels;
        int aspectH, aspectV;
        int sarNum, sarDen;
    } cases[] = {
        {"stereo 48 kHz at 4:3", 48000, 2, 4, 3, 1, 1},
        {"mono 44.1 kHz at 16:9", 44100, 1, 16, 9, 133, 100},
    };
    // One writer serves both cases. The second can get its mono 44.1 kHz track only if the first
    // stop dropped the stereo 48 kHz format.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture(c.rate, c.channels);
        capture.deliverPicture(writer, 5.0);
        capture.deliverSound(writer, 5.0, 0, 1024);
        // Later descriptions do not replace the first ones before a stop.
        writer.setVideoFormatDescriptionRef(
            makeVideoFormatDescription(kCVPixelFormatType_422YpCbCr8, 320, 240));
        writer.setAudioFormatDescriptionRef(
            makeAudioFormatDescription(testing_support::pcmDescription(22050, 1, true), nullptr));
        writer.setVideoAspectratioH(c.aspectH, c.aspectV);
        // The case name is also the file name, so names must differ: a repeated one would be
        // refused with -98.
        const std::string file = path(c.name);
        ASSERT_EQ(writer.startRecordingToPath(file), 0);
        capture.deliver(writer, 10.0, 20.0, 1.0);
        ASSERT_EQ(writer.stopRecording(), AssetWriterStatus::Completed);

        auto probed = probeMediaFile(file, true);
        ASSERT_TRUE(probed.video && probed.audio);
        EXPECT_EQ(probed.video->width, 640);
        EXPECT_EQ(probed.video->height, 480);
        // One second makes 30 pictures. The one delivered at 5.0 before the start taught the
        // format but is not in the file.
        EXPECT_EQ(probed.video->decodedFrames, 30);
        EXPECT_EQ(probed.video->sarNum, c.sarNum);
        EXPECT_EQ(probed.video->sarDen, c.sarDen);
        EXPECT_EQ(probed.audio->sampleRate, int(c.rate));
        EXPECT_EQ(probed.audio->channels, int(c.channels));
        EXPECT_EQ(probed.audio->decodeErrors, 0);
    }
}

// Pictures the writer is not ready for are lost, counted, and never
// replaced by a later one: the picture before lasts until the next.
TEST_F(MP4WriterTest, IsRecordingFlickersWhileAnInputIsBusyAndPicturesItCannotTakeAreCounted) {
    Capture capture;
    capture.deliverPicture(writer, 1.0);
    capture.deliverSound(writer, 1.0, 0, 1024);
    ASSERT_EQ(writer.startRecordingToPath(path("busy.mp4")), 0);
    // A picture still locked by its producer holds the video encoder back.
    SampleBufferRef held = capture.picture(1.0);
    held->imageBuffer()->lockBaseAddress(0);
    writer.addVideoSample(held);
    int n = 1;
    // Each picture is added just after the writer said it was ready, so these count as taken. The
    // bound of 40 ends the loop if the writer never gets busy, and the next check then fails.
    for (; n < 40 && writer.isRecording(); ++n)
        writer.addVideoSample(capture.picture(1.0 + n / 30.0));
    EXPECT_FALSE(writer.isRecording());
    EXPECT_TRUE(writer.isFileOpen());
    // Added directly: deliverPicture() would wait for the writer and nothing would be lost.
    for (int lost = 0; lost < 5; ++lost, ++n)
        writer.addVideoSample(capture.picture(1.0 + n / 30.0));
    held->imageBuffer()->unlockBaseAddress(0);
    for (int i = 0; i < 5000 && !writer.isRecording(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(writer.isRecording());
    writer.addVideoSample(capture.picture(1.0 + n / 30.0));
    EXPECT_EQ(writer.stopRecording(), AssetWriterStatus::Completed);

    // n is now the index of the last picture, and equals the number handed over before it, lost
    // ones included. If the input got busy after 10 pictures, n is 15 and 10 + 1 = 11 were
    // written, the last at 15/30 = 0.5 s.
    const int written = n - 5 + 1;
    EXPECT_TRUE(logged("Video frames: " + std::to_string(written) + " recorded, 5 lost"));
    const auto probed = probeMediaFile(path("busy.mp4"), false);
    ASSERT_TRUE(probed.video);
    ASSERT_EQ(probed.video->packets.size(), size_t(written));
    // The last picture keeps its own time: the five before it left a gap.
    const auto &last = probed.video->packets.back();
    EXPECT_NEAR(double(last.pts) * probed.video->timeBaseNum / probed.video->timeBaseDen,
                double(n) / 30.0, 1e-3);
}

TEST_F(MP4WriterTest, AFailedFileIsReportedByStopAndLogged) {
    Capture capture;
    capture.deliverPicture(writer, 1.0);
    capture.deliverSound(writer, 1.0, 0, 1024);
    ASSERT_EQ(writer.startRecordingToPath(path("full.mp4")), 0);
    AssetWriterStatus status = AssetWriterStatus::Unknown;
    {
        // The limit starts after the file has been created and has to last through the stop, where
        // the write fails. It is lifted before the results are checked.
        testing_support::ScopedFileSizeLimit limit(2048);
        ASSERT_TRUE(limit.isSet());
        // Short of the first fragment (a quarter of a second in): nothing
        // reaches the file before the stop, which then fails.
        capture.deliver(writer, 2.0, 2.0, 0.2);
        // The 0.2 s delivered are six pictures, the last at 0.167 s, and ten audio buffers ending
        // at 0.213 s, both short of the 0.25 s fragment.
        status = writer.stopRecording();
    }
    EXPECT_EQ(status, AssetWriterStatus::Failed);
    EXPECT_NE(writer.lastStopError().find("File too large"), std::string::npos)
        << writer.lastStopError();
    EXPECT_TRUE(logged("the recording " + path("full.mp4") + " failed: " + writer.lastStopError()));
}

// The capture threads hand samples over while the user starts and stops
// recordings: each file still closes whole, with both tracks.
TEST_F(MP4WriterTest, StartAndStopWhileTheCaptureThreadsAppend) {
    Capture capture;
    std::atomic<bool> done{false};
    // The format is taught again before every sample because a stop on the main thread may have
    // just cleared it. The threads share the writer, but picture() and sound() use different
    // members of capture.
    std::thread video([&] {
        for (int n = 0; !done; ++n) {
            writer.setVideoFormatDescriptionRef(capture.videoFormat);
            writer.addVideoSample(capture.picture(1.0 + n / 30.0));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::thread audio([&] {
        for (int64_t first = 0; !done; first += 1024) {
            writer.setAudioFormatDescriptionRef(capture.audioFormat);
            writer.addAudioSample(capture.sound(1.0 + double(first) / 48000, first, 1024));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int round = 0; round < 3; ++round) {
        const std::string file = path(("raced" + std::to_string(round) + ".mp4").c_str());
        // -99 until both threads have taught the formats since the last stop.
        int started = -99;
        // Only -99 is retried; another code ends the loop at once and fails the check below.
        for (int i = 0; i < 5000 && started == -99; ++i) {
            started = writer.startRecordingToPath(file);
            if (started == -99)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(started, 0);
        // Stamps advance 33.3 ms per picture and 21.3 ms per audio buffer for each 2 ms nap, so
        // the 300 ms hold at most about 5 s of video and 3.2 s of audio.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(writer.stopRecording(), AssetWriterStatus::Completed) << writer.lastStopError();
        const auto probed = probeMediaFile(file, false);
        EXPECT_TRUE(probed.video && probed.audio) << file;
    }
    // Both threads refer to locals of this test and must be joined before those go out of scope.
    done = true;
    video.join();
    audio.join();
}

} // namespace
