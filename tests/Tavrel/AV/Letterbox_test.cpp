/*
 * Compares RKLetterboxRect with worked rectangles: the largest one of the draw shape's aspect that
 * fits the bounds, centred in them, or the bounds themselves when the draw shape is 0 by 0.
 */
#include "Tavrel/AV/Letterbox.h"

#include <gtest/gtest.h>

namespace {

struct LetterboxCase {
    const char *name;
    RKRect bounds;
    int drawWidth, drawHeight;
    RKRect expected;
};

// For 4:3 in 1280x720 the height is the limit: 720 * 640 / 480 = 960 wide, which leaves (1280 -
// 960) / 2 = 160 on each side. With bounds that start at x = 10 the same picture starts at 170.
TEST(Letterbox, CentresThePictureAtItsAspect) {
    const LetterboxCase cases[] = {
        {"4:3 in 1280x720 is pillarboxed", {0, 0, 1280, 720}, 640, 480, {160, 0, 960, 720}},
        {"16:9 in 1280x720 fills the view", {0, 0, 1280, 720}, 640, 360, {0, 0, 1280, 720}},
        {"4:3 in 640x600 is letterboxed", {0, 0, 640, 600}, 640, 480, {0, 60, 640, 480}},
        {"4:3 in 640x480 fills the view", {0, 0, 640, 480}, 640, 480, {0, 0, 640, 480}},
        {"16:9 in 640x480 has bars above and below", {0, 0, 640, 480}, 640, 360, {0, 60, 640, 360}},
        {"the bounds' origin is kept", {10, 20, 1280, 720}, 640, 480, {170, 20, 960, 720}},
        {"no draw shape fills the bounds", {0, 0, 800, 300}, 0, 0, {0, 0, 800, 300}},
        {"an empty view stays empty", {0, 0, 0, 0}, 640, 480, {0, 0, 0, 0}},
    };
    for (const LetterboxCase &c : cases)
        EXPECT_EQ(RKLetterboxRect(c.bounds, c.drawWidth, c.drawHeight), c.expected) << c.name;
}

TEST(Letterbox, SizesAreSinglePrecision) {
    // 4:3 in a 1000 x 700 view is 933.33 wide, held as a float.
    const RKRect rect = RKLetterboxRect({0, 0, 1000, 700}, 640, 480);
    EXPECT_NEAR(rect.width, 933.3333, 1e-3);
    // 933.33 has no exact float value, so this holds only if the width was already rounded to a
    // float.
    EXPECT_EQ(rect.width, static_cast<double>(static_cast<float>(rect.width)));
    EXPECT_EQ(rect.height, 700);
    // x has to come from the rounded width, so that the picture stays centred.
    EXPECT_DOUBLE_EQ(rect.x, (1000 - rect.width) / 2);
}

} // namespace
