// Runs every registered benchmark, then prints each benchmark's ratio to its
// reference (see ratio.h). Runs with nothing registered end successfully.
#include "bench/ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace bench {

std::vector<RatioPair> &ratioPairs() {
    static std::vector<RatioPair> pairs;
    return pairs;
}

namespace {

// Console output as usual, and every run's CPU time kept by name.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                cpuTimes[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> cpuTimes;
};

} // namespace
} // namespace bench

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::RecordingReporter reporter;
    const size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (ran == 0) {
        std::printf("no benchmarks to run\n");
        return 0;
    }
    std::printf("\n%-48s %-40s %10s\n", "benchmark", "reference", "ratio");
    for (const bench::RatioPair &pair : bench::ratioPairs()) {
        auto measured = reporter.cpuTimes.find(pair.benchmark);
        auto reference = reporter.cpuTimes.find(pair.reference);
        if (measured == reporter.cpuTimes.end() || reference == reporter.cpuTimes.end() ||
            reference->second <= 0.0)
            continue;
        std::printf("%-48s %-40s %10.3f\n", pair.benchmark.c_str(), pair.reference.c_str(),
                    measured->second / reference->second);
    }
    return 0;
}
