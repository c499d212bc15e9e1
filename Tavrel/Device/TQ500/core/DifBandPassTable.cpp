/*
 * Computes rows of band-pass coefficients by shifting one symmetric low-pass prototype to each
 * centre frequency of a fixed grid. bandPassRow checks the frequency, builds the whole table on
 * the first valid request and returns a pointer into it.
 */
#include "Tavrel/Device/TQ500/core/DifBandPassTable.h"

#include <cmath>
#include <numbers>

namespace {

constexpr int kPrototypeLength = 37;
// The prototype's taps up to its centre tap (36); the filter is symmetric.
constexpr double kPrototype[kPrototypeLength] = {
    0.649,    3.026,    8.551,    18.325,   33.775,   56.194,   86.925,   127.306,
    178.514,  241.702,  317.859,  407.997,  512.143,  631.271,  765.308,  914.053,
    1077.067, 1253.500, 1442.294, 1641.895, 1850.655, 2066.460, 2287.034, 2509.865,
    2732.167, 2951.186, 3163.980, 3367.547, 3558.971, 3735.523, 3894.514, 4033.480,
    4150.355, 4243.216, 4310.625, 4351.512, 4365.000};
constexpr double kSampleRateHz = 50e6;

uint32_t coefficient(long long centreHz, int n) {
    // The tap after the centre one is 0; it fills the low half of the word whose high half holds
    // tap 36.
    if (n >= kPrototypeLength)
        return 0;
    // The cosine is 1 at tap 36, so 4365 stays. At 5 MHz tap 31 is turned by half a period:
    // 4033.48 becomes -4033, stored as 0xF03F.
    const double moved =
        kPrototype[n] *
        std::cos(2.0 * std::numbers::pi * static_cast<double>(centreHz) * (n - 36) / kSampleRateHz);
    // 16-bit two's complement.
    return static_cast<uint32_t>(std::lround(moved)) & 0xFFFF;
}

BandPassRow makeRow(long long centreHz) {
    BandPassRow row{};
    // The even tap goes into the high half. The 16-bit mask in coefficient keeps the sign bits of
    // a negative odd tap out of it.
    for (int k = 0; k < kBandPassWordCount; ++k)
        row[k] = coefficient(centreHz, 2 * k) << 16 | coefficient(centreHz, 2 * k + 1);
    return row;
}

using BandPassTable = std::array<BandPassRow, kBandPassRowCount>;

BandPassTable makeTable() {
    BandPassTable table{};
    for (int i = 0; i < kBandPassRowCount; ++i)
        table[i] = makeRow(kBandPassLowestHz + i * kBandPassStepHz);
    return table;
}

} // namespace

const BandPassRow *bandPassRow(long long centreHz) {
    // Frequencies are not rounded to the grid: one between two steps gives null, as does one
    // outside the range.
    if (centreHz < kBandPassLowestHz || centreHz > kBandPassHighestHz ||
        (centreHz - kBandPassLowestHz) % kBandPassStepHz != 0)
        return nullptr;
    // A local static is initialized once even with several threads calling, and the returned
    // pointer stays valid until the program ends.
    static const BandPassTable table = makeTable();
    return &table[(centreHz - kBandPassLowestHz) / kBandPassStepHz];
}
