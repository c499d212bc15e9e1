#pragma once

// The analyzer's transform: a radix-2 complex FFT on doubles, and the index
// helpers that go with it.

// Transforms n points. Does nothing when n is below 2 or not a power of two,
// or when realIn, realOut or imagOut is null; imagIn may be null (all zero).
// Forward: X[k] = sum x[m] e^(-2 pi i k m / n). Inverse: the positive
// exponent, every output divided by n. The outputs must not overlap each
// other or the inputs.
void DoubleFft(unsigned n, bool inverse, const double *realIn, const double *imagIn,
               double *realOut, double *imagOut);

// False below 2; otherwise true when exactly one bit is set.
bool IsPowerOfTwo(unsigned n);

// 0 below 2; otherwise the index of the lowest set bit (log2 n for powers of
// two).
unsigned NumberOfBitsNeeded(unsigned n);

// The low `bits` bits of index in reverse order.
unsigned ReverseBits(unsigned index, unsigned bits);

// The frequency in Hz of bin `index` of an n-point transform: 0 when index
// >= n, negative above n / 2.
double BinFrequency(double sampleRate, unsigned n, unsigned index);
