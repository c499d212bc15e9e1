// The hand-off buttons' icons: the application's own from the icon theme or
// its file, else the program's image, always 48 x 48.

#include "Tavrel/Pages/Handoff/HandoffIcons.h"

#include "Tavrel/Common/Images.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_application.h"
#include "tests/support/temp_dir.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using tavrel::HandoffIcon;
using tavrel::handoffIconImage;
using testing_support::TempDir;

// Tells by colour where an icon came from: each source is a picture of one colour, and the pixel
// in the middle is compared, which scaling leaves as it was.
class HandoffIcons : public testing_support::WithApplication<QGuiApplication> {
protected:
    // A one-colour picture of the size at the path.
    static void writeImage(const std::filesystem::path &file, QColor colour, int size) {
        std::filesystem::create_directories(file.parent_path());
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(colour);
        // ASSERT_TRUE leaves only this helper. A failed save fails the test but does not stop it.
        ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
    }
    static QRgb centre(const QImage &image) {
        return image.pixel(image.width() / 2, image.height() / 2);
    }

    TempDir mFolder;
};

TEST_F(HandoffIcons, TheApplicationsIconElseTheProgramsImage) {
    // The entry's icon in the user's icon folder (the theme's fallback,
    // hicolor), or as a file of its own.
    const std::filesystem::path theme =
        std::filesystem::path(getenv("XDG_DATA_HOME")) / "icons" / "hicolor";
    writeImage(theme / "64x64" / "apps" / "test-editor.png", Qt::blue, 64);
    // An icon theme is searched only in the folders its index lists, so without this file the blue
    // icon would not be found by name.
    std::ofstream(theme / "index.theme") << "[Icon Theme]\nName=Hicolor\nDirectories=64x64/apps\n"
                                            "[64x64/apps]\nSize=64\nType=Threshold\n";
    const std::filesystem::path own = mFolder.path() / "my icon.png";
    // This picture has 100 pixels a side and the theme's 64, so both must be scaled to reach 48.
    writeImage(own, Qt::red, 100);
    // Taken from the program's own image and not written as a number, so the test does not depend
    // on what the picture shows.
    const QRgb fallback = centre(ui::image("iMovie").scaled(48, 48));

    struct Case {
        const char *what;
        std::string icon;
        QRgb expected;
    };
    const Case cases[] = {
        {"theme name", "test-editor", qRgb(0, 0, 255)},
        {"theme name with its extension", "test-editor.png", qRgb(0, 0, 255)},
        {"image file", own.string(), qRgb(255, 0, 0)},
        {"no such theme icon", "no-such-icon", fallback},
        {"no such file", (mFolder.path() / "gone.png").string(), fallback},
        {"not installed", "", fallback},
    };
    for (const Case &c : cases) {
        const QImage image = handoffIconImage(HandoffIcon{c.icon, "iMovie"});
        ASSERT_FALSE(image.isNull()) << c.what;
        EXPECT_EQ(image.size(), QSize(48, 48)) << c.what;
        // Setting the alpha to full on both sides leaves only red, green and blue to compare.
        EXPECT_EQ(centre(image) | 0xff000000u, c.expected | 0xff000000u) << c.what;
    }
}

TEST_F(HandoffIcons, NoImageAtAllLeavesTheButtonWithout) {
    testing_support::SystemLogCapture log;
    // With neither an icon nor a program image the result is a null image, not a blank one of 48 x
    // 48, and the log gets exactly one line.
    EXPECT_TRUE(handoffIconImage(HandoffIcon{"", "no such image"}).isNull());
    EXPECT_EQ(log.linesSoFar(), std::vector<std::string>{"Invalid Image"});
}

} // namespace
