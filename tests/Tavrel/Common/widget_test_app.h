#pragma once

// A fixture with the application object widget tests need (the offscreen
// platform unless the test's environment names another).

#include <QApplication>

#include <gtest/gtest.h>

class WidgetTest : public testing::Test {
protected:
    int mArgc = 1;
    char mName[16] = "suite_ui_test";
    char *mArgv[2] = {mName, nullptr};
    QApplication mApplication{mArgc, mArgv};
};
