#pragma once

// Fixtures with the Qt application object a test needs: QCoreApplication
// for event loops, timers and D-Bus, QApplication for widgets (the
// offscreen platform unless the test's environment names another). One per
// test, made before the test's own members.

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace testing_support {

template <class Application> class WithApplication : public testing::Test {
protected:
    int mArgc = 1;
    char mName[16] = "suite_test";
    char *mArgv[2] = {mName, nullptr};
    Application mApplication{mArgc, mArgv};
};

using WithCoreApplication = WithApplication<QCoreApplication>;

} // namespace testing_support
