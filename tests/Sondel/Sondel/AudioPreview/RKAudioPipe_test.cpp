/*
 * Pushes known frames into the monitoring pipe, pulls the converted output and tells from the
 * sample values which frames were kept, dropped or moved. Most chunks are ramps whose value is the
 * frame's number, scaled down, so a shift of a single frame is visible. queuedInputBytes() gives
 * the fill level in stereo float frames of 8 bytes, also for mono input. Expected output lies one
 * frame behind the input, because the converter lags by one. The refusal and failure tests also
 * capture stderr, where the pipe's log lines arrive, and check that repeated faults log once.
 */
#include "Sondel/Sondel/AudioPreview/RKAudioPipe.h"

#include "tests/support/audio_pipe_io.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using sondel::RKAudioPipe;
using testing_support::floatStreamFormat;
using testing_support::nonZeroFrames;
using testing_support::pull;
using testing_support::push;
using testing_support::ramp;
using testing_support::TestBufferList;

// In stereo float frames of 8 bytes this is 20,480 frames.
constexpr uint32_t kCapacity = 163840;

// The lines the system log received while the function ran.
template <class Action> std::vector<std::string> systemLogLines(Action action) {
    // Google Test allows one stderr capture at a time, so the action must not start another.
    testing::internal::CaptureStderr();
    action();
    std::istringstream in(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(SondelAudioPipe, OverflowDropsTheOldestFramesSoTheNewestChunkFits) {
    RKAudioPipe pipe(floatStreamFormat(), floatStreamFormat());
    pull(pipe, 16); // the output starts: a backlog is no longer trimmed
    for (size_t chunk = 0; chunk < 40; ++chunk)
        push(pipe, ramp(500, chunk * 500)); // 160,000 bytes: frames 1 .. 20,000
    ASSERT_EQ(pipe.queuedInputBytes(), 160000u);
    push(pipe, ramp(500, 20000)); // 4,000 bytes
    // 160,000 and 4,000 bytes are 160 more than the buffer holds.
    EXPECT_EQ(pipe.queuedInputBytes(), kCapacity);
    // 160 bytes, 20 frames, gave way.
    const auto out = pull(pipe, 16);
    // Sixteen bytes are two frames, and out[2] is the left sample of the second: frame 21, the
    // oldest left after 1 to 20 were dropped.
    EXPECT_NEAR(out[2], 21.0f / 1000.0f, 1e-4f);
}

TEST(SondelAudioPipe, BuffersOfAListAreOneStreamInBothDirections) {
    RKAudioPipe pipe(floatStreamFormat(), floatStreamFormat());
    auto first = ramp(240), second = ramp(240, 240);
    // 240 stereo frames of 8 bytes make 1,920 bytes, and the second ramp continues the numbering
    // of the first.
    TestBufferList in({{first.data(), 1920}, {second.data(), 1920}});
    pipe.receiveInputBufferList(&in.list());
    EXPECT_EQ(pipe.queuedInputBytes(), 3840u);

    // Filled with a value that the ramp does not hold, so that samples left unwritten would be
    // noticed.
    std::vector<float> a(480, 7.0f), b(480, 7.0f);
    TestBufferList out({{a.data(), 1920}, {b.data(), 1920}});
    pipe.requestOutputBufferList(&out.list());
    // The converter lags a frame at ratio 1: frame i comes out as i - 1.
    EXPECT_NEAR(a[2 * 1], 1.0f / 1000.0f, 1e-4f);
    EXPECT_NEAR(a[2 * 239], 239.0f / 1000.0f, 1e-4f);
    EXPECT_NEAR(b[0], 240.0f / 1000.0f, 1e-4f) << "the second buffer goes on from the first";
    EXPECT_NEAR(b[2 * 200], 440.0f / 1000.0f, 1e-4f);
    // The ramp's right channel is the left one negated, which shows that the channels are not
    // mixed or swapped.
    EXPECT_EQ(b[2 * 200 + 1], -b[2 * 200]);
}

TEST(SondelAudioPipe, MonoInputIsPlayedOnBothChannelsAtItsOwnSpeed) {
    RKAudioPipe pipe(floatStreamFormat(1), floatStreamFormat(2));
    std::vector<float> mono(480);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = static_cast<float>(i + 1) / 1000.0f;
    push(pipe, mono, 1);
    // 1,920 bytes arrive and 3,840 are queued, since the sample is doubled before it enters the
    // buffer.
    EXPECT_EQ(pipe.queuedInputBytes(), 480u * 8) << "each sample is one stereo frame";
    const auto out = pull(pipe, 480 * 8);
    // The converter's lag costs the first frame, and one more is allowed for.
    EXPECT_GE(nonZeroFrames(out), 478u);
    for (size_t i = 1; i < 479; ++i) {
        ASSERT_NEAR(out[2 * i], static_cast<float>(i) / 1000.0f, 1e-4f) << i;
        ASSERT_EQ(out[2 * i + 1], out[2 * i]) << i;
    }
}

TEST(SondelAudioPipe, InputOfTheBufferSizeOrMoreKeepsItsNewestFramesWithOneLogLine) {
    struct Case {
        const char *name;
        uint32_t channels;
        size_t frames; // of the chunk
        uint64_t chunkBytes;
        uint64_t keptBytes; // of the chunk
    };
    // chunkBytes and keptBytes count the input's own format. The mono chunk of 100,000 bytes would
    // take 200,000 as stereo, so the 20,480 frames that fit are 81,920 of its bytes.
    const Case cases[] = {
        {"stereo 200,000 bytes", 2, 25000, 200000, kCapacity},
        {"stereo exactly the buffer", 2, 20480, kCapacity, kCapacity},
        {"mono 100,000 bytes", 1, 25000, 100000, kCapacity / 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RKAudioPipe pipe(floatStreamFormat(c.channels), floatStreamFormat());
        // Values from 900 up cannot be mistaken for the chunk's, which stay at or below 0.25.
        push(pipe, ramp(100, 900000)); // queued before: gives way too
        std::vector<float> chunk(c.frames * c.channels);
        for (size_t i = 0; i < c.frames; ++i)
            for (uint32_t ch = 0; ch < c.channels; ++ch)
                chunk[i * c.channels + ch] = static_cast<float>(i + 1) / 100000.0f;
        const auto lines = systemLogLines([&] { push(pipe, chunk, c.channels); });
        EXPECT_EQ(pipe.queuedInputBytes(), kCapacity);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "audio input of " + std::to_string(c.chunkBytes) +
                                " bytes fills the monitoring buffer: kept its newest " +
                                std::to_string(c.keptBytes) + " bytes");
        // The chunk's newest 20,480 frames remain (the converter lags a frame).
        const auto out = pull(pipe, kCapacity);
        // Of 25,000 frames the first 4,520 go and number 4,521 is the oldest kept; a chunk of
        // exactly the buffer's size keeps number 1.
        const size_t firstKept = c.frames - 20480 + 1;
        EXPECT_NEAR(out[2 * 1], static_cast<float>(firstKept) / 100000.0f, 1e-6f);
        // Neighbouring frames differ by 1e-5, so the tolerance tells them apart. The last frame
        // pulled is the chunk's last but one, again because of the lag.
        EXPECT_NEAR(out[2 * 20479], static_cast<float>(c.frames - 1) / 100000.0f, 1e-6f);
    }
}

// A null list or a buffer without data is refused in every build, with one
// system log line for the pipe; the rest of a list still goes through.
TEST(SondelAudioPipe, ListsAndBuffersWithoutDataAreRefusedWithOneLogLine) {
    RKAudioPipe pipe(floatStreamFormat(), floatStreamFormat());
    pull(pipe, 16);
    std::vector<float> samples = ramp(100);
    // The first buffer claims 400 bytes but has no data; the second holds 200 mono samples.
    TestBufferList input({{nullptr, 400}, {samples.data(), 800}}, 1);
    TestBufferList output(nullptr, 800);
    const auto lines = systemLogLines([&] {
        pipe.receiveInputBufferList(nullptr);
        pipe.receiveInputBufferList(&input.list());
        pipe.requestOutputBufferList(nullptr);
        pipe.requestOutputBufferList(&output.list());
    });
    // Four calls meet something without data, yet only the first is logged: input and output share
    // the one line.
    EXPECT_EQ(lines, std::vector<std::string>{"the monitoring pipe refused a null input list"});
    EXPECT_EQ(pipe.queuedInputBytes(), 200u * 8); // the mono buffer with data, as stereo
}

TEST(SondelAudioPipe, NewInputDescriptionChangesTheRatio) {
    RKAudioPipe pipe(floatStreamFormat(2, 48000), floatStreamFormat(2, 48000));
    pipe.setinputAudioDescription(floatStreamFormat(2, 44100));
    EXPECT_EQ(pipe.inputStreamDescription().mSampleRate, 44100);
    for (int chunk = 0; chunk < 10; ++chunk)
        push(pipe, std::vector<float>(441 * 2, 0.5f)); // 4,410 frames
    // Asks for far more than is queued, so the frames that are not silent give the converted
    // length: 4,410 at 44,100 Hz last a tenth of a second, 4,800 at 48,000.
    const auto out = pull(pipe, 20480 * 8);
    EXPECT_NEAR(static_cast<double>(nonZeroFrames(out)), 4410 * 48000.0 / 44100.0, 3.0);
    EXPECT_LE(pipe.queuedInputBytes(), 8u) << "at most the frame the converter looks ahead to";
}

TEST(SondelAudioPipe, ConversionFailureIsLoggedOncePerInputDescription) {
    // An input without a stream gives an all-zero format.
    RKAudioPipe pipe(AudioStreamBasicDescription{}, floatStreamFormat());
    // 800 floats are 400 stereo frames, 3,200 bytes.
    push(pipe, std::vector<float>(800, 0.5f));
    auto lines = systemLogLines([&] {
        for (int request = 0; request < 5; ++request)
            EXPECT_EQ(nonZeroFrames(pull(pipe, 3840)), 0u);
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("error ")) << lines[0];
    EXPECT_NE(lines[0].find("ratio"), std::string::npos) << lines[0];
    EXPECT_EQ(pipe.queuedInputBytes(), 3200u) << "nothing used: the input stays queued";

    // A format that works: the queued input plays, nothing is logged.
    lines = systemLogLines([&] {
        // Set inside the captured action, so a line logged by the change itself would be caught
        // too.
        pipe.setinputAudioDescription(floatStreamFormat());
        // 480 frames are asked for and 400 are queued; a few may stay behind in the converter.
        EXPECT_GT(nonZeroFrames(pull(pipe, 3840)), 390u);
    });
    EXPECT_TRUE(lines.empty());

    // Failing again after the change: one more line.
    lines = systemLogLines([&] {
        // A new description allows one more line, and the three failing requests share it.
        pipe.setinputAudioDescription(AudioStreamBasicDescription{});
        push(pipe, std::vector<float>(800, 0.5f));
        for (int request = 0; request < 3; ++request)
            pull(pipe, 3840);
    });
    EXPECT_EQ(lines.size(), 1u);
}

} // namespace
