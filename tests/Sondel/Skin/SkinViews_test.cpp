/*
 * Draws the views with grab() and compares single pixels with generated images whose colours
 * encode their own row or column, so a wrong offset, crop or direction shows as a wrong colour.
 * The skin, meter and progress tests share one fixture with a panel and a skin view. The spectrum
 * tests have their own, where a scripted scheduler on a virtual clock lets the peaks fall only
 * when a test advances it. An image path has to be set before the grab, and for the meter and the
 * progress bar a range as well, since the bar's length is the value's share of that range.
 */
#include "Sondel/Skin/AudioSpectrumView.h"
#include "Sondel/Skin/BLevelView.h"
#include "Sondel/Skin/BProgressView.h"
#include "Sondel/Skin/BSimpleSkinView.h"

#include "skin_test_support.h"
#include "tests/support/scripted_scheduler.h"

#include <array>
#include <chrono>

namespace {

using namespace std::chrono_literals;
using sondel::AudioSpectrumView;
using sondel::BLevelView;
using sondel::BProgressView;
using sondel::BSimpleSkinView;

// The fill of a skin view without a skin and of the empty parts of a spectrum; the test images
// avoid this colour so that drawn and empty pixels can be told apart.
const QColor kWindow(31, 31, 34);

// ---- Skin -----------------------------------------------------------------

// A 10 x 10 skin whose pixel tells its row and column.
QColor skinPixel(int x, int y) {
    // Red runs from 100 to 109 and green from 150 to 159, so each of the hundred pixels is unique,
    // and PNG keeps the values exactly.
    return QColor(100 + x, 150 + y, 90);
}
QImage testSkin() {
    QImage skin(10, 10, QImage::Format_ARGB32);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            skin.setPixelColor(x, y, skinPixel(x, y));
    return skin;
}

TEST(SkinTiles, StartEveryTileLengthWhileTheViewAndATileLessOneReachBeyond) {
    // Offsets go on while they are below length + tile - 1. For 25 and 10 that limit is 34, so 30
    // is listed although it lies outside the view; for 11 the limit is 20 and 20 itself stays out.
    EXPECT_EQ(BSimpleSkinView::tileOffsets(25, 10), (std::vector<int>{0, 10, 20, 30}));
    EXPECT_EQ(BSimpleSkinView::tileOffsets(20, 10), (std::vector<int>{0, 10, 20}));
    EXPECT_EQ(BSimpleSkinView::tileOffsets(1, 10), (std::vector<int>{0}));
    EXPECT_EQ(BSimpleSkinView::tileOffsets(11, 10), (std::vector<int>{0, 10}));
    EXPECT_EQ(BSimpleSkinView::tileOffsets(0, 10), (std::vector<int>{0}));
    // A tile length of zero gives an empty list, as steps of zero would never reach a limit.
    EXPECT_TRUE(BSimpleSkinView::tileOffsets(25, 0).empty());
}

class SkinView : public SkinTest {
protected:
    // The draw type travels with the path in one call, so each type loads the skin anew; the file
    // is overwritten with the same picture.
    QImage drawn(int64_t drawType) {
        mView.setBkImagePath(saved(testSkin(), "skin"), drawType);
        return mView.grab().toImage();
    }
    // The panel is declared before the view and so destroyed after it; otherwise it would delete a
    // child that is a member here.
    QWidget mPanel;
    BSimpleSkinView mView{&mPanel};
};

TEST_F(SkinView, DrawsItsSkinOnceAtTheLowerLeftOrTiledUpwardOrRightward) {
    mView.resize(25, 25);
    // A draw type outside 0 to 2 draws no skin, which gives the bare background to compare with.
    // Once a skin is loaded this differs from the fill colour of a view without one.
    const QColor background = drawn(99).pixelColor(0, 0);
    EXPECT_NE(background, kWindow);
    struct Expect {
        QPoint at;
        QColor colour;
    };
    // Image rows count from the top: in the 25-pixel view a skin at the bottom covers rows 15 to
    // 24, so view row 24 is skin row 9 and row 14 belongs to the next tile up.
    struct Case {
        int64_t drawType;
        std::vector<Expect> expects;
    } cases[] = {
        // The skin's lower left at the view's lower left.
        {0,
         {{{0, 15}, skinPixel(0, 0)},
          {{9, 24}, skinPixel(9, 9)},
          {{10, 24}, background},
          {{0, 14}, background}}},
        // Tiles from the bottom up at 0, 10 and 20 (the one at 30 lies
        // beyond the view): the top tile shows its lower half.
        {1,
         {{{3, 24}, skinPixel(3, 9)},
          {{3, 15}, skinPixel(3, 0)},
          {{3, 14}, skinPixel(3, 9)},
          {{3, 5}, skinPixel(3, 0)},
          {{3, 4}, skinPixel(3, 9)},
          {{3, 0}, skinPixel(3, 5)},
          {{10, 10}, background}}},
        // Tiles from the left at 0, 10 and 20, along the bottom.
        {2,
         {{{0, 24}, skinPixel(0, 9)},
          {{10, 24}, skinPixel(0, 9)},
          {{24, 15}, skinPixel(4, 0)},
          {{12, 14}, background}}},
        {3, {{{0, 24}, background}, {{5, 20}, background}}},
    };
    for (const Case &c : cases) {
        const QImage image = drawn(c.drawType);
        for (const Expect &e : c.expects)
            EXPECT_EQ(image.pixelColor(e.at), e.colour)
                << "type " << c.drawType << " at " << e.at.x() << "," << e.at.y();
    }
}

TEST_F(SkinView, WithoutASkinFillsWithItsColourWhichEnteringAWindowResets) {
    mView.resize(20, 20);
    mView.setBkImagePath(missing(), 0);
    EXPECT_TRUE(mView.skinImage().isNull());
    EXPECT_EQ(mView.grab().toImage().pixelColor(5, 5), kWindow);

    mView.setBkColor(QColor(0, 200, 0));
    EXPECT_EQ(mView.grab().toImage().pixelColor(5, 5), QColor(0, 200, 0));
    // Deletes the children it still has at the end of the test, so the view, a fixture member,
    // must have left it by then.
    QWidget otherWindow;
    mView.setParent(&otherWindow);
    EXPECT_EQ(mView.bkColor(), kWindow);
    mView.setBkColor(QColor(0, 200, 0));
    // Without a parent the view is a window of its own, and this change resets the colour as well.
    mView.setParent(nullptr);
    EXPECT_EQ(mView.bkColor(), kWindow);
    mView.setParent(&mPanel);
}

// ---- Level meter ----------------------------------------------------------

const QColor kUnlit(0, 0, 200);
// The lit half's pixel at a row counted from the bottom.
QColor litPixel(int rowFromBottom) {
    // The row, 0 to 199, fits the blue channel, and the green of 250 keeps lit row 200 or any
    // other from passing for the unlit colour.
    return QColor(0, 250, rowFromBottom);
}
// The unlit meter is the left half and the lit one the right half, so the view is 30 wide for an
// image of 60.
QImage testLevelImage() {
    QImage image(60, 200, QImage::Format_ARGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 60; ++x)
            image.setPixelColor(x, y, x < 30 ? kUnlit : litPixel(199 - y));
    return image;
}

TEST_F(SkinView, ALevelMeterRisesFromTheBottomByTheLevelsShareOfItsRange) {
    BLevelView meter(&mPanel);
    meter.setLevelImagePath(saved(testLevelImage(), "level"));
    EXPECT_EQ(meter.size(), QSize(30, 200));
    EXPECT_EQ(meter.levelImage().size(), QSize(30, 200));
    meter.setRangeMin(-80, 20);

    struct Case {
        float level;
        int bar;
    } cases[] = {{-30, 100}, {-80, 0}, {20, 200}, {-12, 136}, {-90, 0}, {35, 200}, {-79.9f, 0}};
    // Level -12 is 68 above the minimum of a span of 100, hence 136 of 200 rows. Levels outside
    // the range stop at 0 or 200, and -79.9 comes to 0.2 rows, which lights none.
    for (const Case &c : cases) {
        meter.setLevel(c.level);
        const QImage image = meter.grab().toImage();
        int lit = 0;
        // Comparing each row with its own colour shows that the lit half is uncovered in place,
        // neither stretched nor shifted.
        for (int y = 199; y >= 0 && image.pixelColor(15, y) == litPixel(199 - y); --y)
            ++lit;
        EXPECT_EQ(lit, c.bar) << c.level;
        EXPECT_EQ(image.pixelColor(15, 0), c.bar == 200 ? litPixel(199) : kUnlit) << c.level;
    }
}

TEST_F(SkinView, AMeterOrProgressImageThatCannotBeLoadedLeavesANothingSizedView) {
    BLevelView meter(&mPanel);
    // A size given beforehand, so that the failed load is seen to take it away.
    meter.resize(30, 200);
    meter.setLevelImagePath(missing());
    EXPECT_EQ(meter.size(), QSize(0, 0));
    BProgressView progress(&mPanel);
    progress.resize(300, 20);
    progress.setProgressImagePath(missing());
    EXPECT_EQ(progress.size(), QSize(0, 0));
    // Drawn before any range is set: no bar, no fault.
    meter.setLevelImagePath(saved(testLevelImage(), "level"));
    // The good image has given the meter its size back, or row 199 would lie outside the grab.
    meter.setLevel(-30);
    EXPECT_EQ(meter.grab().toImage().pixelColor(15, 199), kUnlit);
}

// ---- Progress bar ---------------------------------------------------------

const QColor kEmpty(60, 60, 60);
// 300 columns do not fit one colour channel: green holds the low byte and blue the high one.
// Columns 43 and 299 share the green 43 but have blue 0 and 100.
QColor filledPixel(int x) {
    return QColor(250, x & 0xff, (x >> 8) * 100);
}
// Here the halves lie one above the other, empty over filled, so the view is 20 high for an image
// of 40.
QImage testProgressImage() {
    QImage image(300, 40, QImage::Format_ARGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x)
            image.setPixelColor(x, y, y < 20 ? kEmpty : filledPixel(x));
    return image;
}

TEST_F(SkinView, AProgressBarGrowsFromTheLeftByTheValuesShareOfItsRange) {
    BProgressView progress(&mPanel);
    progress.setProgressImagePath(saved(testProgressImage(), "progress"));
    EXPECT_EQ(progress.size(), QSize(300, 20));
    progress.setRangeMin(0, 100);
    struct Case {
        float value;
        int bar;
    } cases[] = {{50, 150}, {0, 0}, {100, 300}, {33.4f, 100}, {-5, 0}, {120, 300}};
    // 33.4 percent of 300 is 100.2 and fills 100 columns; -5 and 120 stop at the ends of the
    // range.
    for (const Case &c : cases) {
        progress.setValue(c.value);
        const QImage image = progress.grab().toImage();
        for (int y : {0, 19}) {
            int filled = 0;
            while (filled < 300 && image.pixelColor(filled, y) == filledPixel(filled))
                ++filled;
            EXPECT_EQ(filled, c.bar) << c.value;
            // A full bar ends at column 300, which the image does not have, so there is no pixel
            // to read.
            if (filled < 300) {
                EXPECT_EQ(image.pixelColor(filled, y), kEmpty) << c.value;
            }
        }
    }
}

// ---- Spectrum -------------------------------------------------------------

// The bar image's pixel at a row counted from the bottom.
QColor barPixel(int x, int rowFromBottom) {
    return QColor(200, rowFromBottom, x * 40);
}
// One image row for each percent of height, so a band of 50 shows the lower 50 rows.
QImage testBarImage() {
    QImage image(6, 100, QImage::Format_ARGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 6; ++x)
            image.setPixelColor(x, y, barPixel(x, 99 - y));
    return image;
}

using Bands = std::array<uint8_t, AudioSpectrumView::kBands>;

class Spectrum : public SkinTest {
protected:
    Spectrum() {
        mView.resize(216, 104);
        mView.setPeakBarImagePath(saved(testBarImage(), "bar"));
    }
    // The view's pixel at a column and a row counted from the bottom.
    QColor at(const QImage &image, int x, int rowFromBottom) const {
        // Row 0 is y 103 in the view of 104 rows.
        return image.pixelColor(x, image.height() - 1 - rowFromBottom);
    }

