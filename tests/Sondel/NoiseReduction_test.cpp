/*
 * Tests the noise reduction stage from its byte framing up to its effect on real signals. Audio is
 * put in buffer by buffer and fetched back into the same buffers; the stage works in chunks of one
 * window, so output starts late and a fetch can fail. The tests therefore compare output with
 * input shifted by the expected delay, exactly where the stage passes audio through and by power
 * or error ratio where it reduces. Further tests cover the learned noise profile and its file, the
 * gate functions by themselves, and control calls made from a second thread.
 */
#include "Sondel/NoiseReduction.h"

#include "Sondel/Sondel/AudioPreview/DoubleFft.h"
#include "tests/support/audio_buffers.h"
#include "tests/support/small_filesystem.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace {

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::TestBufferList;

constexpr int kN = CNoiseReduction::kDefaultWindowSize;
// The stage hands on audio in whole chunks of this size: 16,384 bytes for a window of 4,096
// floats.
constexpr size_t kChunkBytes = kN * sizeof(float);
constexpr float kAllOpen = -1000.0f; // a level below every log power

std::vector<float> whiteNoise(size_t n, double rms, unsigned seed) {
    // The fixed seed makes a run repeatable, so the limits in the tests do not fail by chance.
    std::mt19937 rng(seed);
    std::normal_distribution<double> value(0.0, rms);
    std::vector<float> samples(n);
    for (float &s : samples)
        s = static_cast<float>(value(rng));
    return samples;
}

// The frequency is a fraction of the sampling rate: 1000 Hz at 48 kHz is 1000.0 / 48000.0. The
// tone is added to what the samples already hold.
void addTone(std::vector<float> &samples, double amplitude, double cyclesPerSample) {
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] +=
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * cyclesPerSample * i));
}

// The recorder's use: put each buffer, then get a buffer's worth into it;
// returns the concatenated output of the gets that succeeded.
std::vector<float> runThrough(CNoiseReduction &stage, const std::vector<float> &input,
                              size_t bufferSamples = 1024) {
    // Output can be shorter than the input, since the stage may still hold audio at the end;
    // drain() fetches that part.
    std::vector<float> output;
    std::vector<float> buffer(bufferSamples);
    for (size_t at = 0; at < input.size(); at += bufferSamples) {
        // The last buffer is shorter if the input is not a multiple of bufferSamples.
        const size_t count = std::min(bufferSamples, input.size() - at);
        std::copy_n(input.begin() + at, count, buffer.begin());
        TestBufferList list(buffer.data(), static_cast<uint32_t>(count * sizeof(float)));
        stage.PutAudioBufferList(list.list());
        // The get writes over the samples just put in. After a failed get nothing is appended, and
        // the held audio comes with a later one, so the output has no gaps.
        if (stage.GetAudioBufferList(list.list()))
            output.insert(output.end(), buffer.begin(), buffer.begin() + count);
    }
    return output;
}

// Everything still held in the output FIFO, one sample at a time.
void drain(CNoiseReduction &stage, std::vector<float> &output) {
    // The list points at this variable, so each successful get replaces its value. One sample at a
    // time leaves no remainder behind, whatever the amount held.
    float sample;
    TestBufferList list(&sample, sizeof sample);
    while (stage.GetAudioBufferList(list.list()))
        output.push_back(sample);
}

// Signal to error ratio in dB of output[from + delay ...] against input[from ...].
double snrDb(const std::vector<float> &input, const std::vector<float> &output, size_t delay,
             size_t from, size_t to) {
    // The caller has to make sure that output reaches to + delay. A result of 60 dB means an error
    // power of one millionth of the signal's; an exact match gives infinity.
    double signal = 0.0, error = 0.0;
    for (size_t t = from; t < to; ++t) {
        signal += double{input[t]} * input[t];
        const double e = double{output[t + delay]} - input[t];
        error += e * e;
    }
    return 10.0 * std::log10(signal / error);
}

