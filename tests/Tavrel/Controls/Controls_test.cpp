// Tavrel's own controls: the level indicator's share, the slider's split
// at the knob, the button bezels rendered to an image, and the name field's
// validator.

#include "Tavrel/Common/RecordingNames.h"
#include "Tavrel/Controls/BButton.h"
#include "Tavrel/Controls/BFilenameFormatter.h"
#include "Tavrel/Controls/BLevelIndicator.h"
#include "Tavrel/Controls/BRadioButton.h"
#include "Tavrel/Controls/BSlider.h"
#include "Tavrel/Controls/ControlGeometry.h"

#include "tests/support/qt_application.h"
#include "tests/support/screens.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

using WidgetTest = testing_support::WithApplication<QApplication>;

// The expected widths follow the whole part of the value times the image width, divided by the
// range: 33 * 300 / 100 gives 99, and 33.9 gives 99 as well, not 101. With the range 10..20 the
// value 15 gives 15 * 300 / 10 = 450, since only the divisor knows the minimum. A result too large
// for an int stops at the largest int.
TEST(LevelIndicator, ShareWidths) {
    struct Case {
        double minimum, maximum, value;
        int imageWidth;
        // Empty means that there is no share to draw, for a range below one or an image without
        // width. That is a different answer from a width of 0, which a value of 0 gives.
        std::optional<int> width;
    } cases[] = {
        {0, 100, 33, 300, 99},
        {0, 100, 0, 300, 0},
        {0, 100, 100, 300, 300},
        {0, 100, 33.9, 300, 99}, // the value counts in whole numbers
        {10, 20, 15, 300, 450},  // not reduced by the minimum
        {10, 10.5, 5, 300, std::nullopt},
        {0, 0.5, 0.4, 300, std::nullopt},
        {0, 100, 50, 0, std::nullopt}, // no image
        {0, 100, 150, 300, 450},       // wider than the image
        {0, 1, 3e9, 300, std::numeric_limits<int>::max()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tavrel::levelShareWidth(c.minimum, c.maximum, c.value, c.imageWidth), c.width)
            << c.minimum << ".." << c.maximum << " value " << c.value;
}

// Qt needs a QApplication before the first widget is made, so the tests that build widgets use
// this fixture. The plain TEST cases call functions that work on numbers and rectangles alone.
class Controls : public WidgetTest {};

// Lit pixels of a rendered indicator, counted along its top row.
int litColumns(tavrel::BLevelIndicator &indicator) {
    // The image starts fully transparent and the render flags leave out the window background, so
    // a pixel with any alpha was painted by the indicator itself. Without both steps every column
    // would count as lit.
    QImage shown(indicator.size(), QImage::Format_ARGB32);
    shown.fill(Qt::transparent);
    indicator.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    int lit = 0;
    for (int x = 0; x < shown.width(); ++x)
        lit += qAlpha(shown.pixel(x, 0)) > 0;
    return lit;
}

TEST_F(Controls, TheLevelIndicatorDrawsOnlyTheImagesOwnPixels) {
    testing_support::TempDir folder;
    QImage level(300, 5, QImage::Format_ARGB32);
    level.fill(Qt::green);
    const QString file = QString::fromStdString((folder.path() / "level.png").string());
    ASSERT_TRUE(level.save(file));

    tavrel::BLevelIndicator indicator;
    // The widget is wider than the 300 pixel image on purpose. At the value 150 the share is 450,
    // and only the image's own width can hold the lit columns at 300; a widget of 300 would hide a
    // stretched or repeated image.
    indicator.resize(400, 10);
    indicator.setMinValue(0);
    indicator.setMaxValue(100);
    indicator.setDoubleValue(33);
    EXPECT_EQ(litColumns(indicator), 0); // no image yet
    indicator.setImage(file);
    indicator.setImage(file + ".missing"); // keeps the image
    EXPECT_EQ(litColumns(indicator), 99);
    indicator.setDoubleValue(150);
    EXPECT_EQ(litColumns(indicator), 300);
    // The range 0..0.5 has no share, so the indicator goes dark although the image is loaded and
    // the value is still 150.
    indicator.setMaxValue(0.5);
    EXPECT_EQ(litColumns(indicator), 0);
}

TEST(Slider, TheBarIsSplitAtTheKnob) {
    // The knob covers 50 to 70 on a bar of 200. The dark part ends at the knob's right edge, 70;
    // the light part starts one past its left edge, 51, and is 200 - 51 = 149 wide, so the two
    // overlap under the knob. Each clip is its part less 2 on every side: 70 - 4 = 66 wide and 6 -
    // 4 = 2 high.
    const tavrel::SliderTints tints = tavrel::sliderTints(QRectF(50, 2, 20, 16), QSizeF(200, 6));
    EXPECT_EQ(tints.dark, QRectF(0, 0, 70, 6));
    EXPECT_EQ(tints.light, QRectF(51, 0, 149, 6));
    EXPECT_EQ(tints.darkClip, QRectF(2, 2, 66, 2));
    EXPECT_EQ(tints.lightClip, QRectF(53, 2, 145, 2));
    // The line stands at the knob's middle, 50 + 20 / 2 = 60, and takes the knob's top and height.
    EXPECT_EQ(tavrel::sliderKnobLine(QRectF(50, 2, 20, 16)), QRectF(60, 2, 1, 16));
    // Before any knob: the dark part is empty, the light one the bar less 1.
    const tavrel::SliderTints first = tavrel::sliderTints(QRectF(), QSizeF(200, 6));
    EXPECT_EQ(first.dark.width(), 0);
    EXPECT_EQ(first.light, QRectF(1, 0, 199, 6));
}

TEST_F(Controls, TheSliderDrawsItsKnobAsAWhiteLine) {
    tavrel::BSlider slider;
    slider.resize(138, 20);
    slider.setRange(0, 500);
    slider.setValue(250);
    QImage shown(slider.size(), QImage::Format_ARGB32);
    // On black, whatever the slider leaves unpainted stays dark, so both the white line and the
    // absence of a handle can be read from lightness alone.
    shown.fill(Qt::black);
    slider.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    shown.save(QString::fromStdString(testing_support::screenshotPath("bslider").string()));
    const QRectF knob = slider.knobRect();
    // The points sampled below are derived from this rectangle, so an empty one has to end the
    // test here.
    ASSERT_FALSE(knob.isEmpty());
    const QRectF line = tavrel::sliderKnobLine(knob);
    // A line of one point, smoothed over two pixels at a half position.
    const int y = int(line.center().y());
    const int brightest = std::max(shown.pixelColor(int(line.x()), y).lightness(),
                                   shown.pixelColor(int(line.x()) + 1, y).lightness());
    EXPECT_GT(brightest, 200);
    // No platform handle around it: the black shows beside the line.
    EXPECT_LT(shown.pixelColor(int(line.x()) + 3, int(knob.top()) + 1).lightness(), 30);
    // The value 250 is the middle of 0..500, so the knob's centre belongs near the middle of the
    // 138 pixels. The limits, 41.4 and 96.6, leave room for margins at the ends of the bar.
    EXPECT_GT(knob.center().x(), 138 * 0.3);
    EXPECT_LT(knob.center().x(), 138 * 0.7);
}

// The bezel of a 120 x 40 button, rendered.
QImage bezel(bool enabled, bool pressed) {
    // drawBezel needs only a painter, so no button is built. The transparent start is what lets
    // the test see that the area outside the rounded corner stays untouched.
    QImage image(120, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    tavrel::BButton::drawBezel(painter, QRectF(0, 0, 120, 40), enabled, pressed);
    return image;
}

int lightness(const QImage &image, int y) {
    // Column 60 is the middle of the 120 pixels, far from the rounded corners, so two samples
    // differ only by their height in the gradient.
    return image.pixelColor(60, y).lightness();
}

TEST_F(Controls, TheBezelIsGreyWhenEnabledAndBlueWhenDisabledLightAtTheTop) {
    const QImage enabled = bezel(true, false);
    const QImage chosen = bezel(false, false);
    const QImage pressed = bezel(true, true);
    enabled.save(
        QString::fromStdString(testing_support::screenshotPath("bbutton_enabled").string()));
    chosen.save(
        QString::fromStdString(testing_support::screenshotPath("bbutton_disabled").string()));

    const QColor grey = enabled.pixelColor(60, 20);
    EXPECT_LE(std::abs(grey.red() - grey.blue()), 2);
    EXPECT_LE(std::abs(grey.red() - grey.green()), 2);
    EXPECT_NEAR(grey.redF(), 0.48, 0.03);

    const QColor blue = chosen.pixelColor(60, 20);
    EXPECT_GT(blue.blue(), blue.red() + 60);
    EXPECT_GT(blue.blue(), blue.green() + 20);

    // The enabled gradient must fall by more than 40 between rows 5 and 35. For the disabled bezel
    // only the direction is checked, from row 8 to row 24.
    EXPECT_GT(lightness(enabled, 5), lightness(enabled, 35) + 40);
    EXPECT_GT(lightness(chosen, 8), lightness(chosen, 24));

    // The outer line of the enabled bezel is nearly black; the pressed
    // overlay darkens the inside only.
    EXPECT_LT(enabled.pixelColor(60, 1).lightness(), 40);
    EXPECT_LT(pressed.pixelColor(60, 20).lightness(), grey.lightness() - 20);
    EXPECT_EQ(pressed.pixelColor(60, 1), enabled.pixelColor(60, 1));
    // Outside the rounded corner nothing is drawn.
    EXPECT_EQ(qAlpha(enabled.pixel(0, 0)), 0);
}

TEST_F(Controls, ADisabledButtonsImageMovesOnePointAndItsTitleKeepsItsColour) {
    testing_support::TempDir folder;
    QImage dot(1, 1, QImage::Format_ARGB32);
    dot.fill(Qt::red);
    const QString file = QString::fromStdString((folder.path() / "dot.png").string());
    ASSERT_TRUE(dot.save(file));

    tavrel::BButton button;
    // With an odd side the one-pixel image has an exact centre: (41 - 1) / 2 = 20. An even side
    // would put it on a half pixel, where rounding or smoothing could change the position or the
    // exact red searched for below.
    button.resize(41, 41);
    button.initWithImageFile(file, QString());
    ASSERT_FALSE(button.image().isNull());
    button.initWithImageFile(file + ".missing", QString()); // keeps the image
    ASSERT_FALSE(button.image().isNull());
    auto redAt = [&](bool enabled) {
        button.setEnabled(enabled);
        QImage shown(button.size(), QImage::Format_ARGB32);
        button.render(&shown);
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (shown.pixelColor(x, y) == QColor(Qt::red))
                    return QPoint(x, y);
        // No red found gives a point that matches neither expectation. Had the enabled picture
        // missed the dot too, the second check would ask for (0, 0), so two misses can't pass as a
        // shift by one.
        return QPoint(-1, -1);
    };
    const QPoint enabledAt = redAt(true);
    EXPECT_EQ(enabledAt, QPoint(20, 20));
    EXPECT_EQ(redAt(false), enabledAt + QPoint(1, 1));

    // The last call of redAt left the button disabled, so the white title colour is set and read
    // back in that state.
    button.setTitleFontSize(15, Qt::white);
    EXPECT_EQ(button.font().pixelSize(), 15);
    EXPECT_EQ(button.titleColor(), QColor(Qt::white));
}

TEST_F(Controls, ADisabledRadioButtonShowsItsAlternateImage) {
    tavrel::BRadioButton radio;
    radio.setText("16:9");
    radio.resize(80, 24);
    // The image is larger than the 80 x 24 button, so it can't appear at full size. The count
    // below therefore asks for more than 50 of the 1920 pixels and not for an exact area.
    QImage alternate(64, 64, QImage::Format_ARGB32);
    alternate.fill(Qt::magenta);
    auto magentaPixels = [&] {
        QImage shown(radio.size(), QImage::Format_ARGB32);
        shown.fill(Qt::white);
        radio.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
        int count = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                count += shown.pixelColor(x, y) == QColor(Qt::magenta);
        return count;
    };
    radio.setAlternateImage(alternate);
    // Setting the alternate image alone changes nothing on an enabled button; it shows only after
    // setEnabled(false).
    EXPECT_EQ(magentaPixels(), 0);
    radio.setEnabled(false);
    EXPECT_GT(magentaPixels(), 50);
}

TEST_F(Controls, TheNameFieldRefusesForbiddenCharactersAndOverlongNamesWhole) {
    QLineEdit field;
    tavrel::BFilenameFormatter formatter("mp4");
    field.setValidator(&formatter);
    field.setText("20240131_235958");

    // Text that comes in through insert or paste passes the validator, and a refused edit leaves
    // the old text as it was: the bad character is not just dropped from the rest.
    field.insert(":");
    EXPECT_EQ(field.text(), "20240131_235958");
    field.insert("/");
    EXPECT_EQ(field.text(), "20240131_235958");
    // The refused paste must bring back the text it would have replaced. The selection has to
    // survive too, because the next paste replaces the whole name without selecting again.
    field.selectAll();
    QApplication::clipboard()->setText("Holiday \\ tape");
    field.paste();
    EXPECT_EQ(field.text(), "20240131_235958");
    QApplication::clipboard()->setText("Holiday tape");
    field.paste();
    EXPECT_EQ(field.text(), "Holiday tape");

    field.selectAll();
    field.del();
    EXPECT_EQ(field.text(), ""); // emptying the field is allowed

    // A name of the limit fits with " (n)" and ".mp4"; one byte more does
    // not. The limit counts UTF-8 bytes.
    const std::size_t limit = formatter.byteLimit();
    EXPECT_EQ(limit, ui::recordingNameByteLimit("mp4"));
    // With limit - 1 bytes in the field, "é" would make limit + 1 and is refused, although it is
    // one character. "b" then fills the limit exactly and "c" goes over it.
    field.insert(QString(int(limit) - 1, 'a'));
    field.insert(QStringLiteral("é")); // two bytes: one too many
    EXPECT_EQ(field.text().size(), int(limit) - 1);
    field.insert("b");
    EXPECT_EQ(field.text().toUtf8().size(), int(limit));
    field.insert("c");
    EXPECT_EQ(field.text().toUtf8().size(), int(limit));
}

} // namespace
