// The monitoring pipe's cost per capture block: one push of the device's
// 400 frames at 48 kHz and one pull of the same time at 44.1 kHz (with the
// conversion it triggers), against copying the same bytes.

#include "Tavrel/AV/RKAudioPipe.h"
#include "bench/ratio.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr size_t kInputFrames = 400;
constexpr size_t kOutputFrames = 367; // 400 x 44,100 / 48,000, rounded down

void BM_MonitoringPipeBlock(benchmark::State &state) {
    RKAudioPipe pipe(floatInterleavedDescription(48000, 2), floatInterleavedDescription(44100, 2));
    std::vector<float> input(kInputFrames * 2, 0.25f);
    std::vector<float> output(kOutputFrames * 2);
    AudioBufferList in;
    in.mNumberBuffers = 1;
    in.mBuffers[0] = {2, static_cast<uint32_t>(input.size() * 4), input.data()};
    AudioBufferList out;
    out.mNumberBuffers = 1;
    out.mBuffers[0] = {2, static_cast<uint32_t>(output.size() * 4), output.data()};
    for (auto _ : state) {
        pipe.receiveInputBufferList(&in);
        pipe.requestOutputBufferList(&out);
        benchmark::DoNotOptimize(output.data());
    }
}
BENCHMARK(BM_MonitoringPipeBlock);

void BM_MonitoringPipeCopyReference(benchmark::State &state) {
    std::vector<float> input(kInputFrames * 2, 0.25f);
    std::vector<float> fifo(kInputFrames * 2);
    std::vector<float> output(kOutputFrames * 2);
    for (auto _ : state) {
        memcpy(fifo.data(), input.data(), input.size() * 4);
        benchmark::DoNotOptimize(fifo.data());
        memcpy(output.data(), fifo.data(), output.size() * 4);
        benchmark::DoNotOptimize(output.data());
    }
}
BENCHMARK(BM_MonitoringPipeCopyReference);

SUITE_BENCH_RATIO("BM_MonitoringPipeBlock", "BM_MonitoringPipeCopyReference");

} // namespace
