// Portiq's compiled images and texts: its own skin and three strips only
// (none of Tavrel's or Sondel's pictures), and the keys it looks up.

#include "tests/support/program_resources.h"

#include <QJsonDocument>

namespace {

TEST(PortiqResources, EveryNamedImageLoadsWithItsSize) {
    testing_support::expectExactlyTheseImages({
        {"logo", 270, 45},
        {"Base", 520, 310},
        {"Tavrel", 1000, 180},
        {"Sondel", 1000, 180},
        {"Exit", 480, 34},
        {"AppIcon", 256, 256},
    });
}

TEST(PortiqResources, ButtonStripsHaveFiveFramesAndASeeThroughMask) {
    for (const char *name : {"Tavrel", "Sondel", "Exit"})
        testing_support::expectFiveFrameStrip(ui::image(name), name);
}

TEST(PortiqResources, TheLogoFitsTheTitleBar) {
    testing_support::expectTitleLogo("logo", 45);
}

TEST(PortiqResources, EveryKeyOfTheLauncherHasAText) {
    testing_support::expectTexts({"PRODUCT_HELP", "LANG_CODE", "OK", "Cancel", "Version",
                                  "MENU_UserGuide", "MENU_About", "MENU_Quit", "IDS_TOOLTIP_Tavrel",
                                  "IDS_TOOLTIP_Sondel", "IDS_TOOLTIP_Exit",
                                  "MSG_LAUNCH_FAILED_Tavrel", "MSG_LAUNCH_FAILED_Sondel"},
                                 {"OK", "Cancel", "Version"});
}

TEST(PortiqResources, TheHelpLinkIsAWebAddress) {
    testing_support::expectHelpLink();
}

// The three programs open the same help pages.
TEST(PortiqResources, EveryProgramHasTheSameHelpLink) {
    QStringList bases;
    for (const char *table : {"tavrel", "sondel", "portiq"}) {
        QFile file(QStringLiteral(SUITE_SOURCE_DIR "/resources/texts/%1.json").arg(table));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << table;
        const QJsonObject texts = QJsonDocument::fromJson(file.readAll()).object();
        bases << texts.value("PRODUCT_HELP").toString() + texts.value("LANG_CODE").toString();
    }
    EXPECT_EQ(bases.count(bases[0]), 3) << bases.join(' ').toStdString();
}

TEST(PortiqResources, KeysTheSourcesLookUpAreInTheTable) {
    testing_support::expectTableHoldsKeysOf(SUITE_SOURCE_DIR,
                                            {"Launcher", "Tavrel/Common", "Sondel/Skin"});
}

} // namespace
