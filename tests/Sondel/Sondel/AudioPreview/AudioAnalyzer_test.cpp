/*
 * Feeds synthetic PCM through an audio analyzer and checks its two results: the samples, which it
 * changes in place by gain and fade-in, and the level records, which it queues for a meter. feed
 * cuts a byte stream into buffer lists, drain empties the record queue, and analyseOneWindow joins
 * both for a single window. A window yields its record once a byte beyond it has arrived, so the
 * tests add a little extra input. Expected samples come from a separate model of the fade, and
 * expected levels from the known RMS value or amplitude of the signal.
 */
#include "Sondel/Sondel/AudioPreview/AudioAnalyzer.h"

#include "tests/support/audio_buffers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace {

using testing_support::TestBufferList;

// In frames, so the size in bytes depends on the format. The 16,384-byte cases below are one
// window of 8-byte stereo float frames.
constexpr int kWindow = AudioAnalyzer::kWindowFrames;

AudioStreamBasicDescription floatFormat(uint32_t channels = 2, double rate = 48000.0) {
    return testing_support::floatStreamFormat(channels, rate);
}

AudioStreamBasicDescription integerFormat(uint32_t bits, uint32_t channels = 2) {
    AudioStreamBasicDescription f = floatFormat(channels);
    f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    f.mBitsPerChannel = bits;
    // Packed samples without padding: 24 bits in two channels give 6 bytes per frame.
    f.mBytesPerPacket = f.mBytesPerFrame = bits / 8 * channels;
    return f;
}

template <typename T> std::vector<uint8_t> bytesOf(const std::vector<T> &samples) {
    std::vector<uint8_t> bytes(samples.size() * sizeof(T));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

template <typename T> std::vector<T> samplesOf(const std::vector<uint8_t> &bytes) {
    // Trailing bytes that do not fill a sample are dropped.
    std::vector<T> samples(bytes.size() / sizeof(T));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(T));
    return samples;
}

// Runs the stream through the analyzer in buffers of bufferBytes (the last
// one shorter), in place; with twoBuffers each list carries two halves.
void feed(AudioAnalyzer &analyzer, std::vector<uint8_t> &stream, size_t bufferBytes,
          bool twoBuffers = false) {
    for (size_t at = 0; at < stream.size(); at += bufferBytes) {
        const auto size = static_cast<uint32_t>(std::min(bufferBytes, stream.size() - at));
        if (twoBuffers) {
            // Half the list, rounded down to a multiple of 4 so that no sample is split: 8,196
            // bytes become 4,096 and 4,100, and 1,002 become 500 and 502.
            const uint32_t first = size / 2 / 4 * 4;
            TestBufferList list(
                {{stream.data() + at, first}, {stream.data() + at + first, size - first}});
            analyzer.DoAnalyze(list.list(), nullptr);
        } else {
            TestBufferList list(stream.data() + at, size);
            analyzer.DoAnalyze(list.list(), nullptr);
        }
    }
}

// Interleaved frames from one generator per channel (frame index -> value).
std::vector<float> floatFrames(size_t frames, std::vector<std::function<float(size_t)>> channels) {
    std::vector<float> samples(frames * channels.size());
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < channels.size(); ++c)
            samples[f * channels.size() + c] = channels[c](f);
    return samples;
}

// Makes a whole number of cycles per window, and the modulo restarts the phase with each window,
// so the energy falls on a single FFT bin. The value at a window's first frame is zero.
std::function<float(size_t)> binSine(double amplitude, int bin) {
    return [=](size_t f) {
        return static_cast<float>(amplitude *
                                  std::sin(2.0 * std::numbers::pi * bin * (f % kWindow) / kWindow));
    };
}
const std::function<float(size_t)> kSilence = [](size_t) { return 0.0f; };

std::vector<AudioLevelFrame> drain(AudioAnalyzer &analyzer) {
    std::vector<AudioLevelFrame> frames;
    AudioLevelFrame frame;
    while (analyzer.GetLevelFrame(frame))
        frames.push_back(frame);
    return frames;
}

