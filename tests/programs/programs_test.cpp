// The three programs started as a user starts them, on the test run's X
// server (each with the temporary home of the test): each shows its window
// with its title bar over its frame, and quits with status 0 when its window
// is closed. A screenshot of each window is kept in build/<tree>/screens/.

#include "tests/programs/x_session.h"
#include "tests/support/qt_application.h"
#include "tests/support/screens.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace testing_support;

TEST(Programs, EachShowsItsWindowWithItsTitleBarAndQuitsWhenItIsClosed) {
    struct Case {
        const char *name;
        const char *program;
        int titleBarHeight;
    } cases[] = {
        {"portiq", SUITE_PORTIQ_PROGRAM, 45},
        {"tavrel", SUITE_TAVREL_PROGRAM, 27},
        {"sondel", SUITE_SONDEL_PROGRAM, 42},
    };
    SKIP_UNDER_THREAD_SANITIZER(); // the programs run Qt's xcb and D-Bus threads
    XServer x;
    ASSERT_TRUE(x.connected()) << "no X server on DISPLAY";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = start(c.program);
        ASSERT_GT(pid, 0);

        std::optional<xcb_window_t> window;
        QImage shown;
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end) {
            if (!window)
                window = x.windowOf(pid);
            if (window) {
                shown = x.grab(*window);
                if (showsTitleBarOverFrame(shown, c.titleBarHeight))
                    break;
            }
            std::this_thread::sleep_for(50ms);
        }
        if (!shown.isNull())
            shown.save(QString::fromStdString(
                testing_support::screenshotPath(std::string(c.name) + "_window").string()));
        EXPECT_TRUE(window.has_value()) << "no window shown";
        EXPECT_TRUE(showsTitleBarOverFrame(shown, c.titleBarHeight));

        if (window)
            x.askToClose(*window);
        const std::optional<int> status = waitForExit(pid, 30s);
        ASSERT_TRUE(status.has_value()) << "still running after its window was closed";
        EXPECT_EQ(*status, 0);
    }
}

} // namespace
