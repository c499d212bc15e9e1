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

#include <dlfcn.h>
#include <link.h>

#include <cstring>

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

// Mesa's DRI driver still holds a few allocations when the display closes
// and it is unloaded; LeakSanitizer would then report them as leaks of an
// unknown module, which no suppression can name. Kept mapped, they stay
// reachable from the driver's own data.
inline void keepGLDriversLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            const char *name = info->dlpi_name;
            if (name && strstr(name, "_dri.so"))
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

class GLTestEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        keepGLDriversLoaded();
        delete gGLTestApplication;
        gGLTestApplication = nullptr;
    }
};

inline ::testing::Environment *const gGLTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new GLTestEnvironment);

} // namespace testing_support
