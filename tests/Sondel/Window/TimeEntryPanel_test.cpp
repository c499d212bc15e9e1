// The time limit's fields and stepper on the window's skin, kept as a
// screenshot.

#include "Sondel/Skin/BSimpleSkinView.h"
#include "Sondel/Window/BNumberFormatter.h"
#include "Sondel/Window/TimeStepper.h"
#include "Sondel/Window/TimeTextField.h"
#include "Tavrel/Common/Images.h"

#include "tests/support/qt_application.h"
#include "tests/support/screens.h"

#include <QApplication>

#include <iostream>

namespace {

using namespace sondel;
using TimeEntryPanel = testing_support::WithApplication<QApplication>;

TEST_F(TimeEntryPanel, ScreenshotOfTheFieldsAndStepperOnTheSkin) {
    // The panel is declared before its children on purpose. Locals are destroyed in reverse order,
    // so the children leave their parent first; otherwise the parent would delete objects that
    // live on the stack.
    BSimpleSkinView base;
    base.resize(680, 520);
    base.setBkImagePath(ui::imagePath("base"), 0);
    BNumberFormatter formatter(&base);
    TimeTextField hour(&base), minute(&base), second(&base);
    const int values[] = {1, 30, 0};
    int x = 468, i = 0;
    // Each field is 40 wide and x grows by 50, so they stand at 468, 518 and 568 with gaps of 10.
    for (TimeTextField *field : {&hour, &minute, &second}) {
        field->setGeometry(x, 334, 40, 26);
        field->setValidator(&formatter);
        field->setAlignment(Qt::AlignCenter);
        field->setTimeInt(values[i++]);
        x += 50;
    }
    TimeStepper stepper(&base);
    stepper.setGeometry(614, 332, 22, 30);
    stepper.setRange(0, 59);
    stepper.setValue(30);

    // grab() renders the panel with its children without showing it.
    const QImage screen = base.grab().toImage();
    const std::filesystem::path file = testing_support::screenshotPath("sondel_time_entry");
    ASSERT_TRUE(screen.save(QString::fromStdString(file.string())));
    std::cout << "screenshot: " << file.string() << "\n";
    // The point (20, 20) lies clear of the fields and the stepper, so it has to show the skin's
    // own colour.
    EXPECT_EQ(screen.pixelColor(20, 20), ui::image("base").pixelColor(20, 20));
    EXPECT_EQ(minute.text(), QStringLiteral("30"));
}

} // namespace