// Analyses exactly one window of the given frames (plus one byte to let it
// through) and returns its record.
AudioLevelFrame analyseOneWindow(AudioStreamBasicDescription format, std::vector<uint8_t> window) {
    // The fade time of 0 keeps the samples at full level.
    AudioAnalyzer analyzer;
    analyzer.SetAnalysisFormat(0, format);
    // Resizing also fills a short or empty window with zeros. For stereo floats the result is
    // 2,048 * 8 + 1 = 16,385 bytes.
    window.resize(size_t{format.mBytesPerFrame} * kWindow + 1, 0);
    feed(analyzer, window, window.size());
    const auto frames = drain(analyzer);
    EXPECT_EQ(frames.size(), 1u);
    return frames.empty() ? AudioLevelFrame{} : frames[0];
}

// Adds up the band widths until the end of a band passes the bin. Returns -1 for a bin above the
// last band, which then matches no band in a comparison.
int bandOfBin(int bin) {
    int end = 0;
    for (int b = 0; b < kLevelFrameBands; ++b) {
        end += AudioAnalyzer::kBandWidths[b];
        if (bin < end)
            return b;
    }
    return -1;
}

TEST(AudioAnalyzerGainTest, EachSampleTypeIsLimitedAndTruncated) {
    struct Int16Case {
        int16_t in;
        float gain;
        int16_t out;
    };
    // 20,000 * 2 exceeds the type and stops at 32,767. Fractions are cut toward zero: 1.5 becomes
    // 1 and -1.5 becomes -1, where rounding down would give -2.
    for (const Int16Case &c :
         {Int16Case{20000, 2.0f, 32767}, Int16Case{-20000, 2.0f, -32768}, Int16Case{3, 0.5f, 1},
          Int16Case{-3, 0.5f, -1}, Int16Case{1234, 1.0f, 1234}, Int16Case{1234, 0.0f, 0}}) {
        int16_t s = c.in;
        ApplyGainInt16(&s, c.gain);
        EXPECT_EQ(s, c.out) << c.in << " x " << c.gain;
    }

    struct Int32Case {
        int32_t in;
        float gain;
        int32_t out;
    };
    // The third case has a gain of 1 and still needs the limit: as a float, 2,147,483,647 rounds
    // up to 2,147,483,648, which no longer fits the type.
    for (const Int32Case &c :
         {Int32Case{2000000000, 2.0f, std::numeric_limits<int32_t>::max()},
          Int32Case{-2000000000, 2.0f, std::numeric_limits<int32_t>::min()},
          Int32Case{std::numeric_limits<int32_t>::max(), 1.0f, std::numeric_limits<int32_t>::max()},
          Int32Case{-7, 0.5f, -3}, Int32Case{1 << 20, 0.25f, 1 << 18}}) {
        int32_t s = c.in;
        ApplyGainInt32(&s, c.gain);
        EXPECT_EQ(s, c.out) << c.in << " x " << c.gain;
    }

    struct FloatCase {
        float in, gain, out;
    };
    // Floats are limited at 2^31 in either direction, not at full scale, so 1.6 passes unchanged.
    for (const FloatCase &c :
         {FloatCase{0.8f, 2.0f, 1.6f}, FloatCase{-0.5f, 3.0f, -1.5f},
          FloatCase{2e9f, 2.0f, 2147483648.0f}, FloatCase{-2e9f, 2.0f, -2147483648.0f}}) {
        float s = c.in;
        ApplyGainFloat(&s, c.gain);
        EXPECT_FLOAT_EQ(s, c.out) << c.in << " x " << c.gain;
    }

    // Unity gain must return all 256 values exactly, so the conversion around the midpoint may not
    // lose a step.
    for (int v = 0; v < 256; ++v) {
        uint8_t s = static_cast<uint8_t>(v);
        ApplyGainUInt8(&s, 1.0f);
        EXPECT_EQ(s, v);
    }
    struct UInt8Case {
        uint8_t in;
        float gain;
        uint8_t out;
    };
    // Unsigned samples are scaled around 128. 200 is 72 above it, and 128 + 144 = 272 stops at
    // 255; 138 becomes 128 + 20 = 148; a gain of 0 gives 128, which is silence.
    for (const UInt8Case &c : {UInt8Case{200, 2.0f, 255}, UInt8Case{10, 2.0f, 0},
                               UInt8Case{138, 2.0f, 148}, UInt8Case{77, 0.0f, 128}}) {
        uint8_t s = c.in;
        ApplyGainUInt8(&s, c.gain);
        EXPECT_EQ(s, c.out) << int{c.in} << " x " << c.gain;
    }

    // Samples need no alignment.
    unsigned char bytes[3] = {};
    const int16_t value = 1000;
    std::memcpy(bytes + 1, &value, 2);
    ApplyGainInt16(bytes + 1, 2.0f);
    int16_t result;
    std::memcpy(&result, bytes + 1, 2);
    EXPECT_EQ(result, 2000);
}

