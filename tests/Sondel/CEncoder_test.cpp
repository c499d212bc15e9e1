/*
 * Checks which settings the encoder derives from its input, which formats and paths it refuses,
 * and what becomes of the file from open to close. A recording needs an accepted input format and
 * stored MP3 parameters before the open; buffers and the close follow. The configuration tests
 * read the getters without opening a file, while the file tests work in a temporary folder and
 * compare whole files, frame counts or log lines. Some expected files come from the library driven
 * directly, others from a second encoder. The last test lets a small filesystem run full in the
 * middle of a recording.
 */
#include "Sondel/CEncoder.h"

#include "tests/Sondel/Mp3TestSupport.h"
#include "tests/support/log_capture.h"
#include "tests/support/small_filesystem.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <lame/lame.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace {

using namespace mp3_test;
using testing_support::readFile;
using testing_support::TempDir;
namespace fs = std::filesystem;

// The default output rate of 44.1 kHz stays when it divides the input rate. 48,000 leaves a
// remainder of 3,900 and 22,050 one of 22,050, so both take the input's own rate. 88,200 would
// divide evenly, but that input is refused and changes nothing.
TEST(CEncoderConfig, InputFormatsAdjustTheConfiguration) {
    struct Case {
        const char *meaning;
        AudioStreamBasicDescription input;
        // Whether the format alone left stored output parameters behind. Without them an open
        // fails, as a later test shows.
        bool stored;
        int32_t outputRate;
        int32_t mode;
    };
    const Case cases[] = {
        {"44.1 kHz stereo keeps the defaults, stores none", floatFormat(44100, 2), false, 44100,
         kMp3ModeJointStereo},
        {"48 kHz: 44.1 kHz does not divide it", floatFormat(48000, 2), true, 48000,
         kMp3ModeJointStereo},
        {"22.05 kHz mono: 44.1 kHz does not divide it, and mono", int16Format(22050, 1), true,
         22050, kMp3ModeMono},
        {"88.2 kHz is not an input rate", floatFormat(88200, 2), false, 44100, kMp3ModeJointStereo},
    };
    for (const Case &c : cases) {
        // A new encoder for each case, since a stored configuration would carry over into the
        // next.
        CEncoder encoder;
        encoder.SetInputFormat(c.input);
        const Mp3OutputParams params = encoder.GetOutputParams();
        EXPECT_EQ(params.sampleRate.has_value(), c.stored) << c.meaning;
        EXPECT_EQ(encoder.configuration().outputSampleRate, c.outputRate) << c.meaning;
        EXPECT_EQ(encoder.configuration().channelMode, c.mode) << c.meaning;
    }
}

// The later call decides: stereo input lifts the mono setting made before it. The result is plain
// stereo, not the joint stereo of the defaults.
TEST(CEncoderConfig, StereoInputAfterAMonoConfigurationEncodesStereo) {
    CEncoder encoder;
    encoder.SetMp3Params(1, 44100, 128, false);
    encoder.SetInputFormat(floatFormat(44100, 2));
    EXPECT_EQ(encoder.configuration().channelMode, kMp3ModeStereo);
}

TEST(CEncoderConfig, Mp3ParamsKeepTheOtherDefaults) {
    CEncoder encoder;
    encoder.SetInputFormat(floatFormat(44100, 2));
    encoder.SetMp3Params(2, 48000, 128, false);
    // Only the rate is changed from the defaults, because 128 kbit/s at a constant rate is the
    // default already. Comparing the whole struct catches any other field the call might touch.
    Mp3EncoderConfig expected = CEncoder::GetDefaultConfig();
    expected.outputSampleRate = 48000;
    EXPECT_EQ(encoder.configuration(), expected);
    // Pins the defaults themselves. A changed default would alter both sides of the comparison
    // above and go unnoticed there.
    EXPECT_EQ(expected.quality, 5);
    EXPECT_EQ(expected.vbrQuality, 4);
    EXPECT_EQ(expected.infoTag, 0);
    EXPECT_EQ(expected.channelMode, kMp3ModeJointStereo);

    // A second call replaces the rate, bit rate, mode and VBR setting of the first.
    encoder.SetMp3Params(1, 44100, 96, true);
    const Mp3OutputParams params = encoder.GetOutputParams();
    EXPECT_EQ(params.format, 1);
    EXPECT_EQ(params.sampleRate, 44100);
    EXPECT_EQ(params.bitRate, 96);
    EXPECT_TRUE(params.vbr);
    EXPECT_EQ(encoder.configuration().channelMode, kMp3ModeMono);
}

