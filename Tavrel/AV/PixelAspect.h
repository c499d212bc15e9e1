#pragma once

// The pixel aspect of the recordings, as a horizontal spacing against a
// vertical spacing of 100.

#include <cstdint>

// The spacing from its value computed in single precision, truncated toward
// zero; 0 (no aspect written: square pixels) where the value has none (an
// aspect that was never set gives 0/0, a zero size infinity) or lies outside
// what an encoder takes.
int32_t truncatedPixelSpacing(float spacing);
