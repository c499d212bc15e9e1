#pragma once

// Where a tone shows in the recorder's spectrum: the band (0 to 29) that
// holds the bin of the analyzer's 2,048-point transform nearest to it.

#include "Sondel/Sondel/AudioPreview/AudioAnalyzer.h"

#include <cmath>

namespace testing_support {

inline int spectrumBandHolding(double frequency, double sampleRate) {
    const int bin = static_cast<int>(std::lround(frequency * 2048.0 / sampleRate));
    for (int band = 0, first = 0; band < kLevelFrameBands; ++band) {
        first += AudioAnalyzer::kBandWidths[band];
        if (bin < first)
            return band;
    }
    return -1;
}

} // namespace testing_support
