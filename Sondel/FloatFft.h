#pragma once

// The noise reduction's single-precision transforms: the complex FFT, the
// real-input FFT and power spectrum built on it, and the window functions.
// Values are stored as floats; the arithmetic inside is double precision.

#include <vector>

// Builds the process-wide bit-reversal tables (2 to 65,536 points) if they
// are not built yet. FloatFft builds them on its first call; an owner that
// runs transforms on an audio thread calls this beforehand so the thread
// never builds them.
void PrepareFloatFft();

// Transforms n points with the conventions of DoubleFft (forward: negative
// exponent; inverse: positive exponent, divided by n). imagIn may be null.
// A count below 2 or not a power of two is a programming error: the process
// writes "<n> is not a power of two" to the standard error stream and ends
// with status 1. Outputs must not overlap the inputs.
void FloatFft(int n, bool inverse, const float *realIn, const float *imagIn, float *realOut,
              float *imagOut);

// Work arrays and split-step twiddles for the real-input transforms of up to
// `points` points (a power of two), so that the transforms allocate nothing.
class FloatFftWorkspace {
public:
    explicit FloatFftWorkspace(int points);
    int points() const { return mPoints; }

private:
    friend void FloatRealFft(int, const float *, float *, float *, FloatFftWorkspace &);
    friend void FloatInverseRealFft(int, const float *, const float *, float *,
                                    FloatFftWorkspace &);
    friend void FloatPowerSpectrum(int, const float *, float *, FloatFftWorkspace &);
    // The step through the twiddles for an n-point transform.
    int splitStride(int n) const;
    int mPoints;
    std::vector<float> mHalfReal, mHalfImag, mHalfRealOut, mHalfImagOut;
    std::vector<double> mSplitCosines, mSplitSines; // of 2 pi k / points, k < points / 2
};

// The transform of n real samples through one complex transform of n / 2
// points. Writes n / 2 bins: realOut[0] is the DC term and imagOut[0] the
// Nyquist term; bins 1 to n / 2 - 1 are complex.
void FloatRealFft(int n, const float *in, float *realOut, float *imagOut, FloatFftWorkspace &work);

// The inverse of FloatRealFft: n real samples from the n / 2 bins in its
// layout (the Nyquist term in imagIn[0]), divided by n like FloatFft's
// inverse.
void FloatInverseRealFft(int n, const float *realIn, const float *imagIn, float *out,
                         FloatFftWorkspace &work);

// The power re^2 + im^2 of bins 0 to n / 2 (DC to Nyquist, n / 2 + 1 values)
// of n real samples.
void FloatPowerSpectrum(int n, const float *in, float *out, FloatFftWorkspace &work);

// Window functions: 1 Bartlett, 2 Hamming, 3 Hanning; any other type is
// rectangular (samples unchanged).
int WindowTypeCount();
const char *WindowTypeName(int type);
void ApplyWindow(int type, int n, float *samples);
