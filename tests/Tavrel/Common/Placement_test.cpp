/*
 * Checks two geometry helpers by table: centring a box on a window, and turning a frame measured
 * from the bottom left into one measured from the top left. The second is called with a ui::Frame,
 * a QRect and a QRectF, which must agree.
 */
#include "Tavrel/Common/Placement.h"

#include <gtest/gtest.h>

namespace {

TEST(Placement, BoxesAreCentredOnTheMainWindowWithTheHalfTruncated) {
    // Halves are cut toward zero, also below it: (100 - 301) / 2 gives -100, so x is 500 - 100 =
    // 400, where rounding down would give 399.
    struct Case {
        const char *what;
        QRect main;
        QSize box;
        QPoint expected;
    } cases[] = {
        {"about box", {100, 100, 800, 600}, {301, 200}, {349, 300}},
        {"odd difference, both axes", {0, 0, 10, 11}, {3, 4}, {3, 3}},
        {"alert larger than the window", {500, 400, 100, 60}, {301, 201}, {400, 330}},
        {"same size", {-20, 7, 50, 50}, {50, 50}, {-20, 7}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ui::centredOrigin(c.main, c.box), c.expected) << c.what;
}

TEST(Placement, BottomLeftFramesTurnIntoTopLeftOnes) {
    // The new y is containerHeight - y - height, for the logo 50 - 23 - 30 = -3.
    struct Case {
        const char *what;
        ui::Frame frame;
        int containerHeight;
        QRect expected;
    } cases[] = {
        {"at the bottom", {10, 0, 100, 20}, 600, {10, 580, 100, 20}},
        {"at the top", {0, 580, 100, 20}, 600, {0, 0, 100, 20}},
        {"logo above the top", {400, 23, 200, 30}, 50, {400, -3, 200, 30}},
        {"empty container", {5, 5, 0, 0}, 0, {5, -5, 0, 0}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ui::topLeft(c.frame, c.containerHeight), c.expected) << c.what;
        const QRect asRect(c.frame.x, c.frame.y, c.frame.width, c.frame.height);
        EXPECT_EQ(ui::topLeft(asRect, c.containerHeight), c.expected) << c.what;
        EXPECT_EQ(ui::topLeft(QRectF(asRect), c.containerHeight), QRectF(c.expected)) << c.what;
    }
}

} // namespace