// The fade of a stream, told by stream byte position: a 40-byte chunk of a
// buffer that starts at stream byte q (chunks start every 40 bytes from each
// buffer's start) is silent for q <= silentUntil, then plays at a quarter,
// a half and three quarters up to the next thresholds; every sample from
// fadeEnd on plays at full gain.
struct FadeModel {
    size_t silentUntil, quarterUntil, halfUntil, fadeEnd;
    float factor(size_t bufferStart, size_t sampleAt) const {
        // Checked for the sample before its chunk is looked at, so the end of the fade can split a
        // chunk. With 4,096-byte buffers the chunk at 767,992 plays two floats at three quarters,
        // and those from 768,000 on at full gain.
        if (sampleAt >= fadeEnd)
            return 1.0f;
        const size_t chunk = bufferStart + (sampleAt - bufferStart) / 40 * 40;
        if (chunk <= silentUntil)
            return 0.0f;
        if (chunk <= quarterUntil)
            return 0.25f;
        if (chunk <= halfUntil)
            return 0.5f;
        return 0.75f;
    }
};

TEST(AudioAnalyzerGainTest, GainAndFadeInMatchAPerSampleModelForAnyBufferSize) {
    // A fade of 2,000 ms at 48,000 Hz lasts 96,000 frames: 768,000 bytes of stereo float or
    // 384,000 of stereo int16. The earlier thresholds are five, six and seven eighths of that, for
    // example 480,000, 576,000 and 672,000.
    const FadeModel floatFade{480000, 576000, 672000, 768000};
    const FadeModel int16Fade{240000, 288000, 336000, 384000};
    struct Case {
        const char *name;
        bool isFloat;
        FadeModel fade;
        size_t bufferBytes;
        bool twoBuffers;
    };
    // The sizes cover buffers of whole 40-byte chunks (3,200), a cut last chunk (4,096 is 102
    // chunks and 16 bytes) and buffers smaller than a chunk (12 and 2). Two-buffer lists restart
    // the chunk grid inside a list.
    const Case cases[] = {
        {"float 4096", true, floatFade, 4096, false},
        {"float 3200 (TQ500)", true, floatFade, 3200, false},
        {"float 1000", true, floatFade, 1000, false},
        {"float 12", true, floatFade, 12, false},
        {"float 8196 in two buffers", true, floatFade, 8196, true},
        {"int16 4096", false, int16Fade, 4096, false},
        {"int16 2", false, int16Fade, 2, false},
        {"int16 1002 in two buffers", false, int16Fade, 1002, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Runs past the end of the fade, so full gain is tested as well.
        const size_t streamBytes = c.fade.fadeEnd + 40000;
        // Where the buffer holding stream byte `at` starts (feed's split).
        auto bufferStart = [&](size_t at) {
            const size_t listStart = at / c.bufferBytes * c.bufferBytes;
            if (!c.twoBuffers)
                return listStart;
            // Repeats the split made by feed, including the shorter last list. With 8,196-byte
            // lists, stream byte 5,000 lies in the buffer that starts at 4,096.
            const size_t first = std::min(c.bufferBytes, streamBytes - listStart) / 2 / 4 * 4;
            return at < listStart + first ? listStart : listStart + first;
        };

        AudioAnalyzer analyzer;
        analyzer.SetAnalysisFormat(2000, c.isFloat ? floatFormat() : integerFormat(16));
        std::mt19937 rng(1);
        std::vector<uint8_t> stream, expected;
        if (c.isFloat) {
            analyzer.SetInputGain(true, 1.5f);
            std::uniform_real_distribution<float> value(-1.0f, 1.0f);
            std::vector<float> in(streamBytes / 4), out(in.size());
            for (size_t i = 0; i < in.size(); ++i) {
                in[i] = value(rng);
                // Results are compared bit for bit, so gain and fade are multiplied in this order.
                // A negative sample in the silent part must come out as minus zero.
                out[i] = in[i] * 1.5f * c.fade.factor(bufferStart(4 * i), 4 * i);
            }
            stream = bytesOf(in);
            expected = bytesOf(out);
        } else {
            analyzer.SetInputGain(true, 2.0f);
            std::uniform_int_distribution<int> value(-32768, 32767);
            std::vector<int16_t> in(streamBytes / 2), out(in.size());
            for (size_t i = 0; i < in.size(); ++i) {
                in[i] = static_cast<int16_t>(value(rng));
                // The gain is limited and cut to an integer before the fade applies. An input of
                // 20,000 becomes 32,767 and then, at three quarters, 24,575; a single product
                // would give 30,000.
                const auto gained =
                    static_cast<int16_t>(std::clamp(in[i] * 2.0f, -32768.0f, 32767.0f));
                out[i] = static_cast<int16_t>(gained * c.fade.factor(bufferStart(2 * i), 2 * i));
            }
            stream = bytesOf(in);
            expected = bytesOf(out);
        }

        feed(analyzer, stream, c.bufferBytes, c.twoBuffers);
        // Counting the differences and keeping the first position gives one message instead of one
        // for each of several hundred thousand bytes.
        size_t mismatches = 0, first = stream.size();
        for (size_t i = 0; i < stream.size(); ++i) {
            if (stream[i] != expected[i]) {
                ++mismatches;
                first = std::min(first, i);
            }
        }
        EXPECT_EQ(mismatches, 0u) << "first at stream byte " << first;
    }
}

TEST(AudioAnalyzerGainTest, FadeRestartsOnlyWhenAskedAndGainIsKept) {
    AudioAnalyzer analyzer;
    analyzer.SetAnalysisFormat(10, floatFormat()); // 3,840 bytes of fade
    EXPECT_FALSE(analyzer.IsGainEnabled());
    EXPECT_EQ(analyzer.GetInputGain(), 1.0f);
    analyzer.SetInputGain(true, 2.5f);
    EXPECT_TRUE(analyzer.IsGainEnabled());
    EXPECT_EQ(analyzer.GetInputGain(), 2.5f);
    analyzer.SetInputGain(false, 1.0f);

    // Feeds 4,096 bytes, more than the 3,840 of the fade, so one call uses up the whole fade. The
    // first sample shows whether a fade was running when the call began.
    auto firstSample = [&] {
        std::vector<uint8_t> ones = bytesOf(std::vector<float>(1024, 1.0f));
        feed(analyzer, ones, ones.size());
        return samplesOf<float>(ones)[0];
    };
    EXPECT_EQ(firstSample(), 0.0f); // inside the fade
    EXPECT_EQ(firstSample(), 1.0f); // past it
    // Setting the stream format again must not start a new fade.
    analyzer.SetStreamFormat(floatFormat());
    EXPECT_EQ(firstSample(), 1.0f);
    analyzer.RestartFadeIn();
    EXPECT_EQ(firstSample(), 0.0f);
    analyzer.SetFadeInTime(0);
    EXPECT_EQ(firstSample(), 1.0f);
}

TEST(AudioAnalyzerWindowTest, AWindowIsAnalysedOnceOneByteBeyondItHasArrived) {
    struct Case {
        std::vector<size_t> buffers;
        size_t records;
    };
    // One window is 16,384 bytes here. 49,153 bytes are three windows and the byte that lets the
    // third through; 100,000 bytes complete six windows, one more than the queue keeps.
    const Case cases[] = {
        {{16384}, 0},
        {{16385}, 1},
        {{16383, 2}, 1},
        {{4096, 4096, 4096, 4096}, 0},
        {{4096, 4096, 4096, 4096, 4}, 1},
        {{49153}, 3},
        {{100000}, 5}, // more than the 5 waiting records: the oldest go
    };
    for (const Case &c : cases) {
        AudioAnalyzer analyzer;
        analyzer.SetAnalysisFormat(0, floatFormat());
        for (size_t size : c.buffers) {
            std::vector<uint8_t> bytes(size, 0);
            feed(analyzer, bytes, size);
        }
        EXPECT_EQ(drain(analyzer).size(), c.records) << c.buffers.size() << " buffers";
    }
}

TEST(AudioAnalyzerWindowTest, QueueKeepsTheFiveNewestRecords) {
    AudioAnalyzer analyzer;
    analyzer.SetAnalysisFormat(0, floatFormat());
    // Ten windows of DC, each louder than the one before, in 512-frame buffers.
    std::vector<float> samples = floatFrames(
        10 * kWindow + 1,
        {[](size_t f) { return 0.001f * static_cast<float>(f / kWindow + 1); }, kSilence});
    std::vector<uint8_t> stream = bytesOf(samples);
    feed(analyzer, stream, 4096);
    const auto records = drain(analyzer);
    ASSERT_EQ(records.size(), 5u);
    // Windows 6 to 10 remain. The level is 20 * log10(10 * RMS), and the RMS of a constant is its
    // value: 0.006 in the sixth window gives -24.4.
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_NEAR(records[i].level[0], 20.0 * std::log10(0.001 * (6 + i) * 10.0), 1e-4) << i;

    AudioLevelFrame frame;
    // Fills the record with stale values, to show that a failed get clears it instead of leaving
    // old readings on a meter.
    frame.channels = 2;
    frame.level[0] = 12.0;
    frame.bands[1][29] = 50;
    EXPECT_FALSE(analyzer.GetLevelFrame(frame));
    EXPECT_EQ(frame.channels, 0);
    EXPECT_EQ(frame.level[0], 0.0);
    EXPECT_EQ(frame.bands[1][29], 0);
}

TEST(LevelFrameQueueTest, HoldsOneLessThanItsCapacityAndDropsTheOldest) {
    EXPECT_EQ(LevelFrameQueue(0).capacity(), 2u);
    EXPECT_EQ(LevelFrameQueue(1).capacity(), 2u);
    // The sample rate serves as an identifier. Capacity 2 holds one record, so the get after the
    // third put returns 3; capacity 6 still has all three and returns 1.
    for (uint32_t capacity : {2u, 6u}) {
        LevelFrameQueue queue(capacity);
        for (uint16_t id = 1; id <= 20; ++id) {
            AudioLevelFrame frame;
            frame.sampleRate = id;
            queue.put(frame);
            if (id == 3) { // take one in between
                AudioLevelFrame taken;
                ASSERT_TRUE(queue.get(taken));
                EXPECT_EQ(taken.sampleRate, capacity == 2 ? 3 : 1);
            }
        }
        AudioLevelFrame frame;
        // The survivors are the newest capacity - 1 records: just 20 for capacity 2, and 16 to 20
        // for capacity 6.
        for (uint16_t id = 20 - capacity + 2; id <= 20; ++id) {
            ASSERT_TRUE(queue.get(frame));
            EXPECT_EQ(frame.sampleRate, id);
        }
        EXPECT_FALSE(queue.get(frame));
    }
}

TEST(AudioAnalyzerLevelTest, LevelsPerSampleType) {
    struct Case {
        const char *name;
        AudioStreamBasicDescription format;
        std::vector<uint8_t> window;
        double left, right;
    };
    // Even positions are the left channel, whose sign flips with each frame; the right channel is
    // silent. A square wave's RMS equals its peak.
    auto int16Square = [](int16_t peak) {
        std::vector<int16_t> s(2 * kWindow);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<int16_t>(i % 2 ? 0 : (i / 2) % 2 ? -peak : peak);
        return bytesOf(s);
    };
    std::vector<int32_t> int32Square(2 * kWindow);
    for (size_t i = 0; i < int32Square.size(); ++i)
        int32Square[i] = (i / 2) % 2 ? -2147483647 : 2147483647;
    std::vector<uint8_t> uint8Square(2 * kWindow), uint8Silence(2 * kWindow, 128);
    for (size_t i = 0; i < uint8Square.size(); ++i)
        uint8Square[i] = (i / 2) % 2 ? 1 : 255;
    AudioStreamBasicDescription uint8Format = integerFormat(8);
    // Without the signed flag the bytes count as unsigned, with silence at 128. The square between
    // 1 and 255 swings by 127, which reads as full scale.
    uint8Format.mFormatFlags = kAudioFormatFlagIsPacked;
    AudioStreamBasicDescription int24Format = integerFormat(24);

    // Levels are 20 dB above dBFS RMS, with a floor at -80. A sine of 0.5 has an RMS of 0.354, or
    // -9.03 dBFS, and reads 10.97. A sine of 1e-6 would be near -103 and stops at the floor. The
    // 24-bit window holds large samples but still reads as silence.
    const Case cases[] = {
        {"int16 full-scale square, silence", integerFormat(16), int16Square(32767), 20.0, -80.0},
        {"int16 square at -20 dBFS", integerFormat(16), int16Square(3277), 0.0, -80.0},
        {"float sine 0.5, sine 1e-6", floatFormat(),
         bytesOf(floatFrames(kWindow, {binSine(0.5, 40), binSine(1e-6, 40)})), 10.969, -80.0},
        {"float full-scale square", floatFormat(),
         bytesOf(floatFrames(kWindow, {[](size_t f) { return f % 2 ? -1.0f : 1.0f; }, kSilence})),
         20.0, -80.0},
        {"int32 full-scale square", integerFormat(32), bytesOf(int32Square), 20.0, 20.0},
        {"uint8 full-scale square", uint8Format, uint8Square, 20.0, 20.0},
        {"uint8 silence", uint8Format, uint8Silence, -80.0, -80.0},
        {"24-bit samples load nothing", int24Format, std::vector<uint8_t>(6 * kWindow, 0x7F), -80.0,
         -80.0},
        {"four channels show the first two", floatFormat(4),
         bytesOf(
             floatFrames(kWindow, {binSine(0.5, 40), kSilence, binSine(1.0, 3), binSine(1.0, 3)})),
         10.969, -80.0},
    };
    for (const Case &c : cases) {
        const AudioLevelFrame frame = analyseOneWindow(c.format, c.window);
        EXPECT_EQ(frame.channels, c.format.mChannelsPerFrame) << c.name;
        EXPECT_EQ(frame.bits, c.format.mBitsPerChannel) << c.name;
        EXPECT_EQ(frame.sampleRate, 48000) << c.name;
        EXPECT_NEAR(frame.level[0], c.left, 0.002) << c.name;
        EXPECT_NEAR(frame.level[1], c.right, 0.002) << c.name;
    }
}

TEST(AudioAnalyzerLevelTest, RecordFieldsFollowTheFormat) {
    const AudioLevelFrame frame = analyseOneWindow(floatFormat(2, 96000.0), {});
    // The field holds 16 bits, so 96,000 wraps to 30,464.
    EXPECT_EQ(frame.sampleRate, 96000 % 65536);
    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < kLevelFrameBands; ++b)
            EXPECT_EQ(frame.bands[c][b], 0) << c << " " << b;
}

