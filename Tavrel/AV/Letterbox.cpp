/*
 * Scales one side of the bounds down and leaves the other whole. For 640 x 360 in 800 x 600 the
 * width stays 800, the height becomes 600 * 0.75 = 450, and y moves down by 75.
 */
#include "Tavrel/AV/Letterbox.h"

#include <algorithm>

RKRect RKLetterboxRect(const RKRect &bounds, int drawWidth, int drawHeight) {
    if (drawWidth <= 0 || drawHeight <= 0 || bounds.width <= 0 || bounds.height <= 0)
        return bounds;
    const float picture = static_cast<float>(drawWidth) / static_cast<float>(drawHeight);
    const float view = static_cast<float>(bounds.width / bounds.height);
    const float width = static_cast<float>(bounds.width * std::min(1.0f, picture / view));
    const float height = static_cast<float>(bounds.height * std::min(1.0f, view / picture));
    return {bounds.x + (bounds.width - width) / 2, bounds.y + (bounds.height - height) / 2, width,
            height};
}
