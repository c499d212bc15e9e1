/*
 * Limits the float to a range where the cast to int32_t is defined.
 */
#include "Tavrel/AV/PixelAspect.h"

#include <climits>
#include <cmath>

int32_t truncatedPixelSpacing(float spacing) {
    if (!std::isfinite(spacing) || spacing < 1.0f || spacing > float(INT32_MAX / 2))
        return 0;
    return int32_t(spacing);
}
