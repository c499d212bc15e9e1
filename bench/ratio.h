#pragma once

// Pairs a benchmark with the reference it is compared against. After the run
// the benchmark program prints, for every pair, the benchmark's time per
// iteration divided by the reference's (both measured in the same run).
//
//   SUITE_BENCH_RATIO("BM_ParseVideo/614400", "BM_MemcpyReference/614400");

#include <string>
#include <utility>
#include <vector>

namespace bench {

struct RatioPair {
    std::string benchmark;
    std::string reference;
};

std::vector<RatioPair> &ratioPairs();

inline bool registerRatio(std::string benchmark, std::string reference) {
    ratioPairs().push_back({std::move(benchmark), std::move(reference)});
    return true;
}

} // namespace bench

#define SUITE_BENCH_CONCAT_INNER(a, b) a##b
#define SUITE_BENCH_CONCAT(a, b) SUITE_BENCH_CONCAT_INNER(a, b)
#define SUITE_BENCH_RATIO(benchmark, reference)                                                    \
    static const bool SUITE_BENCH_CONCAT(suite_bench_ratio_, __LINE__) =                           \
        ::bench::registerRatio(benchmark, reference)
