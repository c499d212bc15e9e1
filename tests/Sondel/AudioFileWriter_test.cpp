#include "Sondel/AudioFileWriter.h"

#include "tests/support/media_probe.h"
#include "tests/support/media_samples.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testing_support::pcmDescription;
using testing_support::sineBuffer;
using testing_support::TempDir;

platform::AudioFormatDescriptionRef floatFormat(double rate, uint32_t channels) {
    return platform::makeAudioFormatDescription(pcmDescription(rate, channels, true), nullptr);
}

// Waits until the writer takes more (the add drops what it is not ready for).
bool waitUntilRecording(const AudioFileWriter &writer) {
    for (int i = 0; i < 5000; ++i) {
        if (writer.isRecording())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// One second of the sine in blocks of 1,024 frames, each at its own time.
void addOneSecond(AudioFileWriter &writer, double rate, uint32_t channels) {
    const auto format = floatFormat(rate, channels);
    const auto frames = static_cast<int64_t>(rate);
    for (int64_t first = 0; first < frames; first += 1024) {
        ASSERT_TRUE(waitUntilRecording(writer));
        const int64_t count = std::min<int64_t>(1024, frames - first);
        writer.addAudioSample(
            sineBuffer(format, first, count, platform::makeMediaTime(first, int32_t(rate))));
    }
}

TEST(AudioFileWriter, OneSecondOfSineBecomesAnM4AFileOfAAC) {
    struct Case {
        uint32_t channels;
        uint32_t rate;
    };
    for (const Case c : {Case{2, 48000}, Case{1, 44100}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate));
        TempDir dir;
        const auto path = dir.path() / "take.m4a";
        AudioFileWriter writer;
        EXPECT_FALSE(writer.isRecording());
        writer.setAudioRecordChannels(c.channels, c.rate, 128000);
        ASSERT_TRUE(writer.startRecordingToPath(path.string()));
        addOneSecond(writer, c.rate, c.channels);
        writer.stopRecording();
        EXPECT_FALSE(writer.isRecording());

        const auto boxes = testing_support::topLevelBoxes(path);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.front(), "ftyp");
        std::ifstream file(path, std::ios::binary);
        char head[12] = {};
        file.read(head, sizeof head);
        EXPECT_EQ(std::string(head + 8, 4), "M4A ") << "the audio file's brand";

        const auto probed = testing_support::probeMediaFile(path, true);
        ASSERT_TRUE(probed.opened) << probed.error;
        EXPECT_FALSE(probed.video.has_value());
        ASSERT_TRUE(probed.audio.has_value());
        EXPECT_EQ(probed.audio->codec, "aac");
        EXPECT_EQ(probed.audio->sampleRate, static_cast<int>(c.rate));
        EXPECT_EQ(probed.audio->channels, static_cast<int>(c.channels));
        EXPECT_NEAR(probed.audio->durationSeconds, 1.0, 0.05);
        EXPECT_EQ(probed.audio->decodeErrors, 0);
        EXPECT_EQ(testing_support::ffprobeErrors(path), "");
    }
}

TEST(AudioFileWriter, SecondStartFailsAndTheFirstRecordingGoesOn) {
    TempDir dir;
    AudioFileWriter writer;
    ASSERT_TRUE(writer.startRecordingToPath((dir.path() / "first.m4a").string()));
    EXPECT_FALSE(writer.startRecordingToPath((dir.path() / "second.m4a").string()));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "second.m4a"));
    addOneSecond(writer, 48000, 2);
    writer.stopRecording();
    const auto probed = testing_support::probeMediaFile(dir.path() / "first.m4a", false);
    ASSERT_TRUE(probed.audio.has_value());
    EXPECT_NEAR(probed.audio->durationSeconds, 1.0, 0.05);
}

TEST(AudioFileWriter, NeitherAnExistingFileNorSettingsTheEncoderRefusesAreStarted) {
    TempDir dir;
    const auto existing = dir.path() / "kept.m4a";
    std::ofstream(existing) << "the user's";
    AudioFileWriter writer;
    EXPECT_FALSE(writer.startRecordingToPath(existing.string()));
    EXPECT_EQ(testing_support::readFile(existing), "the user's");
    EXPECT_FALSE(writer.startRecordingToPath((dir.path() / "missing" / "a.m4a").string()));
    writer.setAudioRecordChannels(2, 0, 128000); // an input without a stream
    EXPECT_FALSE(writer.startRecordingToPath((dir.path() / "zero.m4a").string()));
    EXPECT_FALSE(writer.isRecording());
    // Adds without a recording are dropped; a stop without one does nothing.
    writer.addAudioSample(sineBuffer(floatFormat(48000, 2), 0, 1024, platform::kMediaTimeZero));
    writer.stopRecording();
}

TEST(AudioFileWriter, AddsRacingAStopLeaveAWholeFile) {
    TempDir dir;
    for (int round = 0; round < 3; ++round) {
        const auto path = dir.path() / ("race" + std::to_string(round) + ".m4a");
        AudioFileWriter writer;
        ASSERT_TRUE(writer.startRecordingToPath(path.string()));
        std::atomic<bool> done{false};
        std::atomic<int> added{0};
        std::thread audio([&] {
            const auto format = floatFormat(48000, 2);
            for (int64_t first = 0; !done; first += 480) {
                writer.addAudioSample(
                    sineBuffer(format, first, 480, platform::makeMediaTime(first, 48000)));
                ++added;
                std::this_thread::sleep_for(100us);
            }
        });
        while (added < 50 * (round + 1))
            std::this_thread::sleep_for(1ms);
        writer.stopRecording();
        const int atStop = added;
        while (added < atStop + 20)
            std::this_thread::sleep_for(1ms);
        done = true;
        audio.join();
        const auto probed = testing_support::probeMediaFile(path, false);
        ASSERT_TRUE(probed.opened) << probed.error;
        ASSERT_TRUE(probed.audio.has_value());
        EXPECT_EQ(testing_support::ffprobeErrors(path), "");
    }
}

} // namespace
