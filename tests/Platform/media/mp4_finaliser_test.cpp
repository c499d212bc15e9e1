#include "Platform/media/mp4_finaliser.h"

#include "Platform/media/asset_writer.h"

#include "tests/support/media_probe.h"
#include "tests/support/media_samples.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace {

using namespace platform;
using testing_support::ProbedFile;
using testing_support::ProbedPacket;
using testing_support::probeMediaFile;
using testing_support::TempDir;

// A short recording of pictures and sound, finished as a plain file.
void writeRecording(const std::filesystem::path &path, int pictures) {
    auto writer = AssetWriter::create(path.string(), AssetFileType::MPEG4);
    auto video = AssetWriterInput::createVideo({640, 480, 4000000, PixelAspectRatio{133, 100}});
    AudioSettings audioSettings;
    audioSettings.bitRate = 128000;
    audioSettings.sampleRate = 48000;
    audioSettings.numberOfChannels = 2;
    auto audio = AssetWriterInput::createAudio(audioSettings);
    auto adaptor = PixelBufferAdaptor::create(video, {640, 480, kCVPixelFormatType_422YpCbCr8});
    writer->addInput(video);
    writer->addInput(audio);
    ASSERT_TRUE(writer->startWriting());
    writer->startSessionAtSourceTime(kMediaTimeZero);
    auto format =
        makeAudioFormatDescription(testing_support::pcmDescription(48000, 2, true), nullptr);
    int64_t frames = 0;
    for (int n = 0; n < pictures; ++n) {
        for (; frames < (n + 1) * 1600; frames += 1600) {
            ASSERT_TRUE(testing_support::waitUntilReady(*audio));
            audio->appendSampleBuffer(
                testing_support::sineBuffer(format, frames, 1600, makeMediaTime(frames, 48000)));
        }
        ASSERT_TRUE(testing_support::waitUntilReady(*video));
        PixelBufferRef buffer;
        ASSERT_EQ(adaptor->pixelBufferPool()->createPixelBuffer(&buffer), kCVReturnSuccess);
        testing_support::fillTestPicture(*buffer);
        adaptor->appendPixelBuffer(buffer, makeMediaTime(n, 30));
    }
    writer->finishWriting();
    ASSERT_EQ(writer->status(), AssetWriterStatus::Completed) << writer->error();
}

// Times, sizes and payloads. (Durations and start times are left out: FFmpeg
// reads its own fragmented files with a 1000/1001 slip in the one and the
// encoder delay in the other; the writer's tests check both on plain files.)
void expectSamePackets(const ProbedFile &a, const ProbedFile &b, bool prefixOnly = false) {
    ASSERT_TRUE(a.video && a.audio && b.video && b.audio);
    for (auto [x, y] : {std::pair{&*a.video, &*b.video}, {&*a.audio, &*b.audio}}) {
        if (prefixOnly) {
            ASSERT_GT(y->packets.size(), 0u);
            ASSERT_LE(y->packets.size(), x->packets.size());
        } else {
            ASSERT_EQ(x->packets.size(), y->packets.size());
        }
        EXPECT_EQ(x->timeBaseDen, y->timeBaseDen);
        for (size_t i = 0; i < y->packets.size(); ++i) {
            const ProbedPacket &p = x->packets[i];
            const ProbedPacket &q = y->packets[i];
            ASSERT_EQ(std::tie(p.pts, p.dts, p.size, p.key, p.checksum),
                      std::tie(q.pts, q.dts, q.size, q.key, q.checksum))
                << "packet " << i;
        }
    }
}

bool finalise(const std::filesystem::path &path, std::string *error) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    const bool done = fd >= 0 && finaliseFragmentedMp4(fd, error);
    if (fd >= 0)
        close(fd);
    return done;
}

// The plain index says what the fragments said, sample for sample: FFmpeg
// reads the same packets from both forms, and ffprobe finds nothing wrong.
TEST(Mp4Finaliser, ThePlainIndexMatchesTheFragments) {
    TempDir dir;
    const auto plain = dir.path() / "plain.mp4";
    const auto fragmented = dir.path() / "fragmented.mp4";
    writeRecording(plain, 75);
    EXPECT_EQ(testing_support::ffprobeErrors(plain), "");
    ASSERT_TRUE(testing_support::remuxToFragmented(plain, fragmented));
    const ProbedFile before = probeMediaFile(fragmented, false);
    const auto fragmentedBoxes = testing_support::topLevelBoxes(fragmented);
    ASSERT_GE(std::count(fragmentedBoxes.begin(), fragmentedBoxes.end(), "moof"), 2);

    std::string error;
    ASSERT_TRUE(finalise(fragmented, &error)) << error;
    const auto boxes = testing_support::topLevelBoxes(fragmented);
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0);
    EXPECT_EQ(boxes.back(), "moov");
    expectSamePackets(before, probeMediaFile(fragmented, false));
    expectSamePackets(before, probeMediaFile(plain, false));
    EXPECT_EQ(testing_support::ffprobeErrors(fragmented), "");

    // A plain file is left as it is.
    const std::string bytes = testing_support::readFile(fragmented);
    ASSERT_TRUE(finalise(fragmented, &error)) << error;
    EXPECT_EQ(testing_support::readFile(fragmented), bytes);
}

// A stop cut short before the switch to the plain index leaves a file that
// reads as the fragmented original cut after a whole fragment.
TEST(Mp4Finaliser, AStopCutShortBeforeTheSwitchPlaysToTheCut) {
    TempDir dir;
    const auto plain = dir.path() / "plain.mp4";
    const auto fragmented = dir.path() / "fragmented.mp4";
    writeRecording(plain, 75);
    ASSERT_TRUE(testing_support::remuxToFragmented(plain, fragmented));
    const ProbedFile before = probeMediaFile(fragmented, false);
    std::vector<std::streamoff> moofs;
    std::streamoff moov = 0;
    {
        std::ifstream in(fragmented, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        moov = std::streamoff(bytes.find("moov"));
        for (size_t at = bytes.find("moof"); at != std::string::npos;
             at = bytes.find("moof", at + 4))
            moofs.push_back(std::streamoff(at));
    }
    ASSERT_GE(moofs.size(), 3u);
    std::string error;
    ASSERT_TRUE(finalise(fragmented, &error)) << error;
    {
        // Undo the switch and the clearing of the first two fragment headers.
        std::fstream out(fragmented, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(moov);
        out.write("moov", 4);
        for (size_t i = 0; i < 2; ++i) {
            out.seekp(moofs[i]);
            out.write("moof", 4);
        }
    }
    expectSamePackets(before, probeMediaFile(fragmented, false), true);
}

TEST(Mp4Finaliser, RefusesWhatIsNotACompleteFragmentedFile) {
    TempDir dir;
    const auto path = dir.path() / "junk.mp4";
    std::ofstream(path) << std::string("\0\0\0\x20"
                                       "ftypisom",
                                       12);
    std::string error;
    EXPECT_FALSE(finalise(path, &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
