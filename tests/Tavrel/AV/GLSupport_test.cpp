#include "Tavrel/AV/GLSupport.h"

#include "tests/support/gl_test_app.h"

#include <QGuiApplication>
#include <QSurfaceFormat>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

TEST(GLSupport, TheDefaultFormatIsACompatibilityProfile) {
    testing_support::glTestApplication();
    EXPECT_EQ(QSurfaceFormat::defaultFormat().profile(), QSurfaceFormat::CompatibilityProfile);
    EXPECT_EQ(QSurfaceFormat::defaultFormat().renderableType(), QSurfaceFormat::OpenGL);
}

TEST(GLSupport, MesaUnderXGivesAUsableContext) {
    testing_support::glTestApplication();
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
    std::string reason = "stale";
    EXPECT_TRUE(RKOpenGLIsAvailable(&reason)) << reason;
    EXPECT_EQ(reason, "");
}

// The offscreen platform without an X display has no OpenGL: the check says
// so instead of letting a view crash. It runs in a child process with an
// application of its own.
[[noreturn]] void checkOnTheOffscreenPlatform() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("DISPLAY");
    int argc = 1;
    char name[] = "gl_check";
    char *argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    std::string reason;
    const bool available = RKOpenGLIsAvailable(&reason);
    fprintf(stderr, "%s\n", reason.c_str());
    fflush(stderr);
    _exit(available ? 1 : 0);
}

TEST(GLSupportDeathTest, APlatformWithoutOpenGLGetsAClearReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(checkOnTheOffscreenPlatform(), ::testing::ExitedWithCode(0),
                "No OpenGL context can be made.*offscreen.*needs OpenGL");
}

} // namespace
