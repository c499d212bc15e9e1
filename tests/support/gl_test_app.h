#pragma once

// The application object of the OpenGL tests, made once per test process
// after the compatibility profile became the default surface format (as the
// programs do). The tests that include this run under X (QT_QPA_PLATFORM=xcb
// in their suite_tests line), where Mesa gives the contexts.
//
// The application is deleted after the last test, before the process
// exits: that closes the display connection and joins Mesa's 30-odd render
// threads, which LeakSanitizer's exit-time scan would otherwise have to stop
// (it has been seen to crash doing so).

#include "Tavrel/AV/GLSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace testing_support {

inline QApplication *gGLTestApplication = nullptr;

inline QApplication &glTestApplication() {
    static int argc = 1;
    static char name[] = "gl_test";
    static char *argv[] = {name, nullptr};
    if (!gGLTestApplication) {
        RKUseCompatibilityProfileByDefault();
        gGLTestApplication = new QApplication(argc, argv);
    }
    return *gGLTestApplication;
}

class GLTestEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        RKKeepGLDriversLoaded();
        delete gGLTestApplication;
        gGLTestApplication = nullptr;
    }
};

inline ::testing::Environment *const gGLTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new GLTestEnvironment);

} // namespace testing_support