TEST(AudioAnalyzerBandTest, BinCentredSinesMapOntoTheDecibelScale) {
    struct Case {
        double amplitude;
        int bin;
        int value;
    };
    // 0 dBFS -> 99 and -80 dBFS -> 0, in steps of 80 / 99 dB.
    const Case cases[] = {{1.0, 10, 99}, {0.5, 100, 92}, {0.25, 200, 84},  {0.125, 250, 77},
                          {0.1, 3, 74},  {1e-5, 60, 0},  {0.5, 0 + 1, 92}, {0.5, 255, 92}};
    for (const Case &c : cases) {
        // The right channel carries a second sine, to show de-interleaving.
        const AudioLevelFrame frame = analyseOneWindow(
            floatFormat(),
            bytesOf(floatFrames(kWindow, {binSine(c.amplitude, c.bin), binSine(0.25, 150)})));
        for (int b = 0; b < kLevelFrameBands; ++b) {
            EXPECT_EQ(frame.bands[0][b], b == bandOfBin(c.bin) ? c.value : 0)
                << "amplitude " << c.amplitude << " bin " << c.bin << " band " << b;
            EXPECT_EQ(frame.bands[1][b], b == bandOfBin(150) ? 84 : 0) << "band " << b;
        }
    }
    // Above the last band (one eighth of the sample rate) nothing shows.
    const AudioLevelFrame high = analyseOneWindow(
        floatFormat(), bytesOf(floatFrames(kWindow, {binSine(1.0, 300), kSilence})));
    for (int b = 0; b < kLevelFrameBands; ++b)
        EXPECT_EQ(high.bands[0][b], 0) << b;
}

