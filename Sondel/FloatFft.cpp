/*
 * Computes Fourier transforms and power spectra of real float samples, and applies window
 * functions to them. A real transform of n points packs even samples as real and odd samples as
 * imaginary parts, runs one complex FloatFft of n / 2 points, and separates the two spectra with
 * the workspace's twiddle tables; the inverse takes these steps backwards. A FloatFftWorkspace is
 * built for a largest size and reused for smaller powers of two. Its scratch arrays are
 * overwritten by each real transform, so two threads must not use one workspace at the same time.
 */
#include "Sondel/FloatFft.h"

#include "Sondel/Sondel/AudioPreview/DoubleFft.h"
#include "Sondel/Sondel/AudioPreview/RadixTwoFft.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace {

// The split step that turns the transform Z of z[m] = x[2m] + i x[2m+1]
// (m < half) into the bins X[k] = E[k] + e^(-i theta k) O[k] of the real
// samples x, theta = pi / half; calls emit(k, re, im) for k = 1 to half - 1.
// cosines and sines hold cos and sin of theta k at index k * stride.
template <typename Emit>
void forwardSplit(int half, const float *zr, const float *zi, const double *cosines,
                  const double *sines, int stride, Emit emit) {
    // Bin 0 is left to the callers, since its mirror would be index half, one past the end. An
    // entry is read again as the mirror of a later k, so emit must not write into zr or zi.
    for (int k = 1; k < half; ++k) {
        const int mirror = half - k;
        const double c = cosines[k * stride], s = sines[k * stride];
        const double er = 0.5 * (zr[k] + zr[mirror]);
        const double ei = 0.5 * (zi[k] - zi[mirror]);
        const double orr = 0.5 * (zi[k] + zi[mirror]);
        const double oi = -0.5 * (zr[k] - zr[mirror]);
        // For the samples 0, 1, 0, 0, half is 2 and Z[1] = i. At k = 1, which is its own mirror, E
        // = 0 and O = 1; with c = 0 and s = 1 the bin is -i.
        emit(k, er + c * orr + s * oi, ei + c * oi - s * orr);
    }
}

// Splits x into the half-size complex input and transforms it.
void transformHalf(int n, const float *in, std::vector<float> &halfReal,
                   std::vector<float> &halfImag, float *realOut, float *imagOut) {
    // FloatFft needs at least 2 points, so n has to be a power of two from 4 up.
    const int half = n / 2;
    for (int m = 0; m < half; ++m) {
        halfReal[m] = in[2 * m];
        halfImag[m] = in[2 * m + 1];
    }
    FloatFft(half, false, halfReal.data(), halfImag.data(), realOut, imagOut);
}

} // namespace

void PrepareFloatFft() {
    radix_two::prepareTables();
}

void FloatFft(int n, bool inverse, const float *realIn, const float *imagIn, float *realOut,
              float *imagOut) {
    // A wrong size ends the whole program. Testing n < 2 first keeps negative values out of the
    // unsigned conversion.
    if (n < 2 || !IsPowerOfTwo(static_cast<unsigned>(n))) {
        std::fprintf(stderr, "%d is not a power of two\n", n);
        std::exit(1);
    }
    const auto count = static_cast<unsigned>(n);
    radix_two::transform(count, NumberOfBitsNeeded(count), inverse, realIn, imagIn, realOut,
                         imagOut);
}

FloatFftWorkspace::FloatFftWorkspace(int points)
    : mPoints(points), mHalfReal(points / 2), mHalfImag(points / 2), mHalfRealOut(points / 2),
      mHalfImagOut(points / 2), mSplitCosines(points / 2), mSplitSines(points / 2) {
    // The tables cover half a turn at the finest spacing: 8 points give 0, 45, 90 and 135 degrees.
    // They are kept in double so that the split adds little rounding error.
    const double theta = 2.0 * std::numbers::pi / points;
    for (int k = 0; k < points / 2; ++k) {
        mSplitCosines[k] = std::cos(theta * k);
        mSplitSines[k] = std::sin(theta * k);
    }
}

int FloatFftWorkspace::splitStride(int n) const {
    assert(n >= 2 && n <= mPoints && "FloatFftWorkspace: too few points");
    // With 1,024 points and n = 256 the stride is 4: entry 4k has the angle 2 pi * 4k / 1,024 = 2
    // pi k / 256, just what the smaller transform needs.
    return mPoints / n;
}

void FloatRealFft(int n, const float *in, float *realOut, float *imagOut, FloatFftWorkspace &work) {
    const int stride = work.splitStride(n);
    float *zr = work.mHalfRealOut.data();
    float *zi = work.mHalfImagOut.data();
    transformHalf(n, in, work.mHalfReal, work.mHalfImag, zr, zi);
    forwardSplit(n / 2, zr, zi, work.mSplitCosines.data(), work.mSplitSines.data(), stride,
                 [&](int k, double re, double im) {
                     realOut[k] = static_cast<float>(re);
                     imagOut[k] = static_cast<float>(im);
                 });
    // Z[0] holds the sum of the even samples and the sum of the odd ones. Their sum is bin 0 and
    // their difference bin n / 2; both are real, so the latter is stored in imagOut[0]. Samples 1,
    // 2, 3, 4 have sums 4 and 6, giving 10 and -2. FloatInverseRealFft expects this layout.
    realOut[0] = static_cast<float>(static_cast<double>(zr[0]) + zi[0]);
    imagOut[0] = static_cast<float>(static_cast<double>(zr[0]) - zi[0]);
}

