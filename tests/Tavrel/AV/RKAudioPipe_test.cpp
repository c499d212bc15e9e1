#include "Tavrel/AV/RKAudioPipe.h"

#include "tests/support/audio_pipe_io.h"
#include "tests/support/monitoring_run.h"
#include "tests/support/program_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using testing_support::nonZeroFrames;
using testing_support::ProgramLogCapture;
using testing_support::pull;
using testing_support::push;
using testing_support::ramp;

AudioStreamBasicDescription stereoFloat(double rate) {
    return floatInterleavedDescription(rate, 2);
}

// frames stereo frames of a constant pair.
std::vector<float> constant(size_t frames, float left, float right) {
    std::vector<float> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        samples[2 * i] = left;
        samples[2 * i + 1] = right;
    }
    return samples;
}

TEST(RKAudioPipe, NewPipeAnswersSilenceAndKeepsItsDescriptions) {
    RKAudioPipe pipe(stereoFloat(48000), stereoFloat(44100));
    EXPECT_EQ(pipe.inputStreamDescription().mSampleRate, 48000);
    EXPECT_EQ(pipe.outputStreamDescription().mSampleRate, 44100);
    const auto out = pull(pipe, 3840);
    EXPECT_EQ(nonZeroFrames(out), 0u);
    EXPECT_EQ(out.size(), 960u);
}

TEST(RKAudioPipe, EqualRatesPassFramesInOrder) {
    RKAudioPipe pipe(stereoFloat(48000), stereoFloat(48000));
    push(pipe, ramp(400));
    const auto out = pull(pipe, 400 * 8);
    // The linear converter lags by about one frame; everything else comes
    // through unchanged, in order, each frame's channels kept apart.
    EXPECT_GE(nonZeroFrames(out), 398u);
    // With the lag of one frame, output frame i carries ramp frame i - 1, whose left value is i /
    // 1000. Frame 0 is left out because it comes from the converter's start.
    for (size_t i = 1; i < 398; ++i) {
        EXPECT_NEAR(out[2 * i], static_cast<float>(i) / 1000.0f, 1e-4f) << i;
        EXPECT_EQ(out[2 * i + 1], -out[2 * i]) << i;
    }
}

// Overflow while the output runs (before, a backlog is trimmed at its start).
TEST(RKAudioPipe, OverflowDropsTheOldestFramesSoTheNewestChunkFits) {
    RKAudioPipe pipe(stereoFloat(48000), stereoFloat(48000));
    pull(pipe, 16); // the output starts
    for (size_t chunk = 0; chunk < 25; ++chunk)
        push(pipe, ramp(400, chunk * 400)); // 80,000 bytes: frames 1 .. 10,000
    EXPECT_EQ(pipe.queuedInputBytes(), 80000u);
    push(pipe, ramp(400, 10000));
    // 1,280 bytes (160 frames) gave way; the FIFO is full.
    EXPECT_EQ(pipe.queuedInputBytes(), 81920u);
    EXPECT_EQ(pipe.statistics().droppedInputBytes, 1280u);
    const auto out = pull(pipe, 16);
    EXPECT_NEAR(out[2], 161.0f / 1000.0f, 1e-4f);
}

TEST(RKAudioPipe, OverflowByAChunkOfHalfAFrameStillDropsWholeFrames) {
    RKAudioPipe pipe(stereoFloat(48000), stereoFloat(48000));
    pull(pipe, 16);
    for (size_t chunk = 0; chunk < 25; ++chunk)
        push(pipe, ramp(400, chunk * 400));
    // 801 samples: the drop of 1,284 bytes is rounded up to 161 frames.
    auto odd = ramp(401, 10000);
    odd.pop_back();
    push(pipe, odd);
    EXPECT_EQ(pipe.queuedInputBytes(), 80000u - 161 * 8 + odd.size() * 4);
    const auto out = pull(pipe, 4000 * 8);
    ASSERT_GT(nonZeroFrames(out), 3990u);
    for (size_t i = 0; i < 4000; ++i) {
        ASSERT_GE(out[2 * i], 0.0f) << "left and right swapped at frame " << i;
        ASSERT_LE(out[2 * i + 1], 0.0f) << "left and right swapped at frame " << i;
    }
}

TEST(RKAudioPipe, ChunkLargerThanTheBufferKeepsItsNewestFramesWithOneLogLine) {
    ProgramLogCapture log;
    RKAudioPipe pipe(stereoFloat(48000), stereoFloat(48000));
    pull(pipe, 16); // the output starts: no backlog trim
    push(pipe, ramp(400, 50000));
    push(pipe, ramp(12500)); // 100,000 bytes
    EXPECT_EQ(pipe.queuedInputBytes(), 81920u);
    const auto out = pull(pipe, 16);
    EXPECT_NEAR(out[2], (12500.0f - 10240.0f + 1.0f) / 1000.0f, 1e-4f);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"audio input of 100000 bytes fills the monitoring buffer: "
                                       "kept its newest 81920 bytes"});
}