TEST(NoiseReductionFramingTest, DisabledStagePassesWholeChunksUnchanged) {
    struct Case {
        const char *name;
        std::vector<size_t> puts; // bytes per buffer list, each followed by a get of as many
    };
    // The sizes make puts and gets cross chunk borders in different ways, down to a single byte
    // and up to lists far larger than a chunk.
    const Case cases[] = {
        {"4096-byte buffers", std::vector<size_t>(12, 4096)},
        {"TQ500 buffers of 3200", std::vector<size_t>(40, 3200)},
        {"60,000 onto 10,000 held", {10000, 60000, 4096, 4096, 30000}},
        {"buffers larger than the FIFOs", {100000, 100000, 100000, 70000}},
        {"odd sizes", {1, 16383, 5, 16379, 777, 40000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CNoiseReduction stage;
        size_t put = 0, taken = 0, step = 0;
        for (size_t size : c.puts) {
            std::vector<uint8_t> buffer(size);
            // The value depends on the position in the whole stream. The product alone would
            // repeat every 256 bytes; the quotient shifts it, so a loss or repeat of 256 bytes
            // shows as well.
            for (size_t i = 0; i < size; ++i)
                buffer[i] = static_cast<uint8_t>((put + i) * 7 + (put + i) / 251);
            TestBufferList list(buffer.data(), static_cast<uint32_t>(size));
            stage.PutAudioBufferList(list.list());
            put += size;

            // Only whole chunks can be fetched. With 3200-byte buffers, five puts make 16,000
            // bytes and give nothing; the sixth makes 19,200, of which 16,384 are ready.
            const size_t available = put / kChunkBytes * kChunkBytes - taken;
            const bool got = stage.GetAudioBufferList(list.list());
            // A get is all or nothing: if less than the asked size is ready it fails, and the
            // bytes stay for a later get.
            ASSERT_EQ(got, available >= size) << "step " << step;
            if (got) {
                for (size_t i = 0; i < size; ++i)
                    ASSERT_EQ(buffer[i], static_cast<uint8_t>((taken + i) * 7 + (taken + i) / 251))
                        << "step " << step << " byte " << i;
                taken += size;
            }
            ++step;
        }
    }
}

TEST(NoiseReductionFramingTest, FourKilobyteBuffersComeOutTwelveKilobytesLater) {
    CNoiseReduction stage;
    // Each sample holds its own index, so the first value of a buffer tells where in the stream it
    // came from.
    std::vector<float> input(8 * 1024);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(i);
    std::vector<float> buffer(1024);
    for (size_t b = 0; b < 8; ++b) {
        std::copy_n(input.begin() + b * 1024, 1024, buffer.begin());
        TestBufferList list(buffer.data(), 4096);
        stage.PutAudioBufferList(list.list());
        const bool got = stage.GetAudioBufferList(list.list());
        // Four buffers of 4,096 bytes fill the first chunk, so the first get to succeed is at b =
        // 3. From then on the held audio lasts until the next chunk is full, at b = 7, and no get
        // fails.
        EXPECT_EQ(got, b >= 3) << b;
        if (got) {
            EXPECT_EQ(buffer[0], static_cast<float>((b - 3) * 1024)) << b;
        }
    }
    // An empty list is not filled.
    AudioBufferList none;
    EXPECT_FALSE(stage.GetAudioBufferList(none));
}

TEST(NoiseReductionTest, WithEveryGateOpenTheSignalIsRebuilt) {
    for (int windowSize : {kN, 2 * kN}) {
        SCOPED_TRACE(windowSize);
        CNoiseReduction stage;
        stage.SetWindowSize(windowSize);
        // With this level every bin lies above its threshold, so windowing and overlap alone have
        // to give back the delayed input.
        stage.SetReductionLevel(kAllOpen);
        stage.StartReduction();
        std::vector<float> input = whiteNoise(40 * kN, 0.1, 7);
        addTone(input, 0.3, 0.0123);
        const std::vector<float> output = runThrough(stage, input);
        // Half a window of delay; the gains have opened fully after 30 windows.
        const size_t half = windowSize / 2;
        ASSERT_GT(output.size(), 36u * kN);
        EXPECT_GT(snrDb(input, output, half, 20 * kN, 36 * kN), 60.0);
    }
}

// Power spectrum of samples [from, from + segments * size), averaged over
// Hann-shaped segments of `size` points.
std::vector<double> averagePower(const std::vector<float> &samples, size_t from, int segments,
                                 unsigned size) {
    // The sums are not scaled to physical units, so only the ratio of two spectra of the same size
    // has a meaning. The caller must supply from + segments * size samples.
    std::vector<double> power(size / 2, 0.0), re(size), im(size), x(size);
    for (int s = 0; s < segments; ++s) {
        for (unsigned i = 0; i < size; ++i) {
            // The window falls to zero at the segment's edges, which keeps a tone that lies
            // between two bins from spreading over the whole spectrum.
            const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / size);
            x[i] = samples[from + s * size + i] * hann;
        }
        DoubleFft(size, false, x.data(), nullptr, re.data(), im.data());
        // The input is real, so the upper half of the spectrum mirrors the lower and is left out.
        for (unsigned k = 0; k < size / 2; ++k)
            power[k] += (re[k] * re[k] + im[k] * im[k]) / segments;
    }
    return power;
}

TEST(NoiseReductionTest, ToneKeepsItsLevelWhileTheNoiseFloorDrops) {
    CNoiseReduction stage; // no profile: threshold 0, level 0
    stage.StartReduction();
    const double toneCycles = 1000.0 / 48000.0; // between two bins
    // The noise lies at -50 dBFS, a power of 0.00001. In a 4,096-point window its mean log power
    // is about ln(0.041) - 0.58 = -3.8, well under the threshold of 0, so its gates mostly close.
    std::vector<float> input = whiteNoise(64 * kN, std::pow(10.0, -50.0 / 20.0), 11);
    addTone(input, 0.5, toneCycles); // -6 dBFS
    const std::vector<float> output = runThrough(stage, input);

    const unsigned size = 16384;
    const size_t from = 16 * kN;
    // The later spectrum starts half a window further on, so this is the last sample it needs.
    ASSERT_GE(output.size(), from + kN / 2 + 8 * size);
    const auto before = averagePower(input, from, 8, size);
    // Shifted by the stage's delay of half a window, so that both spectra cover the same stretch
    // of input.
    const auto after = averagePower(output, from + kN / 2, 8, size);

    // 1000 / 48000 * 16384 = 341.3, so the tone is centred on bin 341, and four bins to either
    // side take in what the window spreads.
    const int toneBin = static_cast<int>(std::lround(toneCycles * size));
    double toneBefore = 0.0, toneAfter = 0.0;
    for (int k = toneBin - 4; k <= toneBin + 4; ++k) {
        toneBefore += before[k];
        toneAfter += after[k];
    }
    EXPECT_NEAR(10.0 * std::log10(toneAfter / toneBefore), 0.0, 1.0);

    double floorBefore = 0.0, floorAfter = 0.0;
    // These bins run from about 2.9 to 23.4 kHz, far from the tone, so they hold noise alone. A
    // drop of 20 dB is a hundredth of the power.
    for (unsigned k = 1000; k < 8000; ++k) {
        floorBefore += before[k];
        floorAfter += after[k];
    }
    EXPECT_GT(10.0 * std::log10(floorBefore / floorAfter), 20.0);
}

TEST(NoiseReductionTest, SwitchingOnAndOffMidStreamLosesNothing) {
    CNoiseReduction stage;
    stage.SetReductionLevel(kAllOpen);
    std::vector<float> input = whiteNoise(40 * kN, 0.2, 3);
    // The stretches are whole numbers of windows, 3 off, 33 on and 4 off, so each switch falls on
    // a chunk border.
    const std::vector<float> off1(input.begin(), input.begin() + 3 * kN);
    const std::vector<float> on(input.begin() + 3 * kN, input.begin() + 36 * kN);
    const std::vector<float> off2(input.begin() + 36 * kN, input.end());

    std::vector<float> output = runThrough(stage, off1);
    stage.StartReduction();
    const std::vector<float> reduced = runThrough(stage, on);
    output.insert(output.end(), reduced.begin(), reduced.end());
    // The stop has to release the half window that the overlap still holds, or the samples before
    // it would be missing from the output.
    stage.StopReduction();
    const std::vector<float> after = runThrough(stage, off2);
    output.insert(output.end(), after.begin(), after.end());
    drain(stage, output);

    // Every sample comes out, plus the half window that starts the reduction.
    ASSERT_EQ(output.size(), input.size() + kN / 2);
    for (size_t t = 0; t < 3 * kN; ++t)
        ASSERT_EQ(output[t], input[t]) << t;
    double startMax = 0.0;
    // Noise of rms 0.2 peaks well above 0.15, so a low maximum shows that the reduction fades in
    // rather than starting at full gain.
    for (size_t t = 3 * kN; t < 3 * kN + kN / 2; ++t)
        startMax = std::max(startMax, static_cast<double>(std::abs(output[t])));
    EXPECT_LT(startMax, 0.15); // the first window opens from closed gates
    // Reduced with open gates, the flush at the stop, then plain again.
    EXPECT_GT(snrDb(input, output, kN / 2, 20 * kN, 36 * kN), 60.0);
    // Back in plain mode the samples match exactly again, but the half window added at the start
    // remains as a delay.
    for (size_t t = 36 * kN; t < input.size(); ++t)
        ASSERT_EQ(output[t + kN / 2], input[t]) << t;

    // A second start and stop without audio in between adds nothing.
    stage.StartReduction();
    stage.StopReduction();
    std::vector<float> rest;
    drain(stage, rest);
    EXPECT_TRUE(rest.empty());
}

TEST(NoiseReductionProfileTest, LearnedProfileGatesTheSameNoise) {
    CNoiseReduction stage;
    EXPECT_FALSE(stage.IsProfileReady());
    stage.StartReduction();
    stage.BeginNoiseProfile();
    // The first half is used for learning and the second for gating: the same kind of noise, but
    // not the same samples.
    const std::vector<float> noise = whiteNoise(24 * kN, 0.01, 5);
    const std::vector<float> learnOutput =
        runThrough(stage, std::vector<float>(noise.begin(), noise.begin() + 12 * kN));
    stage.EndNoiseProfile();
    EXPECT_TRUE(stage.IsProfileReady());

    // While learning, chunks pass unreduced with the enabled stage's delay.
    ASSERT_GE(learnOutput.size(), 10u * kN);
    // Exact equality is right here, because learning only measures the audio and does not rebuild
    // it from spectra.
    for (size_t t = kN / 2; t < learnOutput.size(); ++t)
        ASSERT_EQ(learnOutput[t], noise[t - kN / 2]) << t;

    // The threshold is the mean log power per bin: for white noise of power
    // s^2, ln(s^2 N) minus Euler's constant.
    std::vector<float> threshold(kN);
    stage.GetNoiseThreshold(threshold);
    // For a window of 4,096 this is ln(0.0001 * 4096) - 0.577 = -0.893 - 0.577, about -1.47.
    const double expected = std::log(0.01 * 0.01 * kN) - 0.5772156649;
    double mean = 0.0;
    // Bins 0 and kN / 2 have no imaginary part, so their mean log power differs; they stay out of
    // the average and are only checked to be finite.
    for (int i = 1; i < kN / 2; ++i) {
        ASSERT_TRUE(std::isfinite(threshold[i])) << i;
        mean += threshold[i] / (kN / 2 - 1);
    }
    EXPECT_NEAR(mean, expected, 0.1);
    EXPECT_TRUE(std::isfinite(threshold[0]));
    EXPECT_TRUE(std::isfinite(threshold[kN / 2]));

    // The same noise now mostly stays below threshold + level.
    stage.SetReductionLevel(1.0f);
    const std::vector<float> reduced =
        runThrough(stage, std::vector<float>(noise.begin() + 12 * kN, noise.end()));
    double in = 0.0, out = 0.0;
    // The two ranges come from different halves of the noise and are not aligned. That does not
    // matter, as only mean powers are compared; the first windows are skipped while the gates
    // settle.
    for (size_t t = 4 * kN; t < 10 * kN; ++t) {
        in += double{noise[t]} * noise[t];
        out += double{reduced[t]} * reduced[t];
    }
    EXPECT_GT(10.0 * std::log10(in / out), 10.0);
}

TEST(NoiseReductionProfileTest, ProfileRoundTripsThroughItsFile) {
    TempDir dir;
    const std::string path = (dir.path() / "noise.profile").string();
    std::vector<float> values(kN);
    // All values differ, so a swapped or shifted entry would show after loading.
    for (int i = 0; i < kN; ++i)
        values[i] = -3.0f + 0.001f * i;
    {
        // This stage is gone before the loading one is made, so the values compared further down
        // can only come from the file.
        CNoiseReduction stage;
        stage.SetNoiseThreshold(values);
        EXPECT_TRUE(stage.SaveNoiseProfile(path));
        EXPECT_FALSE(stage.SaveNoiseProfile((dir.path() / "missing" / "noise.profile").string()));
    }
    const std::string bytes = readFile(path);
    // The file is the bare float array as it lies in memory, with no header, so its size alone
    // tells a whole profile.
    ASSERT_EQ(bytes.size(), kN * sizeof(float));
    EXPECT_EQ(std::memcmp(bytes.data(), values.data(), bytes.size()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
    // One entry means that only the profile itself is in the directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left behind";

    CNoiseReduction stage;
    EXPECT_FALSE(stage.LoadNoiseProfile((dir.path() / "absent.profile").string()));
    EXPECT_FALSE(stage.IsProfileReady());
    EXPECT_TRUE(stage.LoadNoiseProfile(path));
    EXPECT_TRUE(stage.IsProfileReady());
    std::vector<float> loaded(kN);
    stage.GetNoiseThreshold(loaded);
    EXPECT_EQ(loaded, values);

    // Clearing sets the whole threshold back to zero, also when it came from a file.
    stage.ClearNoiseStatistics();
    stage.GetNoiseThreshold(loaded);
    EXPECT_EQ(loaded, std::vector<float>(kN, 0.0f));
}

void writeBytes(const std::filesystem::path &path, const void *data, size_t size) {
    // The stream is a temporary, so the file is written out and closed by the end of this
    // statement, before a test loads it.
    std::ofstream(path, std::ios::binary)
        .write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
}

// Only a whole profile of finite values is taken; anything else leaves the
// profile in use as it was.
TEST(NoiseReductionProfileTest, OnlyAWholeFiniteProfileLoads) {
    TempDir dir;
    std::vector<float> good(kN, -2.5f);
    const auto goodPath = dir.path() / "good.profile";
    writeBytes(goodPath, good.data(), kChunkBytes);

    std::vector<float> nans(kN, std::numeric_limits<float>::quiet_NaN());
    std::vector<float> oneInfinite = good;
    // A single bad value among otherwise good ones has to be enough for a refusal.
    oneInfinite[17] = std::numeric_limits<float>::infinity();
    // One float too many: a longer file is refused as well, not cut to the first kN values.
    std::vector<float> longer(kN + 1, -1.0f);
    writeBytes(dir.path() / "empty.profile", nullptr, 0);
    writeBytes(dir.path() / "short.profile", good.data(), 100);
    writeBytes(dir.path() / "nans.profile", nans.data(), kChunkBytes);
    writeBytes(dir.path() / "infinite.profile", oneInfinite.data(), kChunkBytes);
    writeBytes(dir.path() / "longer.profile", longer.data(), longer.size() * sizeof(float));
    std::filesystem::create_directory(dir.path() / "folder.profile");
    const char *refused[] = {"empty.profile",    "short.profile",  "nans.profile",
                             "infinite.profile", "longer.profile", "folder.profile"};
    for (const char *name : refused) {
        // Each file is tried on two stages: one without a profile, which must stay not ready, and
        // one with a good profile, which must keep it.
        CNoiseReduction fresh;
        EXPECT_FALSE(fresh.LoadNoiseProfile((dir.path() / name).string())) << name;
        EXPECT_FALSE(fresh.IsProfileReady()) << name;

        CNoiseReduction stage;
        ASSERT_TRUE(stage.LoadNoiseProfile(goodPath.string()));
        EXPECT_FALSE(stage.LoadNoiseProfile((dir.path() / name).string())) << name;
        EXPECT_TRUE(stage.IsProfileReady()) << name;
        std::vector<float> kept(kN);
        stage.GetNoiseThreshold(kept);
        EXPECT_EQ(kept, good) << name << ": the old profile is kept";
    }
}

// A save that cannot be completed reports it and leaves the old file whole.
TEST(NoiseReductionProfileTest, ASaveOntoAFullDiskIsReportedAndKeepsTheOldFile) {
    testing_support::SmallFilesystem disk(5 * 1024 * 1024);
    SKIP_UNLESS_AVAILABLE(disk);
    const auto path = disk.path() / "noise.profile";
    CNoiseReduction stage;
    stage.SetNoiseThreshold(std::vector<float>(kN, -1.0f));
    ASSERT_TRUE(stage.SaveNoiseProfile(path.string()));
    const std::string old = readFile(path);

    ASSERT_TRUE(disk.fillLeaving(kChunkBytes / 2)); // room for half a profile
    stage.SetNoiseThreshold(std::vector<float>(kN, -7.0f));
    EXPECT_FALSE(stage.SaveNoiseProfile(path.string()));
    // Compared inside EXPECT_TRUE, so that a failure does not print two binary files.
    EXPECT_TRUE(readFile(path) == old) << "the old profile is whole";
    // The filler has to go before the entries are counted, so that the profile is the one file
    // expected.
    disk.freeFiller();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk.path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left behind";
}

TEST(NoiseReductionGateTest, GainsOpenTowardOneAndCloseByHalves) {
    const float threshold[4] = {0.0f, 0.0f, 5.0f, 0.0f};
    // The third bin has a positive power but lies below its own threshold of 5, so it closes. The
    // NaN entry opens: a gate closes only if its power compares as below the threshold, which is
    // false for NaN.
    const float logPower[4] = {1.0f, -1.0f, 4.0f, std::numeric_limits<float>::quiet_NaN()};
    float gain[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    // Each step halves the gain and adds 0.5 if the gate is open: 0, 0.5, 0.75, 0.875 when opening
    // and 1, 0.5, 0.25, 0.125 when closing. These values are exact in binary, so they can be
    // compared with EXPECT_EQ.
    const float expected[3][4] = {
        {0.5f, 0.5f, 0.5f, 0.5f}, {0.75f, 0.25f, 0.25f, 0.75f}, {0.875f, 0.125f, 0.125f, 0.875f}};
    for (const auto &step : expected) {
        UpdateGateGains(gain, logPower, threshold, 0.0f, 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(gain[i], step[i]) << i;
    }
    // The level moves the threshold: at equality the gate is open.
    float one = 0.0f;
    const float zero = 0.0f, lp = 2.0f;
    UpdateGateGains(&one, &lp, &zero, 2.0f, 1);
    EXPECT_EQ(one, 0.5f);
}

TEST(NoiseReductionGateTest, IsolatedPeaksAreClosed) {
    struct Case {
        const char *name;
        std::vector<float> gains; // bins 0 to 8 of a 16-point window
        std::vector<float> expected;
    };
    // A peak is closed only if its gain is low enough and its neighbours are shut: 0.52 and 0.53
    // go, 0.6 stays, and a neighbour at 0.1 saves 0.52. Closing sets the gain to 0 at once, not by
    // halves.
    const Case cases[] = {
        {"isolated 0.52", {0, 0, 0, 0, 0.52f, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"0.6 stays", {0, 0, 0, 0, 0.6f, 0, 0, 0, 0}, {0, 0, 0, 0, 0.6f, 0, 0, 0, 0}},
        {"open neighbour", {0, 0, 0, 0.1f, 0.52f, 0, 0, 0, 0}, {0, 0, 0, 0.1f, 0.52f, 0, 0, 0, 0}},
        {"first two bins are not looked at",
         {0.52f, 0.52f, 0, 0, 0, 0, 0, 0, 0},
         {0.52f, 0.52f, 0, 0, 0, 0, 0, 0, 0}},
        {"rising order sees changed values",
         {0, 0, 0, 0, 0.5f, 0.05f, 0.5f, 0, 0},
         {0, 0, 0, 0, 0.5f, 0.05f, 0.5f, 0, 0}},
        {"upper edge", {0, 0, 0, 0, 0, 0, 0.53f, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        std::vector<float> gains = c.gains;
        // The gains are changed in place. The second argument is the window size and not the
        // number of gains: 16 points give bins 0 to 8.
        RemoveIsolatedPeaks(gains.data(), 16);
        EXPECT_EQ(gains, c.expected) << c.name;
    }
    std::vector<float> small = {0, 0, 0.52f, 0, 0};
    RemoveIsolatedPeaks(small.data(), 4);
    // A 4-point window ends at bin 2, and that bin keeps its gain although both neighbours are 0.
    EXPECT_EQ(small[2], 0.52f);
}

TEST(NoiseReductionTest, WindowSizeFollowsPowersOfTwoOnly) {
    for (int ignored : {0, 2, 3, 1000, -4096}) {
        CNoiseReduction stage;
        stage.SetWindowSize(ignored);
        // One float short of a default chunk, so the get has to fail as long as the default window
        // is in force.
        std::vector<uint8_t> bytes(kChunkBytes - 4);
        TestBufferList list(bytes.data(), static_cast<uint32_t>(bytes.size()));
        stage.PutAudioBufferList(list.list());
        EXPECT_FALSE(stage.GetAudioBufferList(list.list())) << ignored;
    }
    CNoiseReduction stage;
    stage.SetWindowSize(1024); // chunks of 4,096 bytes
    std::vector<uint8_t> bytes(4096, 1);
    TestBufferList list(bytes.data(), 4096);
    stage.PutAudioBufferList(list.list());
    EXPECT_TRUE(stage.GetAudioBufferList(list.list()));
}

TEST(NoiseReductionTest, SwitchesAndLevelChangeWhileAudioFlows) {
    CNoiseReduction stage;
    std::atomic<bool> done{false};
    std::atomic<size_t> got{0};
    std::thread audio([&] {
        // One buffer serves all rounds; a successful get writes the stage's output into it, which
        // is then put in again.
        std::vector<float> buffer = whiteNoise(800, 0.1, 9);
        for (int i = 0; i < 300; ++i) {
            TestBufferList list(buffer.data(), 3200);
            stage.PutAudioBufferList(list.list());
            // The result counts as 0 or 1, so this adds up the successful gets.
            got += stage.GetAudioBufferList(list.list());
        }
        done = true;
    });
    // Runs until the audio thread is through, so the switches and levels from -10 to 10 change
    // during its puts and gets.
    for (int i = 0; !done; ++i) {
        if (i % 2)
            stage.StartReduction();
        else
            stage.StopReduction();
        stage.SetReductionLevel(static_cast<float>(i % 21 - 10));
        std::this_thread::yield();
    }
    audio.join();
    // The first gets fail until a chunk has filled, so not all 300 can succeed; the limit leaves
    // room for that.
    EXPECT_GT(got.load(), 250u);
    // A value equals itself unless it is NaN, so this holds for any level the loop ended on.
    EXPECT_EQ(stage.GetReductionLevel() == stage.GetReductionLevel(), true);
}

TEST(NoiseReductionTest, OneProcessWideInstance) {
    // Both calls have to give the same address, so that all users share one set of switches,
    // profile and held audio.
    EXPECT_EQ(&sharedNoiseReduction(), &sharedNoiseReduction());
}

} // namespace