// The format is reported even when nothing is stored, while rate and bit rate stay empty rather
// than showing the defaults.
TEST(CEncoderConfig, OutputParamsBeforeAnyConfiguration) {
    CEncoder encoder;
    const Mp3OutputParams params = encoder.GetOutputParams();
    EXPECT_EQ(params.format, 1);
    EXPECT_FALSE(params.sampleRate);
    EXPECT_FALSE(params.bitRate);
    EXPECT_FALSE(params.vbr);
}

TEST(CEncoderConfig, ByteRate) {
    CEncoder encoder;
    // With nothing set this comes from the default 128 kbit/s: 128 / 8 = 16. The 112 kbit/s below
    // give 14.
    EXPECT_EQ(encoder.GetByteRateKB(), 16);
    encoder.SetMp3Params(2, 44100, 112, false);
    EXPECT_EQ(encoder.GetByteRateKB(), 14);
    encoder.SetMp3Params(2, 44100, 128, false);
    EXPECT_EQ(encoder.GetByteRateKB(), 16);
}

TEST(CEncoderConfig, InputRecordOfAStreamFormat) {
    CEncoder encoder;
    encoder.SetInputFormat(floatFormat(48000, 2));
    const WaveFormatHeader record = encoder.inputFormat();
    // The stream format's code is wider than the 16-bit tag field, so only its low half is kept.
    // The tag is therefore not the 1 that pcmHeader writes.
    EXPECT_EQ(record.formatTag, kAudioFormatLinearPCM & 0xFFFF);
    EXPECT_EQ(record.channels, 2);
    EXPECT_EQ(record.samplesPerSecond, 48000u);
    // Two channels of 4 bytes make 8 bytes a frame, and 48,000 frames a second make 384,000 bytes.
    EXPECT_EQ(record.averageBytesPerSecond, 8u * 48000);
    EXPECT_EQ(record.blockAlign, 8);
    EXPECT_EQ(record.bitsPerSample, 32);
    EXPECT_EQ(record.extraSize, 22);
}

// Builds a header whose sizes agree with each other: 16-bit stereo at 44.1 kHz gives 4 bytes a
// frame and 176,400 a second. A refused header is thus refused for its rate, depth, tag or
// channels, not for a mismatch.
WaveFormatHeader pcmHeader(uint16_t channels, uint32_t rate, uint16_t bits = 16) {
    WaveFormatHeader header;
    header.formatTag = 1;
    header.channels = channels;
    header.samplesPerSecond = rate;
    header.bitsPerSample = bits;
    header.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    header.averageBytesPerSecond = header.blockAlign * rate;
    return header;
}

// Whether the input is still valid cannot be read from the result code, so each case tries to open
// a file afterwards.
TEST(CEncoderWaveFormat, AcceptsAndRefusesHeaders) {
    struct Case {
        const char *meaning;
        WaveFormatHeader header;
        int32_t result;
        // A refused header normally spoils the input that was set before it; the mono case is the
        // exception.
        bool validAfter; // starting from a valid 44.1 kHz stereo input
    };
    WaveFormatHeader float32 = pcmHeader(2, 44100, 32);
    WaveFormatHeader otherTag = pcmHeader(2, 44100);
    otherTag.formatTag = 3;
    const Case cases[] = {
        {"16-bit stereo 32 kHz", pcmHeader(2, 32000), kEncoderOK, true},
        {"16-bit stereo 8 kHz", pcmHeader(2, 8000), kEncoderOK, true},
        {"96 kHz", pcmHeader(2, 96000), kEncoderInvalidFormat, false},
        {"32 bits per sample", float32, kEncoderInvalidFormat, false},
        {"format tag 3", otherTag, kEncoderInvalidFormat, false},
        {"mono under stereo only leaves the input as it was", pcmHeader(1, 44100),
         kEncoderInvalidFormat, true},
    };
    for (const Case &c : cases) {
        // The result code must be the same in both modes. Only the effect on the encoder may
        // differ.
        for (bool checkOnly : {true, false}) {
            CEncoder encoder;
            encoder.SetInputFormat(int16Format(44100, 2));
            // Stores the parameters an open needs, and sets the two channels that make the mono
            // header unacceptable.
            encoder.SetMp3Params(2, 44100, 128, false);
            EXPECT_EQ(encoder.SetWaveFormat(c.header, checkOnly), c.result) << c.meaning;
            // A check alone leaves the earlier valid input in place, so the open succeeds even
            // after a refused header.
            const bool validAfter = checkOnly || c.validAfter;
            TempDir dir;
            EXPECT_EQ(encoder.OpenMp3File((dir.path() / "a.mp3").c_str()), validAfter)
                << c.meaning << (checkOnly ? " (check only)" : "");
            if (c.result == kEncoderOK && !checkOnly) {
                // An accepted header becomes the input record only when it was applied, not when
                // it was merely checked.
                EXPECT_EQ(encoder.inputFormat().samplesPerSecond, c.header.samplesPerSecond);
            }
        }
    }
}

