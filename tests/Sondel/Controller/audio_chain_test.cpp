// The recorder's audio chain: every buffer copied into the chain as
// interleaved float, through the analyzer and the noise reduction to the
// monitoring pipe and, while a file is open, the encoder; and what a change
// of input does to a recording.

#include "Sondel/Controller/AudioChainBuffer.h"
#include "tests/Sondel/Controller/controller_fixture.h"
#include "tests/Sondel/Mp3TestSupport.h"
#include "tests/support/tone_frequency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using testing_support::ControllerTest;

TEST(AudioChainBufferTest, EveryInputBecomesInterleavedFloatOfAtMostTwoChannels) {
    AudioStreamBasicDescription packed24 = mp3_test::int16Format(44100, 2);
    packed24.mBitsPerChannel = 24;
    packed24.mBytesPerFrame = 6;

    const float stereo[] = {0.5f, -0.5f, 0.25f, -0.25f};
    const float six[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f};
    const int16_t shorts[] = {16384, -32768, 8192, 0};
    const uint8_t bytes24[12] = {};
    struct Case {
        const char *what;
        AudioStreamBasicDescription input;
        const void *data;
        uint32_t bytes;
        uint32_t chainChannels;
        std::vector<float> expected; // empty: nothing reaches the chain
    };
    const Case cases[] = {
        {"stereo float as it is",
         floatInterleavedDescription(48000, 2),
         stereo,
         sizeof stereo,
         2,
         {0.5f, -0.5f, 0.25f, -0.25f}},
        {"mono float as it is",
         floatInterleavedDescription(48000, 1),
         stereo,
         sizeof stereo,
         1,
         {0.5f, -0.5f, 0.25f, -0.25f}},
        {"six channels: the first two",
         floatInterleavedDescription(48000, 6),
         six,
         sizeof six,
         2,
         {0.1f, 0.2f, 0.7f, 0.8f}},
        {"16-bit integers become float",
         mp3_test::int16Format(44100, 2),
         shorts,
         sizeof shorts,
         2,
         {0.5f, -1.0f, 0.25f, 0.0f}},
        {"samples it cannot read: nothing", packed24, bytes24, sizeof bytes24, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sondel::AudioChainBuffer chain;
        chain.configure(c.input);
        EXPECT_EQ(chain.format().mChannelsPerFrame, c.chainChannels);
        if (c.chainChannels) {
            EXPECT_EQ(chain.format().mSampleRate, c.input.mSampleRate);
            EXPECT_EQ(chain.format().mFormatFlags,
                      kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);
        }
        AudioBuffer buffer{c.input.mChannelsPerFrame, c.bytes, const_cast<void *>(c.data)};
        std::vector<float> got;
        chain.slices(buffer, [&](AudioBufferList &slice) {
            ASSERT_EQ(slice.mNumberBuffers, 1u);
            EXPECT_EQ(slice.mBuffers[0].mNumberChannels, c.chainChannels);
            const auto *samples = static_cast<const float *>(slice.mBuffers[0].mData);
            got.insert(got.end(), samples, samples + slice.mBuffers[0].mDataByteSize / 4);
            // The chain's copy is its own to change.
            std::memset(slice.mBuffers[0].mData, 0, slice.mBuffers[0].mDataByteSize);
        });
        EXPECT_EQ(got, c.expected);
    }
}

TEST(AudioChainBufferTest, ALongBufferGoesThroughInSlicesOfTheCapacity) {
    sondel::AudioChainBuffer chain;
    chain.configure(floatInterleavedDescription(48000, 2));
    const size_t frames = 2 * sondel::AudioChainBuffer::kCapacityFrames + 10;
    std::vector<float> samples(2 * frames);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(i);
    AudioBuffer buffer{2, static_cast<uint32_t>(samples.size() * 4), samples.data()};
    std::vector<uint32_t> sizes;
    std::vector<float> got;
    chain.slices(buffer, [&](AudioBufferList &slice) {
        sizes.push_back(slice.mBuffers[0].mDataByteSize);
        const auto *data = static_cast<const float *>(slice.mBuffers[0].mData);
        got.insert(got.end(), data, data + slice.mBuffers[0].mDataByteSize / 4);
    });
    const uint32_t full = sondel::AudioChainBuffer::kCapacityFrames * 8;
    EXPECT_EQ(sizes, (std::vector<uint32_t>{full, full, 80}));
    EXPECT_EQ(got, samples);
}

// Right after a start the noise reduction gives nothing until it has a
// chunk of 16,384 bytes: the TQ500's 3,200-byte buffers the first five
// times, a system input's 10 ms buffers (3,840 bytes) the first four.
TEST_F(ControllerTest, NothingReachesThePipeUntilTheNoiseReductionHoldsAChunk) {
    addOutput();
    auto device = tq500.plug();
    const auto mic = addInput("Studio Mic");
    struct Case {
        const char *input;
        uint32_t bufferBytes;
        int silentBuffers;
        std::function<void()> deliver;
    };
    const Case cases[] = {
        {"ZAVRIK TQ500", 3200, 5, [&] { device->deliver(block(1000, 1000)); }},
        {"Studio Mic", 3840, 4, [&] { hardware.runIOCycles(mic, 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        CNoiseReduction fresh;
        prefs.setString("AudioDeviceName", c.input);
        controller = std::make_unique<sondel::SondelController>([&] {
            auto made = services();
            made.processing = {&analyzer, &encoder, &fresh};
            return made;
        }());
        controller->setUp();
        ASSERT_EQ(controller->audioDevicdName(), c.input);
        for (int i = 0; i < c.silentBuffers; ++i) {
            c.deliver();
            EXPECT_EQ(controller->audioPipe()->queuedInputBytes(), 0u) << "buffer " << i + 1;
        }
        c.deliver();
        EXPECT_EQ(controller->audioPipe()->queuedInputBytes(), c.bufferBytes);
        controller.reset();
    }
}

// A recording from a 48 kHz stereo input goes on from a 44.1 kHz mono one
// when the first leaves: the file keeps the format it was opened with, and
// the tone keeps its pitch in both parts.
TEST_F(ControllerTest, AnInputOfAnotherRateAndChannelsKeepsTheOpenFilesFormat) {
    const auto studio = addInput("Studio Mic", 48000.0, 2, 1000.0);
    const auto field = addInput("Field Recorder", 44100.0, 1, 1000.0);
    addOutput();
    prefs.setString("AudioDeviceName", "Studio Mic");
    makeController();
    hardware.runIOCycles(studio, 250); // 2.5 s: past the fade-in
    controller->onClickStartRecord(0, 0, 0);
    ASSERT_TRUE(controller->isRecording());
    hardware.runIOCycles(studio, 200);

    hardware.setDefaultDevice(platform::AudioDirection::Input, field);
    hardware.removeDevice(studio);
    runMainQueue();
    ASSERT_EQ(controller->audioDevicdName(), "Field Recorder");
    ASSERT_TRUE(controller->isRecording()) << "a refresh keeps the recording";
    hardware.runIOCycles(field, 200); // 2 s, at full level: no new fade-in
    controller->stopRecordingWithMessage(sondel::SondelController::kStopNow);
    ASSERT_EQ(view.added.size(), 1u);

    const mp3_test::DecodedAudio decoded = mp3_test::decodeWithFfmpeg(view.added[0]);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.decodeErrors, 0);
    EXPECT_EQ(decoded.sampleRate, 48000);
    ASSERT_EQ(decoded.channels, 2);
    const size_t frames = decoded.samples.size() / 2;
    EXPECT_NEAR(static_cast<double>(frames) / 48000.0, 4.0, 0.1);
    auto pitch = [&](double fromSecond) {
        return testing_support::strongestFrequency(decoded.samples, 2, 48000.0, 800.0, 1200.0, 0.5,
                                                   static_cast<size_t>(fromSecond * 48000), 24000);
    };
    EXPECT_NEAR(pitch(0.5), 1000.0, 5.0) << "from the first input";
    EXPECT_NEAR(pitch(3.0), 1000.0, 5.0) << "from the second input";
    // Nothing of the second part fell silent.
    float quietest = 1.0f;
    for (size_t f = static_cast<size_t>(2.2 * 48000); f + 480 < frames; f += 480) {
        float peak = 0.0f;
        for (size_t i = f; i < f + 480; ++i)
            peak = std::max(peak, std::fabs(decoded.samples[2 * i]));
        quietest = std::min(quietest, peak);
    }
    EXPECT_GT(quietest, 0.3f);
}

// The noise reduction still holds bytes of the old input when a new one
// starts. A mono input's 441-frame buffers leave it holding half a stereo
// frame every other time; the stereo input that follows must still come out
// with left on the left.
class ChannelOrderAfterAChange : public ControllerTest,
                                 public ::testing::WithParamInterface<int> {};

TEST_P(ChannelOrderAfterAChange, LeftStaysLeft) {
    const auto mono = addInput("Mono Mic", 44100.0, 1);
    addOutput();
    auto device = tq500.plug();
    prefs.setString("AudioDeviceName", "Mono Mic");
    makeController();
    hardware.runIOCycles(mono, GetParam());
    controller->audioComboActivated(static_cast<int>(controller->deviceLists().size()) - 1);
    ASSERT_TRUE(controller->usesTQ500Device());
    for (int i = 0; i < 300; ++i) // 2.5 s: past the fade-in
        device->deliver(block(8192, -8192));

    std::vector<float> out(2 * 1024);
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {2, static_cast<uint32_t>(out.size() * 4), out.data()};
    controller->audioPipe()->requestOutputBufferList(&list);
    EXPECT_NEAR(out[out.size() - 2], 0.25f, 1e-3f) << "left";
    EXPECT_NEAR(out[out.size() - 1], -0.25f, 1e-3f) << "right";
}

INSTANTIATE_TEST_SUITE_P(MonoBuffersBeforeTheChange, ChannelOrderAfterAChange,
                         ::testing::Values(20, 40));

} // namespace