TEST(RKAudioPipe, AnswersLeftoversThenOneFreshConversionThenZeros) {
    RKAudioPipe pipe(stereoFloat(48000), stereoFloat(48000));
    push(pipe, constant(200, 0.25f, 0.25f));
    pull(pipe, 75 * 8); // converts the 200 frames; about 125 stay unread
    push(pipe, constant(100, 0.75f, 0.75f));
    // Asks for 480 frames, more than the roughly 125 left over plus the 100 new ones, so the
    // answer has to run out and end in zeros.
    const auto out = pull(pipe, 3840);

    size_t i = 0;
    while (i < 480 && out[2 * i] == 0.25f)
        ++i;
    const size_t leftover = i;
    // Anything above 0.25 counts as fresh, which takes in frames interpolated between the two
    // levels.
    while (i < 480 && out[2 * i] > 0.25f)
        ++i;
    const size_t fresh = i - leftover;
    EXPECT_NEAR(static_cast<double>(leftover), 125.0, 2.0);
    EXPECT_NEAR(static_cast<double>(fresh), 100.0, 2.0);
    for (; i < 480; ++i)
        ASSERT_EQ(out[2 * i], 0.0f) << "zeros only after the fresh conversion, frame " << i;
    EXPECT_EQ(pipe.queuedInputBytes(), 0u);
}

TEST(RKAudioPipe, ConvertsFortyEightToFortyFourPointOneKilohertz) {
    RKAudioPipe pipe(stereoFloat(48000), stereoFloat(44100));
    pull(pipe, 16);
    for (int chunk = 0; chunk < 12; ++chunk)
        push(pipe, constant(400, 0.5f, -0.5f)); // 4,800 frames
    const auto out = pull(pipe, 10240 * 8);
    EXPECT_NEAR(static_cast<double>(nonZeroFrames(out)), 4800 * 0.91875, 3.0);
    EXPECT_EQ(pipe.queuedInputBytes(), 0u);
}

TEST(RKAudioPipe, OutputRateZeroLogsEveryFailedConversionAndStaysSilent) {
    ProgramLogCapture log;
    RKAudioPipe pipe(stereoFloat(48000), stereoFloat(0));
    push(pipe, constant(400, 0.5f, 0.5f));
    for (int request = 0; request < 3; ++request)
        EXPECT_EQ(nonZeroFrames(pull(pipe, 3840)), 0u);
    // Nothing was used, so the input stays queued.
    EXPECT_EQ(pipe.queuedInputBytes(), 3200u);
    const auto lines = log.messages();
    ASSERT_EQ(lines.size(), 3u);
    for (const auto &line : lines) {
        EXPECT_TRUE(line.starts_with("error ")) << line;
        EXPECT_NE(line.find("ratio"), std::string::npos) << line;
    }
}

TEST(RKAudioPipe, ListOfSeveralOutputBuffersIsLeftSilent) {
    RKAudioPipe pipe(stereoFloat(48000), stereoFloat(48000));
    push(pipe, constant(400, 0.5f, 0.5f));
    std::vector<float> first(480, 7.0f), second(480, 7.0f);
    // AudioBufferList declares room for one AudioBuffer, so the second needs extra storage behind
    // it.
    std::vector<unsigned char> storage(sizeof(AudioBufferList) + sizeof(AudioBuffer));
    auto *list = reinterpret_cast<AudioBufferList *>(storage.data());
    list->mNumberBuffers = 2;
    AudioBuffer *buffers = list->mBuffers;
    buffers[0] = {1, 1920, first.data()};
    buffers[1] = {1, 1920, second.data()};
    pipe.requestOutputBufferList(list);
    // Each buffer here is mono, so the helper pairs neighbouring samples; a sum of zero still
    // proves that every 7.0 was overwritten with silence.
    EXPECT_EQ(nonZeroFrames(first) + nonZeroFrames(second), 0u);
    EXPECT_EQ(pipe.queuedInputBytes(), 3200u);
}

