#pragma once

// The radix-2 decimation-in-time transform behind DoubleFft and FloatFft.
// Samples are stored as Sample (double or float); every butterfly and
// twiddle is computed in double precision.
//
// Both transforms share process-wide tables: the bit-reversed indices for
// 2 to 65,536 points, and the twiddle factors of every block size up to
// kMaxTableBlock, computed once by the same three-term recurrence that
// larger block sizes run on every call. prepareTables() builds them; an
// owner that transforms on an audio thread calls it beforehand, so that the
// audio thread never builds them.

#include <cmath>
#include <cstdint>
#include <numbers>

namespace radix_two {

inline constexpr unsigned kMaxTableBits = 16;
inline constexpr unsigned kMaxTableBlock = 8192;

void prepareTables();

// The bit-reversed indices over `bits` bits, or null above kMaxTableBits.
const uint16_t *bitReversalTable(unsigned bits);

// The forward twiddles e^(-2 pi i k / blockSize), k < blockSize / 2, as
// blockSize / 2 real parts followed by as many imaginary parts; null above
// kMaxTableBlock. The inverse twiddles are their conjugates.
const double *twiddleTable(unsigned blockSize);

// The recurrence: calls each(k, re, im) with the twiddle e^(i k delta) for
// k = 0 to count - 1, starting from the angles -2 delta and -delta.
template <typename Each> void twiddleRecurrence(double delta, unsigned count, Each each) {
    const double w = 2.0 * std::cos(-delta);
    double ar2 = std::cos(-2.0 * delta), ar1 = std::cos(-delta);
    double ai2 = std::sin(-2.0 * delta), ai1 = std::sin(-delta);
    for (unsigned k = 0; k < count; ++k) {
        const double ar0 = w * ar1 - ar2;
        ar2 = ar1;
        ar1 = ar0;
        const double ai0 = w * ai1 - ai2;
        ai2 = ai1;
        ai1 = ai0;
        each(k, ar0, ai0);
    }
}

// One butterfly: (a, b) becomes (a + w b, a - w b).
template <typename Sample>
inline void butterfly(Sample *__restrict aRe, Sample *__restrict aIm, Sample *__restrict bRe,
                      Sample *__restrict bIm, double wr, double wi) {
    const double re = *bRe, im = *bIm;
    const double tr = wr * re - wi * im;
    const double ti = wr * im + wi * re;
    const double ur = *aRe, ui = *aIm;
    *bRe = Sample(ur - tr);
    *bIm = Sample(ui - ti);
    *aRe = Sample(ur + tr);
    *aIm = Sample(ui + ti);
}

// n must be a power of two of at least 2. The outputs must not overlap each
// other or the inputs. Forward: X[k] = sum x[m] e^(-2 pi i k m / n);
// inverse: the positive exponent, divided by n. imagIn may be null (all
// zero).
template <typename Sample>
void transform(unsigned n, unsigned bits, bool inverse, const Sample *realIn, const Sample *imagIn,
               Sample *__restrict realOut, Sample *__restrict imagOut) {
    const uint16_t *reversed = bitReversalTable(bits);
    for (unsigned i = 0; i < n; ++i) {
        unsigned j;
        if (reversed) {
            j = reversed[i];
        } else {
            j = 0;
            for (unsigned b = 0, index = i; b < bits; ++b, index >>= 1)
                j = (j << 1) | (index & 1u);
        }
        realOut[j] = realIn[i];
        imagOut[j] = imagIn ? imagIn[i] : Sample(0);
    }

    const double sign = inverse ? -1.0 : 1.0; // of the forward twiddles' imaginary parts
    auto pair = [realOut, imagOut](unsigned i, unsigned j, double wr, double wi) {
        butterfly(realOut + i, imagOut + i, realOut + j, imagOut + j, wr, wi);
    };
    unsigned blockSize = 2, blockEnd = 1;
    const double *two = twiddleTable(2), *four = twiddleTable(4);
    if (n >= 4 && two && four) {
        // Block sizes 2 and 4 in one pass over groups of four: the same
        // butterflies in the same order within each group.
        const double w2r = two[0], w2i = sign * two[1];
        const double w40r = four[0], w40i = sign * four[2];
        const double w41r = four[1], w41i = sign * four[3];
        for (unsigned start = 0; start < n; start += 4) {
            pair(start, start + 1, w2r, w2i);
            pair(start + 2, start + 3, w2r, w2i);
            pair(start, start + 2, w40r, w40i);
            pair(start + 1, start + 3, w41r, w41i);
        }
        blockSize = 8;
        blockEnd = 4;
    }
    for (; blockSize <= n; blockSize <<= 1) {
        const double *table = twiddleTable(blockSize);
        if (!table) {
            twiddleRecurrence(sign * -2.0 * std::numbers::pi / blockSize, blockEnd,
                              [&](unsigned k, double wr, double wi) {
                                  for (unsigned i = k; i < n; i += blockSize)
                                      pair(i, i + blockEnd, wr, wi);
                              });
        } else {
            const double *cosines = table;
            const double *sines = table + blockEnd;
            for (unsigned start = 0; start < n; start += blockSize) {
                Sample *__restrict r0 = realOut + start;
                Sample *__restrict i0 = imagOut + start;
                Sample *__restrict r1 = r0 + blockEnd;
                Sample *__restrict i1 = i0 + blockEnd;
                for (unsigned k = 0; k < blockEnd; ++k)
                    butterfly(r0 + k, i0 + k, r1 + k, i1 + k, cosines[k], sign * sines[k]);
            }
        }
        blockEnd = blockSize;
    }

    if (inverse) {
        const double scale = 1.0 / n;
        for (unsigned i = 0; i < n; ++i) {
            realOut[i] = Sample(realOut[i] * scale);
            imagOut[i] = Sample(imagOut[i] * scale);
        }
    }
}

} // namespace radix_two
