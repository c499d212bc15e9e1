// Sondel's compiled images and texts: the skin, the strips of its six
// buttons, the meters' and the spectrum's images, and the keys it looks up.

#include "tests/support/program_resources.h"

#include <QPainter>

#include <filesystem>

namespace {

TEST(SondelResources, EveryNamedImageLoadsWithItsSize) {
    testing_support::expectExactlyTheseImages({
        {"Logo", 250, 42},
        {"base", 680, 520},
        // Five-frame strips: record and stop share one 88 x 88 frame.
        {"REC", 440, 88},
        {"RecStop", 440, 88},
        {"folder", 180, 36},
        {"option", 180, 36},
        {"Play", 180, 36},
        {"Delete", 180, 36},
        // Split images: a 30 x 200 meter, a 300 x 20 progress bar; 30 bands of
        // 6 + 1 from x 2 (the last ends at 211) under a peak bar 100 high.
        {"LevelBar", 60, 200},
        {"Progress", 300, 40},
        {"SpectrumL", 216, 104},
        {"SpectrumR", 216, 104},
        {"PeakBody", 6, 100},
        {"AppIcon", 256, 256},
    });
}

TEST(SondelResources, ButtonStripsHaveFiveFramesAndASeeThroughMask) {
    for (const char *name : {"REC", "RecStop", "folder", "option", "Play", "Delete"})
        testing_support::expectFiveFrameStrip(ui::image(name), name);
}

// The record strip as the user would see it, frames side by side on a
// checkerboard (so the see-through corners show), kept as a screenshot.
TEST(SondelResources, ScreenshotOfTheRecordStripShowsItsMaskPureRed) {
    const QImage strip = ui::image("REC").convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(strip.isNull());
    const int scale = 2;
    QImage screen(strip.size() * scale, QImage::Format_ARGB32);
    {
        QPainter painter(&screen);
        for (int y = 0; y < screen.height(); y += 8)
            for (int x = 0; x < screen.width(); x += 8)
                painter.fillRect(x, y, 8, 8,
                                 (x / 8 + y / 8) % 2 ? QColor(200, 200, 200)
                                                     : QColor(120, 120, 120));
        painter.drawImage(QRect(QPoint(0, 0), screen.size()), strip);
    }
    const std::filesystem::path folder = SUITE_SCREENS_DIR;
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "sondel_REC_strip.png";
    ASSERT_TRUE(screen.save(QString::fromStdString(file.string())));
    std::cout << "screenshot: " << file.string() << "\n";

    // On the screen, the mask frame is exactly (255, 0, 0) outside the
    // round button (where the normal frame lets the checkerboard through)
    // and never that red on the button.
    const QImage shown(QString::fromStdString(file.string()));
    const int frame = strip.width() / 5;
    int outside = 0, inside = 0;
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < frame; ++x) {
            const int alpha = qAlpha(strip.pixel(x, y));
            const QRgb mask = shown.pixel((4 * frame + x) * scale, y * scale);
            if (alpha == 0) {
                EXPECT_EQ(mask, qRgb(255, 0, 0)) << x << "," << y;
                ++outside;
            } else if (alpha == 255) {
                EXPECT_NE(mask, qRgb(255, 0, 0)) << x << "," << y;
                ++inside;
            }
        }
    // A disc in a square: the corners, about a fifth of the frame, are outside.
    EXPECT_GT(outside, frame * frame / 6);
    EXPECT_GT(inside, frame * frame / 2);
    EXPECT_EQ(shown.pixel(4 * frame * scale, 0), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel((4 * frame + frame / 2) * scale, strip.height() / 2 * scale),
              qRgb(255, 255, 255));
}

TEST(SondelResources, TheLogoFitsTheTitleBar) {
    testing_support::expectTitleLogo("Logo", 42);
}

TEST(SondelResources, EveryKeyOfTheRecorderHasAText) {
    testing_support::expectTexts(
        {"IDS_TOOLTIP_Reocord", "IDS_TOOLTIP_Stop", "IDS_TOOLTIP_OUTFOLDER", "IDS_TOOLTIP_Setting",
         "IDS_TOOLTIP_PLAY", "IDS_TOOLTIP_Delete", "MSG_StopRecord", "MSG_HDD_FULL", "PRODUCT_HELP",
         "LANG_CODE", "OK", "Cancel", "Version", "Choose a file object", "Choose"},
        {"OK", "Cancel", "Version", "Choose a file object", "Choose"});
}

TEST(SondelResources, TheHelpLinkIsAWebAddress) {
    testing_support::expectHelpLink();
}

TEST(SondelResources, KeysTheSourcesLookUpAreInTheTable) {
    testing_support::expectTableHoldsKeysOf(SUITE_SOURCE_DIR, {"Sondel", "Tavrel/Common"});
}

} // namespace
