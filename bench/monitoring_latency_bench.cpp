// Monitoring latency over ten minutes: the TQ500's 400-frame blocks at
// 48 kHz, each up to 2 ms late, pushed into Tavrel's monitoring pipe; a
// virtual output at 44.1 kHz asking for 441 frames at a time that starts a
// second late and whose clock runs 1.2 % slow (or fast). The run keeps its
// own timeline, so ten minutes take seconds. Printed per minute: the mean
// and the highest latency (captured sound not played yet) and the ratio
// correction in force; counters: the highest latency after the first three
// seconds, frames of captured sound skipped and of silence served.

#include "Tavrel/AV/RKAudioPipe.h"
#include "tests/support/monitoring_run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

void BM_MonitoringLatencyTenMinutes(benchmark::State &state) {
    const double drift = static_cast<double>(state.range(0)) / 1000.0;
    testing_support::MonitoringRun run;
    double correction = 0.0;
    for (auto _ : state) {
        RKAudioPipe pipe(floatInterleavedDescription(48000, 2),
                         floatInterleavedDescription(44100, 2));
        testing_support::MonitoringRunSettings settings;
        settings.outputDrift = drift;
        settings.outputStartDelay = 1.0;
        settings.inputJitter = 0.002;
        settings.seconds = 600.0;
        run = testing_support::runMonitoring(pipe, settings);
        correction = pipe.statistics().ratioCorrection;
    }
    std::printf("output clock %+.1f %%: minute, mean and highest latency (ms)\n", drift * 100);
    double worst = 0.0;
    for (int minute = 0; minute < 10; ++minute) {
        double sum = 0.0, highest = 0.0;
        int count = 0;
        for (const auto &sample : run.samples) {
            if (sample.seconds < minute * 60.0 || sample.seconds >= (minute + 1) * 60.0 ||
                sample.seconds < 3.0)
                continue;
            sum += sample.latency;
            highest = std::max(highest, sample.latency);
            ++count;
        }
        worst = std::max(worst, highest);
        std::printf("  %2d  %6.1f  %6.1f\n", minute + 1, count ? 1000.0 * sum / count : 0.0,
                    1000.0 * highest);
    }
    std::printf("  ratio correction at the end %+.3f %%\n", correction * 100);
    state.counters["worst_ms"] = worst * 1000.0;
    state.counters["skipped"] = static_cast<double>(run.jumps);
    state.counters["silent"] = static_cast<double>(run.silentFrames);
}
BENCHMARK(BM_MonitoringLatencyTenMinutes)
    ->Arg(-12)
    ->Arg(12)
    ->ArgName("drift_permille")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
