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

// Qt's D-Bus connection thread and X event reader start, take work and end
// under Qt's futex-based locks and GLib's wake-ups, which ThreadSanitizer
// cannot see in the uninstrumented libraries: it reports races in Qt's own
// hand-overs. Tests that only run through those threads (our code there is
// main-thread only) skip in the ThreadSanitizer build.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizerBuild = true;
#else
inline constexpr bool kThreadSanitizerBuild = false;
#endif
#define SKIP_UNDER_THREAD_SANITIZER()                                                              \
    do {                                                                                           \
        if (testing_support::kThreadSanitizerBuild)                                                \
            GTEST_SKIP() << "Qt's own threads hand over work unseen by ThreadSanitizer";           \
    } while (false)

} // namespace testing_support