TEST(AudioAnalyzerLevelTest, MonoRecordsKeepTheSecondChannelOfThePreviousRecord) {
    AudioAnalyzer analyzer;
    analyzer.SetAnalysisFormat(0, floatFormat());
    std::vector<uint8_t> stereo =
        bytesOf(floatFrames(kWindow + 1, {binSine(0.5, 40), binSine(0.25, 150)}));
    // Leaves 16,388 bytes, which is one window and 4 bytes. Those 4 bytes stay pending and make up
    // one whole mono frame after the format change.
    stereo.resize(stereo.size() - 4); // one window and one frame's first sample
    feed(analyzer, stereo, stereo.size());
    const auto first = drain(analyzer);
    ASSERT_EQ(first.size(), 1u);

    analyzer.SetStreamFormat(floatFormat(1));
    std::vector<uint8_t> mono = bytesOf(floatFrames(kWindow, {kSilence}));
    // A mono window is 8,192 bytes and needs one byte more. The 4 pending bytes supply it, so
    // exactly one record comes out and 4 bytes stay pending again.
    feed(analyzer, mono, mono.size());
    const auto second = drain(analyzer);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].channels, 1);
    EXPECT_LT(second[0].level[0], 0.0);
    EXPECT_EQ(second[0].level[1], first[0].level[1]);
    EXPECT_EQ(std::memcmp(second[0].bands[1], first[0].bands[1], kLevelFrameBands), 0);

    // ResetAnalysis clears what a mono record would carry over.
    analyzer.ResetAnalysis();
    // The record appears because the pending bytes outlast the reset. Its second channel reads
    // 0.0, the value of a cleared record, not the -80 of measured silence.
    feed(analyzer, mono, mono.size());
    const auto third = drain(analyzer);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].level[1], 0.0);
}

