// Sondel's skin widgets with the program's own images, laid out as on the
// window's skin, kept as a screenshot.

#include "Sondel/Skin/AudioSpectrumView.h"
#include "Sondel/Skin/BButton.h"
#include "Sondel/Skin/BLevelView.h"
#include "Sondel/Skin/BProgressView.h"
#include "Sondel/Skin/BSimpleSkinView.h"
#include "Tavrel/Common/Images.h"

#include "skin_test_support.h"
#include "tests/support/screens.h"
#include "tests/support/scripted_scheduler.h"

#include <array>
#include <cmath>
#include <iostream>

namespace {

using namespace sondel;

// The views draw their images: a pixel of each, where no moving part
// reaches, is the image's own pixel in the panel's picture.
void expectDrawsItsImage(const QImage &screen, QWidget &view, const QImage &image, QPoint viewPoint,
                         QPoint imagePoint, const char *what) {
    // An ASSERT in a helper leaves only the helper, so a missing image fails its own check and the
    // test goes on to the next one.
    ASSERT_FALSE(image.isNull()) << what;
    // The grabbed picture is of the base, which has no parent and so is the window that mapTo
    // reckons to.
    EXPECT_EQ(screen.pixelColor(view.mapTo(view.window(), viewPoint)), image.pixelColor(imagePoint))
        << what;
}

TEST_F(SkinTest, ScreenshotOfAPanelWithEveryWidgetShowsTheirImages) {
    platform::VirtualClock clock;
    testing_support::ScriptedScheduler scheduler(clock);

    // The base comes before its child widgets and so is destroyed after them; the other way round
    // it would delete children that live on the stack.
    BSimpleSkinView base;
    base.resize(680, 520);
    base.setBkImagePath(ui::imagePath("base"), 0);

    // Positions from the skin, top-left coordinates.
    BLevelView levL(&base), levR(&base);
    for (BLevelView *meter : {&levL, &levR}) {
        meter->setLevelImagePath(ui::imagePath("LevelBar"));
        // The range spans 100, so -6 lights 74 percent of the 200 rows, 148, and -30 lights 100.
        meter->setRangeMin(-80, 20);
    }
    levL.move(24, 26);
    levR.move(58, 26);
    levL.setLevel(-6);
    levR.setLevel(-30);

    AudioSpectrumView spectrumL(scheduler, &base), spectrumR(scheduler, &base);
    spectrumL.setGeometry(128, 22, 216, 104);
    spectrumR.setGeometry(128, 132, 216, 104);
    std::array<uint8_t, AudioSpectrumView::kBands> loud{}, quiet{};
    for (int i = 0; i < AudioSpectrumView::kBands; ++i) {
        // The sine adds at most 8, and the values peak at 94 in band 1, inside the 0 to 100 that
        // draws; the cast cuts off fractions.
        loud[i] = static_cast<uint8_t>(90 - 2 * i + 8 * std::sin(i));
        quiet[i] = static_cast<uint8_t>(70 - 2 * i);
    }
    for (AudioSpectrumView *spectrum : {&spectrumL, &spectrumR}) {
        spectrum->setPeakBarImagePath(ui::imagePath("PeakBody"));
        spectrum->setAudioGraphData(loud);
    }
    spectrumL.setBkImagePath(ui::imagePath("SpectrumL"), 0);
    spectrumR.setBkImagePath(ui::imagePath("SpectrumR"), 0);
    // The peaks stay up while the bars fall back.
    scheduler.advance(std::chrono::milliseconds(400));
    // Two drops of 4 in those 400 ms take band 0's peak from 90 to 82, still above its new bar of
    // 70.
    spectrumL.setAudioGraphData(quiet);
    spectrumR.setAudioGraphData(quiet);

    BProgressView progress(&base);
    progress.setProgressImagePath(ui::imagePath("Progress"));
    progress.move(356, 196);
    progress.setRangeMin(0, 100);
    progress.setValue(40);

    BButton record(&base);
    record.setImageFile(ui::imagePath("REC"), QString());
    record.setGeometry(QRect(QPoint(360, 28), record.imgRect().size().toSize()));
    // The order matters: the buttons are picked by index below, 0 for option, 2 for Play and 3 for
    // Delete.
    struct Small {
        const char *image;
        QPoint at;
    } smalls[] = {{"option", {616, 278}},
                  {"folder", {408, 329}},
                  {"Play", {616, 408}},
                  {"Delete", {616, 456}}};
    // Declared after the base, so the buttons are deleted first and leave its child list; the base
    // then has nothing to delete a second time.
    std::vector<std::unique_ptr<BButton>> buttons;
    for (const Small &s : smalls) {
        BButton *button = BButton::initWithOrigin(QPoint(), ui::imagePath(s.image), &base);
        ASSERT_NE(button, nullptr) << s.image;
        button->move(s.at);
        buttons.emplace_back(button);
    }
    // Play under the pointer, Delete disabled, the settings button pressed.
    buttons[2]->cell().mouseEntered(QPointF(18, 18));
    buttons[3]->setEnabled(false);
    buttons[0]->setDown(true);

    const QImage screen = base.grab().toImage();
    const std::filesystem::path file = testing_support::screenshotPath("sondel_skin_panel");
    // Saved before the comparisons, so that a failing pixel still leaves a picture to look at.
    ASSERT_TRUE(screen.save(QString::fromStdString(file.string())));
    std::cout << "screenshot: " << file.string() << "\n";

    EXPECT_EQ(record.size(), QSize(88, 88));
    EXPECT_EQ(levL.size(), QSize(30, 200));
    EXPECT_EQ(progress.size(), QSize(300, 20));
    // Equal points in view and image hold here because the skin stands at the lower left and is as
    // tall as the base.
    expectDrawsItsImage(screen, base, ui::image("base"), {670, 510}, {670, 510}, "base");
    expectDrawsItsImage(screen, levL, ui::image("LevelBar"), {15, 2}, {15, 2}, "meter");
    expectDrawsItsImage(screen, spectrumL, ui::image("SpectrumL"), {210, 4}, {210, 4}, "spectrum");
    // A value of 40 fills 120 of the 300 columns, so column 299 still shows the empty half.
    expectDrawsItsImage(screen, progress, ui::image("Progress"), {299, 10}, {299, 10}, "progress");
    expectDrawsItsImage(screen, record, ui::image("REC"), {44, 44}, {44, 44}, "record button");
    // The button images are strips of 36-pixel states: the disabled one is at index 3, x 126 here,
    // and the one under the pointer at index 1, x 54.
    expectDrawsItsImage(screen, *buttons[3], ui::image("Delete"), {18, 18}, {3 * 36 + 18, 18},
                        "disabled button");
    expectDrawsItsImage(screen, *buttons[2], ui::image("Play"), {18, 18}, {36 + 18, 18},
                        "button under the pointer");
}

} // namespace
