#pragma once

// The IF demodulator's band-pass filter coefficients: 131 rows, one per
// centre frequency 3.0, 3.1, ... 16.0 MHz, each of 19 words for registers
// 0x348, 0x34C, ... 0x390. A word holds two signed 16-bit coefficients,
// the high half first.
//
// Every row is one fixed low-pass prototype moved to the row frequency:
// coefficient n (0 to 36) is p[n] x cos(2 pi F (n - 36) / 50 MHz) taken to
// the nearest integer, and coefficient 37 is 0. The table is built from
// that rule on first use.

#include <array>
#include <cstdint>

inline constexpr int kBandPassRowCount = 131;
inline constexpr int kBandPassWordCount = 19;
inline constexpr unsigned short kBandPassFirstRegister = 0x348;
inline constexpr long long kBandPassLowestHz = 3000000;
inline constexpr long long kBandPassHighestHz = 16000000;
inline constexpr long long kBandPassStepHz = 100000;

using BandPassRow = std::array<uint32_t, kBandPassWordCount>;

// The row of a centre frequency in Hz, or nullptr when the frequency is not
// one of the 131 (outside 3.0-16.0 MHz or off the 100 kHz grid). Any
// thread.
const BandPassRow *bandPassRow(long long centreHz);