TEST(AudioAnalyzerWindowTest, WithoutAFormatSamplesPassAndNothingIsAnalysed) {
    AudioAnalyzer analyzer;
    // 200,000 bytes would complete twelve stereo float windows if a format had been set.
    std::vector<float> samples(50000, 0.25f);
    std::vector<uint8_t> stream = bytesOf(samples);
    feed(analyzer, stream, stream.size());
    EXPECT_EQ(samplesOf<float>(stream), samples);
    EXPECT_TRUE(drain(analyzer).empty());
}

TEST(AudioAnalyzerWindowTest, MetersReadWhileAudioFlows) {
    AudioAnalyzer analyzer;
    analyzer.SetAnalysisFormat(100, floatFormat());
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<uint8_t> buffer = bytesOf(floatFrames(512, {binSine(0.5, 7), kSilence}));
        for (int i = 0; i < 400; ++i) {
            // The same buffer is fed in place again and again, so its samples keep the gain and
            // fade of earlier rounds. Just the number of records is checked.
            TestBufferList list(buffer.data(), static_cast<uint32_t>(buffer.size()));
            analyzer.DoAnalyze(list.list(), nullptr);
        }
        done = true;
    });
    size_t records = 0;
    for (int i = 0; !done; ++i) {
        AudioLevelFrame frame;
        records += analyzer.GetLevelFrame(frame);
        analyzer.SetInputGain(true, 1.0f + (i % 2) * 0.01f);
        std::this_thread::yield();
    }
    audio.join();
    records += drain(analyzer).size();
    // Even if the reader never got a record while audio ran, the queue ends with its five newest.
    // Four 4,096-byte buffers make a window, so 400 buffers cannot give more than 100 records.
    EXPECT_GE(records, 5u);
    EXPECT_LE(records, 400u / 4);
}

TEST(AudioAnalyzerTest, OneProcessWideInstance) {
    EXPECT_EQ(&sharedAudioAnalyzer(), &sharedAudioAnalyzer());
}

} // namespace
