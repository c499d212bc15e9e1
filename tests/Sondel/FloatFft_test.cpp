/*
 * Compares the single-precision transforms with a direct evaluation of the Fourier sum in double
 * precision, and checks the window functions against computed shapes. Random input goes through
 * both routes and the largest or per-bin difference is bounded by a tolerance that mostly grows
 * with the size n. The real transforms share a FloatFftWorkspace, which must be at least as large
 * as the transform and can be reused between calls. Sizes have to be powers of two from 2 upwards;
 * others end the process.
 */
#include "Sondel/FloatFft.h"

#include "tests/support/naive_dft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using testing_support::maxDeviation;
using testing_support::naiveDft;
using testing_support::randomSamples;

// naiveDft works on doubles, so the reference adds little rounding error of its own.
std::vector<double> widened(const std::vector<float> &values) {
    return std::vector<double>(values.begin(), values.end());
}

TEST(FloatFftTest, AgreesWithTheDefinitionForEveryPowerOfTwoUpTo4096) {
    std::mt19937 rng(105);
    for (int n = 2; n <= 4096; n *= 2) {
        for (bool inverse : {false, true}) {
            for (bool complexInput : {false, true}) {
                const std::vector<float> re = randomSamples<float>(n, rng);
                // Real input is an empty vector for the reference but a null pointer for FloatFft,
                // which then takes the imaginary parts as zero.
                const std::vector<float> im =
                    complexInput ? randomSamples<float>(n, rng) : std::vector<float>{};
                std::vector<float> outRe(n), outIm(n);
                FloatFft(n, inverse, re.data(), complexInput ? im.data() : nullptr, outRe.data(),
                         outIm.data());
                const auto expected = naiveDft(widened(re), widened(im), inverse);
                // Unscaled sums grow with n, and so does the allowed error: 2e-4 for n = 2, about
                // 0.41 for n = 4096.
                EXPECT_LT(maxDeviation(expected, outRe.data(), outIm.data()), 1e-4 * n)
                    << "n " << n << " inverse " << inverse << " complex " << complexInput;
            }
        }
    }
}

TEST(FloatFftTest, RealTransformAndPowerSpectrumAgreeWithTheDefinition) {
    std::mt19937 rng(4105);
    for (int n = 4; n <= 4096; n *= 2) {
        const std::vector<float> x = randomSamples<float>(n, rng);
        const auto expected = naiveDft(widened(x), {}, false);
        FloatFftWorkspace work(n);
        // The power spectrum has n/2 + 1 bins, one more than the packed arrays. Starting at -1
        // exposes a bin that was not written, since its square root is NaN and fails the
        // comparison.
        std::vector<float> re(n / 2), im(n / 2), power(n / 2 + 1, -1.0f);
        FloatRealFft(n, x.data(), re.data(), im.data(), work);
        FloatPowerSpectrum(n, x.data(), power.data(), work);

        const double tolerance = 1e-4 * n;
        EXPECT_NEAR(re[0], expected.re[0], tolerance) << n << " DC";
        // For real input the DC and Nyquist bins have no imaginary part, so im[0] is free to carry
        // the real Nyquist value. This lets n/2 + 1 bins fit into two arrays of n/2.
        EXPECT_NEAR(im[0], expected.re[n / 2], tolerance) << n << " Nyquist";
        for (int k = 1; k < n / 2; ++k) {
            EXPECT_NEAR(re[k], expected.re[k], tolerance) << n << " bin " << k;
            EXPECT_NEAR(im[k], expected.im[k], tolerance) << n << " bin " << k;
        }
        // Square roots turn power back into magnitude, so the same tolerance applies as for the
        // bins above.
        for (int k = 0; k <= n / 2; ++k)
            EXPECT_NEAR(std::sqrt(power[k]), std::hypot(expected.re[k], expected.im[k]), tolerance)
                << n << " power bin " << k;

        // Back from the exact bins, in the same layout.
        std::vector<float> exactRe(n / 2), exactIm(n / 2), back(n);
        for (int k = 0; k < n / 2; ++k) {
            exactRe[k] = static_cast<float>(expected.re[k]);
            exactIm[k] = static_cast<float>(expected.im[k]);
        }
        // Has to follow the loop, which put the imaginary part of DC into this slot.
        exactIm[0] = static_cast<float>(expected.re[n / 2]);
        FloatInverseRealFft(n, exactRe.data(), exactIm.data(), back.data(), work);
        // The samples come back at their original size without a division by n here, so the
        // inverse does the scaling itself.
        for (int m = 0; m < n; ++m)
            EXPECT_NEAR(back[m], x[m], 1e-4 * n) << n << " sample " << m;
    }
    // A workspace serves smaller transforms too.
    FloatFftWorkspace large(4096);
    const std::vector<float> x = randomSamples<float>(64, rng);
    const auto expected = naiveDft(widened(x), {}, false);
    std::vector<float> power(33);
    FloatPowerSpectrum(64, x.data(), power.data(), large);
    for (int k = 0; k <= 32; ++k)
        EXPECT_NEAR(std::sqrt(power[k]), std::hypot(expected.re[k], expected.im[k]), 1e-3) << k;
}