    // The order counts: the scheduler is built on the clock, and the view, declared last, goes
    // first and can still cancel its timer on a live scheduler.
    platform::VirtualClock mClock;
    testing_support::ScriptedScheduler mScheduler{mClock};
    QWidget mPanel;
    AudioSpectrumView mView{mScheduler, &mPanel};
};

TEST_F(Spectrum, DrawsThirtyBarsOneApartFromXTwoCutFromTheBarImage) {
    Bands bands;
    bands.fill(50);
    mView.setAudioGraphData(bands);
    const QImage image = mView.grab().toImage();
    for (int i = 0; i < 30; ++i) {
        // Six columns and a gap of one make a step of 7, so band 29 covers columns 205 to 210.
        const int x = 2 + 7 * i;
        for (int column = 0; column < 6; ++column) {
            EXPECT_EQ(at(image, x + column, 0), barPixel(column, 0)) << "band " << i;
            EXPECT_EQ(at(image, x + column, 49), barPixel(column, 49)) << "band " << i;
            // The bar fills rows 0 to 49 and the peak marker rows 50 and 51, so 52 is the first
            // empty one.
            EXPECT_EQ(at(image, x + column, 52), kWindow) << "band " << i;
        }
        EXPECT_EQ(at(image, x + 6, 0), kWindow) << "the gap after band " << i;
    }
    EXPECT_EQ(at(image, 1, 0), kWindow);
    EXPECT_EQ(at(image, 205, 0), barPixel(0, 0));
    EXPECT_EQ(at(image, 210, 0), barPixel(5, 0));
}

TEST_F(Spectrum, BandValuesAreHeightsInPercentAndOnlyZeroToHundredDraw) {
    // The byte is read as signed, so 200 is stored as -56 and 255 as -1, while 101, positive but
    // over the limit, is stored as 0. The peak starts at 0, so a negative band leaves it there.
    struct Case {
        uint8_t byte;
        int stored;
        int bar; // rows lit from the bottom
    } cases[] = {{57, 57, 57}, {100, 100, 100}, {101, 0, 0}, {99, 99, 99},
                 {0, 0, 0},    {200, -56, 0},   {255, -1, 0}};
    Bands bands{};
    for (size_t i = 0; i < std::size(cases); ++i)
        bands[i] = cases[i].byte;
    mView.setAudioGraphData(bands);
    const QImage image = mView.grab().toImage();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const int x = 2 + 7 * int(i);
        EXPECT_EQ(mView.audioData()[i], c.stored) << int(c.byte);
        EXPECT_EQ(mView.peakData()[i], std::max(c.stored, 0)) << int(c.byte);
        if (c.bar > 0) {
            EXPECT_EQ(at(image, x + 3, c.bar - 1), barPixel(3, c.bar - 1)) << int(c.byte);
        }
        // Above the bar, the peak marker: two rows with the bar image's
        // colour of the two rows just below the peak's height.
        if (c.bar >= 2) {
            EXPECT_EQ(at(image, x + 3, c.bar), barPixel(3, c.bar - 2)) << int(c.byte);
            EXPECT_EQ(at(image, x + 3, c.bar + 1), barPixel(3, c.bar - 1)) << int(c.byte);
        }
        if (c.bar + 2 < 104) {
            EXPECT_EQ(at(image, x + 3, c.bar + 2), kWindow) << int(c.byte);
        }
        if (c.bar == 0) {
            EXPECT_EQ(at(image, x + 3, 0), kWindow) << int(c.byte);
        }
    }
}

