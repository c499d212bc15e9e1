/*
 * Builds the transform's lookup tables once per process and hands out pointers into them. The
 * first caller pays for the build; afterwards the tables are const, so the pointers stay good and
 * threads read them without a lock.
 */
#include "Sondel/Sondel/AudioPreview/RadixTwoFft.h"

#include "Sondel/Sondel/AudioPreview/DoubleFft.h"

#include <vector>

namespace radix_two {
namespace {

class Tables {
public:
    Tables() {
        for (unsigned bits = 1; bits <= kMaxTableBits; ++bits) {
            std::vector<uint16_t> &table = mReversed[bits];
            // The largest table has 65,536 entries, whose highest value, 65,535, just fits
            // uint16_t.
            table.resize(size_t{1} << bits);
            for (unsigned i = 0; i < table.size(); ++i)
                table[i] = static_cast<uint16_t>(ReverseBits(i, bits));
        }
        // bits stays log2 of blockSize, the index twiddles() looks up; it ends at 13 for 8,192,
        // leaving the higher slots empty.
        for (unsigned blockSize = 2, bits = 1; blockSize <= kMaxTableBlock;
             blockSize <<= 1, ++bits) {
            const unsigned half = blockSize / 2;
            std::vector<double> &table = mTwiddles[bits];
            table.resize(blockSize);
            twiddleRecurrence(-2.0 * std::numbers::pi / blockSize, half,
                              [&](unsigned k, double re, double im) {
                                  table[k] = re;
                                  table[half + k] = im;
                              });
        }
    }
    const uint16_t *reversed(unsigned bits) const {
        return bits >= 1 && bits <= kMaxTableBits ? mReversed[bits].data() : nullptr;
    }
    const double *twiddles(unsigned blockSize) const {
        const unsigned bits = NumberOfBitsNeeded(blockSize);
        return blockSize <= kMaxTableBlock && bits >= 1 ? mTwiddles[bits].data() : nullptr;
    }

private:
    std::vector<uint16_t> mReversed[kMaxTableBits + 1];
    std::vector<double> mTwiddles[kMaxTableBits + 1];
};

const Tables &tables() {
    // A function-local static is built once even when several threads arrive together; the others
    // wait.
    static const Tables built;
    return built;
}

} // namespace

void prepareTables() {
    (void)tables();
}

const uint16_t *bitReversalTable(unsigned bits) {
    return tables().reversed(bits);
}

const double *twiddleTable(unsigned blockSize) {
    return tables().twiddles(blockSize);
}

} // namespace radix_two