// Lists outside the pipe's contract are refused in every build: nothing is
// taken or written, and the program log has one line for the pipe however
// often they come.
TEST(RKAudioPipe, ListsItDoesNotTakeAreRefusedWithOneLogLine) {
    struct Case {
        const char *what;
        std::function<void(RKAudioPipe &)> feed;
    };
    const Case cases[] = {
        {"a null input list", [](RKAudioPipe &pipe) { pipe.receiveInputBufferList(nullptr); }},
        {"an input list of other than one buffer",
         [](RKAudioPipe &pipe) {
             testing_support::TestBufferList none(std::vector<testing_support::BufferBytes>{});
             pipe.receiveInputBufferList(&none.list());
         }},
        {"an input buffer without data",
         [](RKAudioPipe &pipe) {
             testing_support::TestBufferList empty(nullptr, 3200);
             pipe.receiveInputBufferList(&empty.list());
         }},
        {"a null output list", [](RKAudioPipe &pipe) { pipe.requestOutputBufferList(nullptr); }},
        {"an output buffer without data",
         [](RKAudioPipe &pipe) {
             testing_support::TestBufferList empty(nullptr, 3840);
             pipe.requestOutputBufferList(&empty.list());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramLogCapture log;
        RKAudioPipe pipe(stereoFloat(48000), stereoFloat(48000));
        pull(pipe, 16);
        push(pipe, ramp(400));
        for (int i = 0; i < 3; ++i)
            c.feed(pipe);
        EXPECT_EQ(pipe.queuedInputBytes(), 3200u);
        EXPECT_EQ(log.messages(),
                  std::vector<std::string>{std::string("the monitoring pipe refused ") + c.what});
        const auto out = pull(pipe, 400 * 8);
        EXPECT_NEAR(out[20], 11.0f / 1000.0f, 2e-3f) << "the sound before goes on";
    }
}

// What gathered before the output's first pull is cut down to its newest
// frames, once; later the pipe drops nothing to shed a backlog.
TEST(RKAudioPipe, TrimsTheBacklogOfTheOutputsLateStartOnce) {
    RKAudioPipe pipe(stereoFloat(48000), stereoFloat(48000));
    for (size_t chunk = 0; chunk < 20; ++chunk)
        push(pipe, ramp(400, chunk * 400)); // frames 1 .. 8,000
    const auto first = pull(pipe, 480 * 8);
    // The 480 frames asked for, the chunk, the low-water mark and the
    // start's cushion (16 ms, 768 frames): frames 6,353 to 8,000 are kept.
    EXPECT_NEAR(first[2], 6354.0f / 1000.0f, 2e-3f);
    EXPECT_EQ(pipe.statistics().droppedInputBytes, 0u) << "nothing heard was dropped";
    for (size_t chunk = 20; chunk < 40; ++chunk)
        push(pipe, ramp(400, chunk * 400));
    const auto later = pull(pipe, 480 * 8);
    EXPECT_NEAR(later[0], first[2 * 479] + 1.0f / 1000.0f, 2e-3f) << "no second trim";
}

// The capture runs a second before the output starts, and the output's
// clock runs 1.2 % slow: the backlog is trimmed once, then the pipe follows
// the slower clock without dropping or padding anything.
TEST(RKAudioPipe, FollowsALateDriftingOutputNearASmallFill) {
    struct Case {
        const char *meaning;
        double drift;
        double inputJitter;
    };
    const Case cases[] = {
        {"1.2 % slow", -0.012, 0.0},
        {"1.2 % fast", 0.012, 0.0},
        {"1.2 % slow, blocks up to 4 ms late", -0.012, 0.004},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.meaning);
        RKAudioPipe pipe(stereoFloat(48000), stereoFloat(44100));
        testing_support::MonitoringRunSettings settings;
        settings.outputDrift = c.drift;
        settings.inputJitter = c.inputJitter;
        settings.seconds = 120.0;
        const testing_support::MonitoringRun run = testing_support::runMonitoring(pipe, settings);
        ASSERT_FALSE(run.samples.empty());
        EXPECT_EQ(run.jumps, 0) << "no captured sound is skipped";
        EXPECT_EQ(run.silentFrames, 0) << "no silence once the sound began";
        double worst = 0.0, firstMinute = 0.0, lastMinute = 0.0;
        int first = 0, last = 0;
        for (const auto &sample : run.samples) {
            if (sample.seconds < 3.0)
                continue; // the output starts at 1 s; two seconds to settle
            worst = std::max(worst, sample.latency);
            if (sample.seconds < 60.0)
                firstMinute += sample.latency, ++first;
            else
                lastMinute += sample.latency, ++last;
        }
        EXPECT_LT(worst, 0.050);
        ASSERT_GT(first, 0);
        ASSERT_GT(last, 0);
        EXPECT_LT(lastMinute / last, firstMinute / first + 0.002) << "the latency does not grow";
        EXPECT_EQ(pipe.statistics().droppedInputBytes, 0u);
    }
}

} // namespace
