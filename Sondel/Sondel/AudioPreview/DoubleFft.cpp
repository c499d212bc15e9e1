/*
 * Guards a double-precision transform against bad arguments, then leaves the work to the shared
 * radix-2 template, which takes log2 n as its bit count.
 */
#include "Sondel/Sondel/AudioPreview/DoubleFft.h"

#include "Sondel/Sondel/AudioPreview/RadixTwoFft.h"

void DoubleFft(unsigned n, bool inverse, const double *realIn, const double *imagIn,
               double *realOut, double *imagOut) {
    if (!IsPowerOfTwo(n) || !realIn || !realOut || !imagOut)
        return;
    radix_two::transform(n, NumberOfBitsNeeded(n), inverse, realIn, imagIn, realOut, imagOut);
}

bool IsPowerOfTwo(unsigned n) {
    return n >= 2 && (n & (n - 1)) == 0;
}

unsigned NumberOfBitsNeeded(unsigned n) {
    if (n < 2)
        return 0;
    unsigned bits = 0;
    // Ends because n >= 2 has a set bit: for n = 8 it stops at 3.
    while ((n & (1u << bits)) == 0)
        ++bits;
    return bits;
}

unsigned ReverseBits(unsigned index, unsigned bits) {
    unsigned reversed = 0;
    for (unsigned i = 0; i < bits; ++i) {
        reversed = (reversed << 1) | (index & 1u);
        index >>= 1;
    }
    return reversed;
}

double BinFrequency(double sampleRate, unsigned n, unsigned index) {
    if (index >= n)
        return 0.0;
    // With n = 8 at 8,000 Hz, index 6 gives -2,000 Hz, while index 4 stays at +4,000.
    if (index > n / 2)
        return -static_cast<double>(n - index) / n * sampleRate;
    return static_cast<double>(index) / n * sampleRate;
}
