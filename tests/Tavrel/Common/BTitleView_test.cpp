#include "Tavrel/Common/BTitleView.h"

#include "tests/support/temp_dir.h"
#include "widget_test_app.h"

#include <QPainter>

namespace {

using testing_support::TempDir;

const QColor kDarkGrey(40, 40, 40);

// A 200 x 30 logo: its five leftmost columns dark grey, the rest with the
// row number in green and the column in blue, so that a pixel tells which
// part of the logo landed there.
QImage testLogo() {
    QImage logo(200, 30, QImage::Format_ARGB32);
    for (int y = 0; y < logo.height(); ++y)
        for (int x = 0; x < logo.width(); ++x)
            logo.setPixelColor(x, y, x < 5 ? kDarkGrey : QColor(200, y * 8, x));
    return logo;
}

QString savedLogo(const TempDir &folder) {
    const QString path = QString::fromStdString((folder.path() / "logo.png").string());
    testLogo().save(path);
    return path;
}

class TitleView : public WidgetTest {
protected:
    // The view 1000 x 50 with the test logo, drawn into an image.
    QImage drawn(uint64_t alignment, int32_t titleBarHeight = 27) {
        mView.setTitleImagePath(savedLogo(mFolder), alignment);
        mView.setTitleBarHeight(titleBarHeight);
        mView.resize(1000, 50);
        return mView.grab().toImage();
    }
    TempDir mFolder;
    ui::BTitleView mView;
};

TEST_F(TitleView, TheLogoGoesWhereItsAlignmentPutsIt) {
    struct Case {
        uint64_t alignment;
        QPointF expected; // lower-left origin
    } cases[] = {{3, {400, 23}}, {0, {60, 10}}, {2, {810, 10}}, {1, {400, 10}}, {7, {400, 10}}};
    mView.setTitleImagePath(savedLogo(mFolder), 0);
    mView.setTitleBarHeight(27);
    for (const Case &c : cases) {
        mView.setTitleImagePath(savedLogo(mFolder), c.alignment);
        EXPECT_EQ(mView.logoPosition(QSizeF(1000, 50)), c.expected) << c.alignment;
    }
}

TEST_F(TitleView, DrawsTheLogoThereAndCutsWhatRisesAboveTheBar) {
    // Alignment 3: the logo's lower edge 27 below the top, so its three top
    // rows lie above the strip.
    QImage image = drawn(3);
    EXPECT_EQ(image.pixelColor(400 + 100, 0), QColor(200, 3 * 8, 100));
    EXPECT_EQ(image.pixelColor(400 + 150, 26), QColor(200, 29 * 8, 150));
    // Alignment 0: x 60, top 50 - 10 - 30 = 10.
    image = drawn(0);
    EXPECT_EQ(image.pixelColor(60 + 20, 10), QColor(200, 0, 20));
    EXPECT_EQ(image.pixelColor(60 + 199, 39), QColor(200, 29 * 8, 199));
}

TEST_F(TitleView, TheLogosLeftColumnPaintsTheWholeBar) {
    const QImage image = drawn(3);
    for (QPoint p : {QPoint(0, 0), QPoint(999, 49), QPoint(399, 10), QPoint(600, 10),
                     QPoint(500, 27), QPoint(500, 49)})
        EXPECT_EQ(image.pixelColor(p), kDarkGrey) << p.x() << "," << p.y();
}

TEST_F(TitleView, WithoutALogoTheBarIsBlackBehindItsTitle) {
    mView.setTitleImagePath(QString::fromStdString((mFolder.path() / "missing.png").string()), 3);
    EXPECT_TRUE(mView.titleImage().isNull());
    mView.setTitleString(QStringLiteral("Palindor"));
    mView.resize(300, 40);
    const QImage image = mView.grab().toImage();
    EXPECT_EQ(image.pixelColor(2, 38), QColor(Qt::black));
    int titlePixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            titlePixels += image.pixelColor(x, y) == QColor(52, 171, 217);
    EXPECT_GT(titlePixels, 10) << "the title in its colour";
}

} // namespace
