/*
 * Checks a Fourier transform on doubles in three ways: random data against a directly evaluated
 * transform, an impulse whose result is known exactly, and arguments that must be refused without
 * a write. A last test runs the index helpers through tables of worked values.
 */
#include "Sondel/Sondel/AudioPreview/DoubleFft.h"

#include "tests/support/naive_dft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using testing_support::maxDeviation;
using testing_support::naiveDft;
using testing_support::randomSamples;

TEST(DoubleFftTest, AgreesWithTheDefinitionForEveryPowerOfTwoUpTo4096) {
    std::mt19937 rng(14);
    // One generator feeds every round, so the data differ between rounds but repeat from run to
    // run.
    for (unsigned n = 2; n <= 4096; n *= 2) {
        for (bool inverse : {false, true}) {
            for (bool complexInput : {false, true}) {
                const std::vector<double> re = randomSamples<double>(n, rng);
                const std::vector<double> im =
                    complexInput ? randomSamples<double>(n, rng) : std::vector<double>{};
                std::vector<double> outRe(n), outIm(n);
                // Real input is a null imaginary pointer here, but an empty vector for the
                // reference.
                DoubleFft(n, inverse, re.data(), complexInput ? im.data() : nullptr, outRe.data(),
                          outIm.data());
                const auto expected = naiveDft(re, im, inverse);
                // The allowed error grows with the length: 2e-9 for n = 2, about 4.1e-6 for n =
                // 4096.
                EXPECT_LT(maxDeviation(expected, outRe.data(), outIm.data()), 1e-9 * n)
                    << "n " << n << " inverse " << inverse << " complex " << complexInput;
            }
        }
    }
}

TEST(DoubleFftTest, ImpulseGivesOnesForwardAndOneOverNInverse) {
    const unsigned n = 16;
    std::vector<double> impulse(n, 0.0);
    impulse[0] = 1.0;
    for (bool inverse : {false, true}) {
        std::vector<double> re(n), im(n);
        DoubleFft(n, inverse, impulse.data(), nullptr, re.data(), im.data());
        for (unsigned k = 0; k < n; ++k) {
            // An impulse at index 0 contributes equally to each bin, so only the scale differs: 1
            // forward, 1/16 = 0.0625 inverse.
            EXPECT_DOUBLE_EQ(re[k], inverse ? 1.0 / n : 1.0) << k;
            EXPECT_DOUBLE_EQ(im[k], 0.0) << k;
        }
    }
}

TEST(DoubleFftTest, InvalidCountsAndMissingArraysLeaveTheOutputsUntouched) {
    std::vector<double> in(8, 1.0), re(8, 7.0), im(8, 7.0);
    // The count must be refused before memory is touched: 1000 would run far past these
    // eight-element arrays.
    for (unsigned n : {0u, 1u, 3u, 6u, 1000u}) {
        DoubleFft(n, false, in.data(), nullptr, re.data(), im.data());
        EXPECT_EQ(re, std::vector<double>(8, 7.0)) << n;
        EXPECT_EQ(im, std::vector<double>(8, 7.0)) << n;
    }
    DoubleFft(8, false, nullptr, nullptr, re.data(), im.data());
    DoubleFft(8, false, in.data(), nullptr, re.data(), nullptr);
    DoubleFft(8, false, in.data(), nullptr, nullptr, im.data());
    EXPECT_EQ(re, std::vector<double>(8, 7.0));
    EXPECT_EQ(im, std::vector<double>(8, 7.0));
}

TEST(DoubleFftTest, IndexHelpers) {
    struct PowerCase {
        unsigned n;
        bool power;
        unsigned bits;
    };
    // For a nonzero n the bit count is the position of the lowest set bit, so 6 (binary 110) gives
    // 1; 0 gives 0.
    const PowerCase powers[] = {{0, false, 0},    {1, false, 0},    {2, true, 1},
                                {3, false, 0},    {4, true, 2},     {6, false, 1},
                                {2048, true, 11}, {4096, true, 12}, {1u << 31, true, 31}};
    for (const PowerCase &c : powers) {
        EXPECT_EQ(IsPowerOfTwo(c.n), c.power) << c.n;
        EXPECT_EQ(NumberOfBitsNeeded(c.n), c.bits) << c.n;
    }

    EXPECT_EQ(ReverseBits(0b0001, 4), 0b1000u);
    EXPECT_EQ(ReverseBits(0b0110, 4), 0b0110u);
    EXPECT_EQ(ReverseBits(0b1011, 4), 0b1101u);
    EXPECT_EQ(ReverseBits(1, 11), 1024u);
    EXPECT_EQ(ReverseBits(0b111, 2), 0b11u); // only the low bits count

    struct FrequencyCase {
        unsigned index;
        double hertz;
    };
    // The bin step is 48000 / 2048 = 23.4375 Hz. Bin 1024 stays positive; above it the index
    // wraps, so 1025 gives (1025 - 2048) * 23.4375 = -23976.5625. Indexes from 2048 up give 0.
    const FrequencyCase frequencies[] = {
        {0, 0.0},         {1, 23.4375}, {1024, 24000.0}, {1025, -23976.5625},
        {2047, -23.4375}, {2048, 0.0},  {5000, 0.0}};
    for (const FrequencyCase &c : frequencies)
        EXPECT_DOUBLE_EQ(BinFrequency(48000.0, 2048, c.index), c.hertz) << c.index;
}

} // namespace