// Each test gets an empty folder of its own. The encoders are local to the test bodies, so they
// are destroyed, and their files closed, before the fixture removes the folder.
class CEncoderFile : public ::testing::Test {
protected:
    fs::path file(const char *name) const { return mDir.path() / name; }

    // A 48 kHz stereo float input recorded at 48 kHz, 128 kbit/s.
    void setUpRecorderFormat(CEncoder &encoder) {
        // The format comes first because it can adjust the rate and mode itself. Setting the
        // parameters afterwards gives them the last word.
        encoder.SetInputFormat(floatFormat(48000, 2));
        encoder.SetMp3Params(2, 48000, 128, false);
    }

    // Passes the whole tone as a single list, however long. The samples live only until this
    // method returns, so the encoder must be done with them when EncodeBufferList returns.
    void encodeTone(CEncoder &encoder, int frames) {
        const std::vector<float> samples = tone(440, 48000, frames, 2);
        const AudioBufferList list =
            oneBufferList(samples.data(), static_cast<uint32_t>(samples.size() * 4), 2);
        encoder.EncodeBufferList(&list);
    }

    TempDir mDir;
};

// The parameters are stored in each case, so the refusal can come only from the input format. The
// half hertz shows that the rate is compared before it is cut to a whole number, which would make
// it a valid 44,100.
TEST_F(CEncoderFile, RefusedInputsGiveNoFile) {
    struct Case {
        const char *meaning;
        AudioStreamBasicDescription input;
    };
    const Case cases[] = {
        {"96 kHz", floatFormat(96000, 2)},
        {"a rate just off 44.1 kHz", floatFormat(44100.5, 2)},
        {"three channels", floatFormat(48000, 3)},
        {"no channels", floatFormat(48000, 0)},
    };
    for (const Case &c : cases) {
        CEncoder encoder;
        encoder.SetInputFormat(c.input);
        encoder.SetMp3Params(2, 48000, 128, false);
        EXPECT_FALSE(encoder.OpenMp3File(file("refused.mp3").c_str())) << c.meaning;
        EXPECT_FALSE(encoder.IsEncoding()) << c.meaning;
        // The refusal must come before the file is created, or an empty file would be left behind.
        EXPECT_FALSE(fs::exists(file("refused.mp3"))) << c.meaning;
    }
}

// The input record and its validity are separate: after a refused format the record still shows
// the last accepted one, yet no file can be opened with it.
TEST_F(CEncoderFile, AFormatRefusedLaterMakesTheNextOpenFail) {
    CEncoder encoder;
    setUpRecorderFormat(encoder);
    encoder.SetInputFormat(floatFormat(96000, 2));
    EXPECT_FALSE(encoder.OpenMp3File(file("a.mp3").c_str()));
    EXPECT_EQ(encoder.inputFormat().samplesPerSecond, 48000u) << "the record is kept";
}

// The format is accepted here, but 44.1 kHz stereo matches the defaults and so stores nothing for
// the open to use.
TEST_F(CEncoderFile, NoStoredParametersGiveNoFile) {
    CEncoder encoder;
    encoder.SetInputFormat(floatFormat(44100, 2)); // stores no configuration
    EXPECT_FALSE(encoder.OpenMp3File(file("a.mp3").c_str()));
    EXPECT_FALSE(fs::exists(file("a.mp3")));
}

