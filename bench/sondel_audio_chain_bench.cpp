// The recorder's two processing stages on an hour of 48 kHz stereo float in
// 512-frame buffers, as the input delivers it. The counter "x_realtime" is
// the hour's length divided by the CPU time spent: multiples of real time on
// one core.

#include "Sondel/NoiseReduction.h"
#include "Sondel/Sondel/AudioPreview/AudioAnalyzer.h"
#include "tests/support/audio_buffers.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kChannels = 2;
constexpr int kBufferFrames = 512;
constexpr double kAudioSeconds = 3600.0;
// 3600 s at 48,000 frames a second is 172,800,000 frames, exactly 337,500 buffers of 512. With a
// buffer size that does not divide the hour, the integer division would drop the rest while the
// counter still credited 3600 s.
constexpr size_t kBuffersPerHour = static_cast<size_t>(kAudioSeconds * kRate) / kBufferFrames;
// Ten seconds of programme (a tone over quiet noise), played round and round.
constexpr size_t kSourceFrames = 10 * 48000;

// Built on the first call and shared from then on. The seed is fixed, so runs of one build process
// the same samples; both channels carry the same tone but draw their own noise.
const std::vector<float> &source() {
    static const std::vector<float> samples = [] {
        std::mt19937 rng(2024);
        std::normal_distribution<float> noise(0.0f, 0.003f);
        std::vector<float> s(kSourceFrames * kChannels);
        for (size_t f = 0; f < kSourceFrames; ++f) {
            const double tone = 0.4 * std::sin(2.0 * std::numbers::pi * 440.0 * f / kRate);
            for (int c = 0; c < kChannels; ++c)
                s[f * kChannels + c] = static_cast<float>(tone) + noise(rng);
        }
        return s;
    }();
    return samples;
}

// Copies buffer `index` of the endless source into `buffer`.
void nextBuffer(size_t index, std::vector<float> &buffer) {
    const std::vector<float> &s = source();
    // 480,000 / 512 is 937.5, so 937 whole buffers are played and the last 256 source frames are
    // never reached. Buffer 937 starts again at frame 0, which keeps the copy inside the source.
    const size_t buffersInSource = kSourceFrames / kBufferFrames;
    const size_t at = (index % buffersInSource) * kBufferFrames * kChannels;
    std::memcpy(buffer.data(), s.data() + at, buffer.size() * sizeof(float));
}

void setRealTimeCounter(benchmark::State &state) {
    state.counters["x_realtime"] = benchmark::Counter(
        kAudioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The list points at the vector's own samples, so it must not outlive the vector or a resize of
// it. Both channels are interleaved in one buffer: 512 frames of 2 floats make 4,096 bytes.
AudioBufferList listOver(std::vector<float> &buffer) {
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {kChannels, static_cast<uint32_t>(buffer.size() * sizeof(float)),
                        buffer.data()};
    return list;
}

// The source is built before the loop, so generating it is not timed. Setting up the analyzer and
// copying in each buffer are.
void BM_AudioAnalyzerHour(benchmark::State &state) {
    (void)source();
    std::vector<float> buffer(kBufferFrames * kChannels);
    for (auto _ : state) {
        AudioAnalyzer analyzer;
        analyzer.SetAnalysisFormat(2000, testing_support::floatStreamFormat(kChannels, kRate));
        analyzer.SetInputGain(true, 1.0f);
        AudioLevelFrame frame;
        for (size_t b = 0; b < kBuffersPerHour; ++b) {
            nextBuffer(b, buffer);
            AudioBufferList list = listOver(buffer);
            analyzer.DoAnalyze(list, nullptr);
            // 14 buffers of 512 frames last 7,168 / 48,000 s, about 0.149 s.
            if (b % 14 == 0) // the meters' 0.15 s tick
                analyzer.GetLevelFrame(frame);
        }
        benchmark::DoNotOptimize(frame);
    }
    setRealTimeCounter(state);
}
BENCHMARK(BM_AudioAnalyzerHour)->Unit(benchmark::kSecond)->Iterations(1);

// The same list is handed in and then offered for the output, so whatever the stage leaves in the
// buffer is overwritten by the next nextBuffer call. The sum of the results is kept alive so that
// the calls cannot be optimised away.
void BM_NoiseReductionHour(benchmark::State &state) {
    (void)source();
    std::vector<float> buffer(kBufferFrames * kChannels);
    for (auto _ : state) {
        CNoiseReduction stage;
        stage.SetReductionLevel(0.0f);
        stage.StartReduction();
        size_t passed = 0;
        for (size_t b = 0; b < kBuffersPerHour; ++b) {
            nextBuffer(b, buffer);
            AudioBufferList list = listOver(buffer);
            stage.PutAudioBufferList(list);
            passed += stage.GetAudioBufferList(list);
        }
        benchmark::DoNotOptimize(passed);
    }
    setRealTimeCounter(state);
}
// One iteration already covers an hour of audio, so the library is kept from repeating it.
BENCHMARK(BM_NoiseReductionHour)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