void FloatInverseRealFft(int n, const float *realIn, const float *imagIn, float *out,
                         FloatFftWorkspace &work) {
    const int stride = work.splitStride(n);
    const int half = n / 2;
    const double *cosines = work.mSplitCosines.data();
    const double *sines = work.mSplitSines.data();
    float *zr = work.mHalfReal.data();
    float *zi = work.mHalfImag.data();
    // Z[k] = E[k] + i O[k] of the even and odd samples, from X[k] and
    // X[half + k] = conj(X[half - k]); O carries the twiddle e^(+i theta k).
    const double dc = realIn[0], nyquist = imagIn[0];
    // Undoes the packing of bin 0: 10 and -2 give back the sums 4 and 6.
    zr[0] = static_cast<float>(0.5 * (dc + nyquist));
    zi[0] = static_cast<float>(0.5 * (dc - nyquist));
    for (int k = 1; k < half; ++k) {
        const int mirror = half - k;
        const double c = cosines[k * stride], s = sines[k * stride];
        const double xr = realIn[k], xi = imagIn[k];
        const double yr = realIn[mirror], yi = -imagIn[mirror]; // X[half + k]
        const double er = 0.5 * (xr + yr), ei = 0.5 * (xi + yi);
        const double dr = 0.5 * (xr - yr), di = 0.5 * (xi - yi);
        const double orr = dr * c - di * s, oi = dr * s + di * c;
        // This is E + iO written out: i times (orr + i oi) is -oi + i orr. The result is the Z
        // that the forward split started from, so the split itself adds no scale factor.
        zr[k] = static_cast<float>(er - oi);
        zi[k] = static_cast<float>(ei + orr);
    }
    float *evens = work.mHalfRealOut.data();
    float *odds = work.mHalfImagOut.data();
    FloatFft(half, true, zr, zi, evens, odds);
    // Output is written only after the spectrum has been read completely, so out may share memory
    // with realIn or imagIn.
    for (int m = 0; m < half; ++m) {
        out[2 * m] = evens[m];
        out[2 * m + 1] = odds[m];
    }
}

// Writes n / 2 + 1 unscaled values, as the Nyquist bin gets its own place here. Samples 1, 2, 3, 4
// give 100, 8 and 4.
void FloatPowerSpectrum(int n, const float *in, float *out, FloatFftWorkspace &work) {
    const int stride = work.splitStride(n);
    const int half = n / 2;
    float *zr = work.mHalfRealOut.data();
    float *zi = work.mHalfImagOut.data();
    transformHalf(n, in, work.mHalfReal, work.mHalfImag, zr, zi);
    forwardSplit(
        half, zr, zi, work.mSplitCosines.data(), work.mSplitSines.data(), stride,
        [out](int k, double re, double im) { out[k] = static_cast<float>(re * re + im * im); });
    const double dc = static_cast<double>(zr[0]) + zi[0];
    const double nyquist = static_cast<double>(zr[0]) - zi[0];
    out[0] = static_cast<float>(dc * dc);
    out[half] = static_cast<float>(nyquist * nyquist);
}

int WindowTypeCount() {
    // Has to agree with the cases of WindowTypeName and ApplyWindow: types 1 to 3, plus 0, which
    // takes their default branch.
    return 4;
}

const char *WindowTypeName(int type) {
    switch (type) {
    case 1:
        return "Bartlett";
    case 2:
        return "Hamming";
    case 3:
        return "Hanning";
    default:
        return "Rectangular";
    }
}

void ApplyWindow(int type, int n, float *samples) {
    // A single sample would make the divisor n - 1 below zero.
    if (n < 2)
        return;
    const double twoPi = 2.0 * std::numbers::pi;
    switch (type) {
    case 1: {
        // Both halves are filled in one pass. For n = 8 the factors are 0, 0.25, 0.5, 0.75, then
        // 1, 0.75, 0.5, 0.25: the peak is at n / 2 and the last factor is not 0.
        const int half = n / 2;
        for (int i = 0; i < half; ++i) {
            const double rise = static_cast<double>(i) / half;
            samples[i] = static_cast<float>(samples[i] * rise);
            samples[half + i] = static_cast<float>(samples[half + i] * (1.0 - rise));
        }
        break;
    }
    case 2:
        // Dividing by n - 1 makes the last sample complete the cosine's turn, so the window is
        // symmetric, with 0.08 at both ends.
        for (int i = 0; i < n; ++i)
            samples[i] =
                static_cast<float>(samples[i] * (0.54 - 0.46 * std::cos(twoPi * i / (n - 1))));
        break;
    case 3:
        // The same curve as above, but falling to 0 at both ends, so the first and last samples
        // are lost.
        for (int i = 0; i < n; ++i)
            samples[i] =
                static_cast<float>(samples[i] * (0.5 - 0.5 * std::cos(twoPi * i / (n - 1))));
        break;
    default:
        break;
    }
}