TEST_F(Spectrum, PeaksFallByFourEveryFifthOfASecondAndRiseWithTheBands) {
    Bands bands{};
    bands[0] = 57;
    bands[1] = 10;
    mView.setAudioGraphData(bands);
    mScheduler.advance(1s);
    // A second holds five drops of 4: 57 falls to 37 and 10 to -10.
    EXPECT_EQ(mView.peakData()[0], 37);
    EXPECT_EQ(mView.peakData()[1], -10) << "no lower limit at zero";

    bands[0] = 20;
    bands[1] = 0;
    mView.setAudioGraphData(bands);
    // The band of 20 is below the peak and leaves it; the 0 of band 1 is above -10 and lifts it.
    EXPECT_EQ(mView.peakData()[0], 37);
    EXPECT_EQ(mView.peakData()[1], 0);
    const QImage image = mView.grab().toImage();
    // The bar now ends at row 19, so these rows come from the peak's height alone: 37 and 38 show
    // image rows 35 and 36.
    EXPECT_EQ(at(image, 2, 37), barPixel(0, 35));
    EXPECT_EQ(at(image, 2, 38), barPixel(0, 36));
    EXPECT_EQ(at(image, 2, 39), kWindow);

    bands[0] = 45;
    mView.setAudioGraphData(bands);
    EXPECT_EQ(mView.peakData()[0], 45);
}