TEST_F(CEncoderFile, AnExistingFileIsNeverEmptied) {
    { std::ofstream(file("taken.mp3")) << "an earlier recording"; }
    CEncoder encoder;
    setUpRecorderFormat(encoder);
    EXPECT_FALSE(encoder.OpenMp3File(file("taken.mp3").c_str()));
    EXPECT_FALSE(encoder.IsEncoding());
    EXPECT_EQ(readFile(file("taken.mp3")), "an earlier recording");
    // A failed open must not leave the encoder marked as busy, or it could not record until it was
    // closed.
    EXPECT_TRUE(encoder.OpenMp3File(file("free.mp3").c_str())) << "the encoder is free again";
}

// A file that cannot be created is told in the system log with its path
// and the system's error; so are the other refusals of a recording.
TEST_F(CEncoderFile, ARefusedOpenLogsWhyWithThePath) {
    { std::ofstream(file("taken.mp3")) << "an earlier recording"; }
    // The name alone is 304 characters, too long for common filesystems too. The expected line
    // names the path limit, which shows that the length is checked before any attempt to create
    // the file.
    const std::string tooLong = mDir.path().string() + "/" + std::string(300, 'c') + ".mp3";
    struct Case {
        std::string path;
        // When false the encoder gets neither a format nor parameters.
        bool configured;
        std::string line;
    };
    const Case cases[] = {
        {file("taken.mp3"), true,
         "cannot create the MP3 file " + file("taken.mp3").string() + ": File exists"},
        {file("missing/a.mp3"), true,
         "cannot create the MP3 file " + file("missing/a.mp3").string() +
             ": No such file or directory"},
        {tooLong, true, "cannot record to " + tooLong + ": the path is longer than 259 bytes"},
        {file("b.mp3"), false,
         "cannot record to " + file("b.mp3").string() +
             ": no MP3 encoder (input format not accepted or no output parameters)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Started anew for each case and before the encoder exists, so the lines it holds belong
        // to this case alone.
        testing_support::SystemLogCapture log;
        CEncoder encoder;
        if (c.configured)
            setUpRecorderFormat(encoder);
        EXPECT_FALSE(encoder.OpenMp3File(c.path.c_str()));
        // Compares the whole list, so a second line about the same refusal would fail as well.
        EXPECT_EQ(log.linesSoFar(), std::vector<std::string>{c.line});
    }
}

TEST_F(CEncoderFile, PathsMustFitThePathField) {
    CEncoder encoder;
    setUpRecorderFormat(encoder);
    const std::string folder = mDir.path().string() + "/";
    // The padding depends on the temporary folder's length: for a folder path of 30 characters it
    // is 225, and 30 + 225 + 4 for the extension makes 259. The name below is one character
    // longer, just past the limit.
    const std::string fits = folder + std::string(259 - folder.size() - 4, 'a') + ".mp3";
    const std::string tooLong = folder + std::string(260 - folder.size() - 4, 'b') + ".mp3";
    ASSERT_EQ(fits.size(), 259u);

    EXPECT_FALSE(encoder.OpenMp3File(tooLong.c_str()));
    // The refused path is not stored, not even in part; the name held before any open stays.
    EXPECT_STREQ(encoder.GetMp3FilePath(), "zavrikaudiofile.mp3");
    // A path cut to 259 bytes would have been a valid name and left a file in this folder.
    EXPECT_TRUE(fs::is_empty(mDir.path())) << "no shortened name was created";

    EXPECT_TRUE(encoder.OpenMp3File(fits.c_str()));
    EXPECT_STREQ(encoder.GetMp3FilePath(), fits.c_str());
    encoder.CloseMp3File();
    EXPECT_TRUE(fs::exists(fits));
}

// The refusal must touch neither the open stream nor the stored path, and the encoder must go on
// with the samples it already holds.
TEST_F(CEncoderFile, ASecondOpenLeavesTheRecordingAlone) {
    CEncoder encoder;
    setUpRecorderFormat(encoder);
    ASSERT_TRUE(encoder.OpenMp3File(file("first.mp3").c_str()));
    encodeTone(encoder, 48000);
    EXPECT_FALSE(encoder.OpenMp3File(file("second.mp3").c_str()));
    EXPECT_FALSE(fs::exists(file("second.mp3")));
    EXPECT_STREQ(encoder.GetMp3FilePath(), file("first.mp3").c_str());
    encodeTone(encoder, 48000);
    encoder.CloseMp3File();
    // Two seconds at 48 kHz: 83.3 frames of 1,152 samples, and the priming
    // and the encoder's delay of less than one frame.
    const size_t frames = splitFrames(readFile(file("first.mp3"))).size();
    // One second alone gives about 42 frames, so the lower bound shows that the tone after the
    // refused open reached the file too.
    EXPECT_GE(frames, 84u);
    EXPECT_LE(frames, 85u);
}

TEST_F(CEncoderFile, CloseWithoutAFileDoesNothing) {
    CEncoder encoder;
    // The first close comes before anything is configured; a second one follows the real close
    // below. Neither may fail or change the state.
    encoder.CloseMp3File();
    EXPECT_FALSE(encoder.IsEncoding());
    setUpRecorderFormat(encoder);
    ASSERT_TRUE(encoder.OpenMp3File(file("a.mp3").c_str()));
    EXPECT_TRUE(encoder.IsEncoding());
    encoder.CloseMp3File();
    encoder.CloseMp3File();
    EXPECT_FALSE(encoder.IsEncoding());
}

TEST_F(CEncoderFile, ARecordingClosedAtOnceHoldsTheFlushOfThePriming) {
    CEncoder encoder;
    setUpRecorderFormat(encoder);
    ASSERT_TRUE(encoder.OpenMp3File(file("a.mp3").c_str()));
    encoder.CloseMp3File();
    const std::string written = readFile(file("a.mp3"));
    // A reference without any pieces is what the library gives for its priming and flush alone.
    EXPECT_EQ(written, referenceEncode({2, 48000, 48000, 128, JOINT_STEREO}, {}));
    const std::vector<FrameSpan> frames = splitFrames(written);
    // A frame lasts 24 ms, 384 bytes at 128 kbit/s, so the file is 768 bytes.
    ASSERT_EQ(frames.size(), 2u) << "the flush of the priming alone";
    EXPECT_EQ(frames.back().offset + frames.back().length, written.size());
}

// Such a format passes the open, and it is the buffers that are ignored. The file then equals that
// of a recording closed at once.
TEST_F(CEncoderFile, OtherSampleFormatsEncodeNothing) {
    AudioStreamBasicDescription int32 = int16Format(48000, 2);
    // Two channels of 4 bytes. The two fields are changed together so that the format stays
    // consistent.
    int32.mBytesPerFrame = 8;
    int32.mBitsPerChannel = 32;
    CEncoder encoder;
    encoder.SetInputFormat(int32);
    encoder.SetMp3Params(2, 48000, 128, false);
    ASSERT_TRUE(encoder.OpenMp3File(file("a.mp3").c_str()));
    // A full second of nonzero samples: had they been encoded, the file would be some 42 frames
    // longer.
    std::vector<int32_t> samples(2 * 48000, 1 << 28);
    const AudioBufferList list =
        oneBufferList(samples.data(), static_cast<uint32_t>(samples.size() * 4), 2);
    encoder.EncodeBufferList(&list);
    encoder.CloseMp3File();
    EXPECT_EQ(readFile(file("a.mp3")), referenceEncode({2, 48000, 48000, 128, JOINT_STEREO}, {}));
}

TEST_F(CEncoderFile, ABufferAfterTheCloseWritesNothing) {
    CEncoder encoder;
    setUpRecorderFormat(encoder);
    ASSERT_TRUE(encoder.OpenMp3File(file("a.mp3").c_str()));
    encodeTone(encoder, 24000);
    encoder.CloseMp3File();
    // Read before the late buffer arrives, as the state that buffer must not change.
    const std::string closed = readFile(file("a.mp3"));
    encodeTone(encoder, 24000);
    EXPECT_EQ(readFile(file("a.mp3")), closed);
}

// Two encoders get the same tone, one closed by hand and one merely destroyed. The inner scopes
// end both before the files are read, so the destructor's flush is already on disk.
TEST_F(CEncoderFile, DestructionClosesTheFileProperly) {
    std::string expected;
    {
        CEncoder reference;
        setUpRecorderFormat(reference);
        ASSERT_TRUE(reference.OpenMp3File(file("closed.mp3").c_str()));
        encodeTone(reference, 48000);
        reference.CloseMp3File();
    }
    {
        CEncoder encoder;
        setUpRecorderFormat(encoder);
        ASSERT_TRUE(encoder.OpenMp3File(file("destroyed.mp3").c_str()));
        encodeTone(encoder, 48000);
    }
    EXPECT_EQ(readFile(file("destroyed.mp3")), readFile(file("closed.mp3")));
    // Guards against two equally empty files. One second at 128 kbit/s is about 16,000 bytes.
    EXPECT_GT(readFile(file("destroyed.mp3")).size(), 10000u);
}

TEST_F(CEncoderFile, ReopenAppendsToTheRecording) {
    CEncoder encoder;
    setUpRecorderFormat(encoder);
    ASSERT_TRUE(encoder.OpenMp3File(file("a.mp3").c_str()));
    encodeTone(encoder, 48000);
    // Closes the stream but leaves the recording going, so that it can be taken up again without a
    // new open.
    encoder.CloseFileHandle();
    const std::string before = readFile(file("a.mp3"));
    ASSERT_FALSE(before.empty());
    encodeTone(encoder, 4800); // no stream: nothing written, nothing breaks
    // A reopen is possible only while no stream is open, hence the refusal that follows.
    ASSERT_TRUE(encoder.ReopenMp3File());
    EXPECT_FALSE(encoder.ReopenMp3File()) << "a stream is open already";
    encodeTone(encoder, 48000);
    encoder.CloseMp3File();
    const std::string after = readFile(file("a.mp3"));
    ASSERT_GT(after.size(), before.size());
    // What was written before the reopen must remain the file's beginning, so the stream may
    // neither empty the file nor write from its start.
    EXPECT_EQ(after.substr(0, before.size()), before);
}

// A disk that fills during a recording: the file ends at its last whole
// frame and decodes cleanly, the failure is reported, and when space comes
// back nothing more is written (no hole, no torn frame in the middle).
TEST(CEncoderDiskFull, TheFileEndsAtItsLastWholeFrameAndTheFailureIsReported) {
    // Small enough to be filled on purpose; the test is skipped where such a filesystem cannot be
    // set up.
    testing_support::SmallFilesystem disk(5 * 1024 * 1024);
    SKIP_UNLESS_AVAILABLE(disk);
    // About five seconds of 128 kbit/s left, in pieces that frames straddle.
    ASSERT_TRUE(disk.fillLeaving(80000 + 1000));
    const fs::path path = disk.path() / "full.mp3";
    CEncoder encoder;
    encoder.SetInputFormat(floatFormat(48000, 2));
    encoder.SetMp3Params(2, 48000, 128, false);
    ASSERT_TRUE(encoder.OpenMp3File(path.c_str()));
    const std::vector<float> second = tone(440, 48000, 48000, 2);
    auto encodeSecond = [&] {
        for (size_t first = 0; first < second.size(); first += 1024) {
            const AudioBufferList list = oneBufferList(second.data() + first, 512 * 8, 2);
            encoder.EncodeBufferList(&list);
        }
    };
    // Ends at the first write error. The limit of 30 rounds, about 480,000 bytes, is far more than
    // the space left and keeps the loop finite if no error is ever reported.
    for (int s = 0; s < 30 && encoder.GetWriteError() == 0; ++s)
        encodeSecond();
    // The system's own error code is kept, so the caller can tell a full disk from other failures.
    EXPECT_EQ(encoder.GetWriteError(), ENOSPC);
    EXPECT_TRUE(encoder.IsEncoding()) << "open until the recorder stops it";
    const std::string ended = readFile(path);
    // About half of the space that was left, which shows that the recording ran until the disk was
    // full and did not stop early.
    ASSERT_GT(ended.size(), 40000u);
    const std::vector<FrameSpan> frames = splitFrames(ended);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().offset + frames.back().length, ended.size()) << "whole frames only";

    // With room again, writes would succeed. The next second of sound and the flush at the close
    // must still be dropped, since they would not join on to the last frame.
    disk.freeFiller();
    encodeSecond();
    encoder.CloseMp3File();
    EXPECT_FALSE(encoder.IsEncoding());
    // The error outlasts the close, so it can still be read once the recording has been stopped.
    EXPECT_EQ(encoder.GetWriteError(), ENOSPC);
    EXPECT_TRUE(readFile(path) == ended) << "nothing written after the failure";
    const DecodedAudio decoded = decodeWithFfmpeg(path);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.decodeErrors, 0);
    // Samples, not frames: more than two seconds of 48 kHz stereo, 192,000 values.
    EXPECT_GT(decoded.samples.size(), 2u * 48000 * 2);

    // The next recording starts afresh.
    EXPECT_TRUE(encoder.OpenMp3File((disk.path() / "next.mp3").c_str()));
    // It is the next open that clears the error, on the same encoder.
    EXPECT_EQ(encoder.GetWriteError(), 0);
    encoder.CloseMp3File();
}

} // namespace
