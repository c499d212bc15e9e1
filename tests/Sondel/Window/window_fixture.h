#pragma once

// The recorder's controller on virtual audio hardware (controller_fixture.h)
// with the widget test's application object, for the settings dialog and
// the window's view.

#include "tests/Sondel/Controller/controller_fixture.h"

#include <QApplication>

namespace testing_support {

class WidgetControllerTest : public ControllerTest {
protected:
    int mArgc = 1;
    char mName[16] = "suite_test";
    char *mArgv[2] = {mName, nullptr};
    QApplication mApplication{mArgc, mArgv};
};

} // namespace testing_support
