#include "Tavrel/Common/AboutWindow.h"

#include "Platform/app/program_info.h"
#include "tests/support/ui/modal_driver.h"
#include "widget_test_app.h"

namespace {

using testing_support::ModalDriver;

class About : public WidgetTest {
protected:
    About() { mMain.setGeometry(100, 100, 800, 600); }
    ~About() override { platform::setProgramInfo({}); }
    QWidget mMain;
};

TEST_F(About, ShowsTheRunningProgramsOwnTexts) {
    // This test program's text table has "Version" as "Version".
    struct Case {
        platform::ProgramInfo info;
        QString version;
    } cases[] = {
        {{"Portiq", "2.0", "Copyright © 2024 ZAVRIK.", ""}, "Version:  2.0"},
        {{"Sondel", "", "", ""}, "Version:  "},
    };
    for (const Case &c : cases) {
        platform::setProgramInfo(c.info);
        ui::AboutWindow about;
        EXPECT_EQ(about.titleText().toStdString(), c.info.name);
        EXPECT_EQ(about.versionText(), c.version);
        EXPECT_EQ(about.copyrightText().toStdString(), c.info.copyright);
        EXPECT_EQ(about.findChild<QWidget *>("mVersion") != nullptr, true);
    }
}

TEST_F(About, OpensCentredOnTheMainWindowAndEndsWithMinusOneWhenClosed) {
    platform::setProgramInfo({"Tavrel", "2.0", "Copyright © 2024 ZAVRIK.", ""});
    ModalDriver driver;
    driver.close();
    EXPECT_EQ(ui::OpenAboutWindow(&mMain), -1);
    ASSERT_EQ(driver.seen().size(), 1u);
    const testing_support::SeenModal &seen = driver.seen()[0];
    EXPECT_EQ(seen.objectName, "AboutWindow");
    // With the main window at (100, 100) and 800 x 600, x is 100 + (800 - 301) / 2 = 349, the half
    // of 499 cut off, and y is 100 + (600 - 200) / 2 = 300.
    EXPECT_EQ(seen.geometry, QRect(349, 300, 301, 200));
    EXPECT_TRUE(seen.text.contains("Tavrel"));
    EXPECT_TRUE(seen.text.contains("Version:  2.0"));
    EXPECT_TRUE(seen.text.contains("Copyright © 2024 ZAVRIK."));
}

} // namespace