TEST(FloatFftTest, SizesBeyondTheTablesTransformToo) {
    const int n = 1 << 17;
    std::vector<float> x(n), re(n), im(n), back(n), backIm(n);
    for (int m = 0; m < n; ++m)
        x[m] = static_cast<float>(std::cos(2.0 * M_PI * 5.0 * m / n));
    FloatFft(n, false, x.data(), nullptr, re.data(), im.data());
    // A cosine of five cycles splits evenly between bins 5 and n - 5. Each gets n/2 = 65536, with
    // about 131 allowed as error, while the neighbouring bin 6 stays near zero.
    EXPECT_NEAR(re[5], n / 2.0, 1e-3 * n);
    EXPECT_NEAR(re[n - 5], n / 2.0, 1e-3 * n);
    EXPECT_NEAR(re[6], 0.0, 1e-3 * n);
    FloatFft(n, true, re.data(), im.data(), back.data(), backIm.data());
    double worst = 0.0;
    for (int m = 0; m < n; ++m)
        worst = std::max(worst, static_cast<double>(std::abs(back[m] - x[m])));
    EXPECT_LT(worst, 1e-4);
}

TEST(FloatFftDeathTest, ANonPowerOfTwoEndsTheProcessWithItsMessage) {
    // This style runs the death test in a freshly started process, which avoids forking in the
    // middle of a program that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<float> in(1000), re(1000), im(1000);
    EXPECT_EXIT(FloatFft(1000, false, in.data(), nullptr, re.data(), im.data()),
                testing::ExitedWithCode(1), "^1000 is not a power of two\n$");
    // 1 is mathematically a power of two but is refused with the same message, as the smallest
    // transform has two points.
    EXPECT_EXIT(FloatFft(1, false, in.data(), nullptr, re.data(), im.data()),
                testing::ExitedWithCode(1), "^1 is not a power of two\n$");
}

TEST(FloatFftTest, WindowFunctions) {
    // Types 0 to 3 are real windows. Numbers outside that range, such as 4 and -1, fall back to
    // the rectangular one.
    EXPECT_EQ(WindowTypeCount(), 4);
    struct NameCase {
        int type;
        const char *name;
    };
    for (const NameCase &c :
         {NameCase{0, "Rectangular"}, NameCase{1, "Bartlett"}, NameCase{2, "Hamming"},
          NameCase{3, "Hanning"}, NameCase{4, "Rectangular"}, NameCase{-1, "Rectangular"}})
        EXPECT_STREQ(WindowTypeName(c.type), c.name) << c.type;

    const int n = 8;
    struct ShapeCase {
        int type;
        std::vector<float> values;
    };
    // The divisor n - 1 makes the shape symmetric: at i = 7 the cosine is 1 again, so the last
    // sample equals the first. The Bartlett values above the loop differ, peaking at sample 4 and
    // ending at 0.25.
    auto raised = [](double a, double b) {
        std::vector<float> v(n);
        for (int i = 0; i < n; ++i)
            v[i] = static_cast<float>(a - b * std::cos(2.0 * M_PI * i / (n - 1)));
        return v;
    };
    const ShapeCase shapes[] = {
        {0, std::vector<float>(n, 1.0f)}, {1, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.75f, 0.5f, 0.25f}},
        {2, raised(0.54, 0.46)},          {3, raised(0.5, 0.5)},
        {7, std::vector<float>(n, 1.0f)},
    };
    for (const ShapeCase &c : shapes) {
        // ApplyWindow multiplies in place, so an input of ones leaves the window's own values.
        std::vector<float> samples(n, 1.0f);
        ApplyWindow(c.type, n, samples.data());
        for (int i = 0; i < n; ++i)
            EXPECT_FLOAT_EQ(samples[i], c.values[i]) << "type " << c.type << " sample " << i;
    }
    // Pins the helper itself, so that a mistake in it cannot pass as the expected shape: 0.5 - 0.5
    // = 0 and 0.54 - 0.46 = 0.08.
    EXPECT_FLOAT_EQ(raised(0.5, 0.5)[0], 0.0f);
    EXPECT_FLOAT_EQ(raised(0.54, 0.46)[0], 0.08f);
}

} // namespace
