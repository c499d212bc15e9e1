#pragma once

// The discrete Fourier transform by its definition, the reference that the
// FFTs are checked against.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace testing_support {

// n values drawn evenly from [-1, 1).
template <typename Sample> std::vector<Sample> randomSamples(size_t n, std::mt19937 &rng) {
    std::uniform_real_distribution<Sample> value(-1, 1);
    std::vector<Sample> values(n);
    for (Sample &v : values)
        v = value(rng);
    return values;
}

struct Spectrum {
    std::vector<double> re, im;
};

// X[k] = sum x[m] e^(-+2 pi i k m / n); the inverse (positive exponent) is
// divided by n. im may be empty (all zero).
inline Spectrum naiveDft(const std::vector<double> &re, const std::vector<double> &im,
                         bool inverse) {
    const size_t n = re.size();
    std::vector<double> cosines(n), sines(n);
    const double sign = inverse ? 1.0 : -1.0;
    for (size_t i = 0; i < n; ++i) {
        cosines[i] = std::cos(2.0 * std::numbers::pi * i / n);
        sines[i] = sign * std::sin(2.0 * std::numbers::pi * i / n);
    }
    const std::vector<double> imag = im.empty() ? std::vector<double>(n, 0.0) : im;
    const double *xr = re.data(), *xi = imag.data(), *c = cosines.data(), *s = sines.data();
    Spectrum out{std::vector<double>(n), std::vector<double>(n)};
    for (size_t k = 0; k < n; ++k) {
        double sr = 0.0, si = 0.0;
        for (size_t m = 0, phase = 0; m < n; ++m) {
            sr += xr[m] * c[phase] - xi[m] * s[phase];
            si += xr[m] * s[phase] + xi[m] * c[phase];
            phase += k;
            if (phase >= n)
                phase -= n;
        }
        out.re[k] = inverse ? sr / n : sr;
        out.im[k] = inverse ? si / n : si;
    }
    return out;
}

// The largest difference between a transform's outputs and the reference.
template <typename Sample>
double maxDeviation(const Spectrum &reference, const Sample *re, const Sample *im) {
    double worst = 0.0;
    for (size_t k = 0; k < reference.re.size(); ++k) {
        worst = std::max(worst, std::abs(re[k] - reference.re[k]));
        worst = std::max(worst, std::abs(im[k] - reference.im[k]));
    }
    return worst;
}

} // namespace testing_support