TEST_F(Spectrum, KeepsOneDropTimerHoweverOftenItEntersAWindow) {
    EXPECT_EQ(mScheduler.pendingCount(), 1u);
    QWidget other;
    mView.setParent(&other);
    mView.setParent(nullptr);
    mView.setParent(&mPanel);
    EXPECT_EQ(mScheduler.pendingCount(), 1u);
    Bands bands{};
    bands[0] = 57;
    mView.setAudioGraphData(bands);
    mScheduler.advance(1s);
    // A second timer would have taken more than 20 off in this second, so the value confirms the
    // count.
    EXPECT_EQ(mView.peakData()[0], 37);

    {
        // A view made outside any window starts its timer when it enters one,
        // and stops it when it goes.
        AudioSpectrumView loose(mScheduler);
        EXPECT_EQ(mScheduler.pendingCount(), 1u);
        loose.setParent(&mPanel);
        EXPECT_EQ(mScheduler.pendingCount(), 2u);
    }
    // The view was still in the panel when its scope ended, so its destruction also cancels the
    // timer.
    EXPECT_EQ(mScheduler.pendingCount(), 1u);
}

TEST_F(Spectrum, PeaksLongFallenStillRiseWithTheNextBand) {
    Bands bands{};
    mView.setAudioGraphData(bands);
    // A day of silence.
    mScheduler.advance(24h);
    // A day is 432,000 drops, 1,728,000 in all. That is a multiple of 256, so a peak that wrapped
    // in eight bits would stand at 0 here and fail.
    EXPECT_LE(mView.peakData()[0], -128);
    bands[0] = 0x80; // -128, the lowest a band byte reads
    mView.setAudioGraphData(bands);
    EXPECT_EQ(mView.peakData()[0], -128);
    bands[0] = 3;
    mView.setAudioGraphData(bands);
    EXPECT_EQ(mView.peakData()[0], 3);
}

} // namespace
