// The three programs started as a user starts them, on the test run's X
// server (each with the temporary home of the test): each shows its window
// with its title bar over its frame, and quits with status 0 when its window
// is closed. A screenshot of each window is kept in build/<tree>/screens/.
//
// Tavrel asks before its window closes, and every way out ends its wizard
// once. The test answers as a user does, with X events: the close button's
// message, the keys Escape (Cancel) and Return (OK) sent to the question's
// window, the Quit item's shortcut Ctrl+Q sent to the focused main window,
// and SIGTERM.

#include "tests/programs/x_session.h"
#include "tests/support/qt_application.h"
#include "tests/support/screens.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using namespace testing_support;

TEST(Programs, EachShowsItsWindowWithItsTitleBarAndQuitsWhenItIsClosed) {
    struct Case {
        const char *name;
        const char *program;
        int titleBarHeight;
        bool asksBeforeClosing;
    } cases[] = {
        {"portiq", SUITE_PORTIQ_PROGRAM, 45, false},
        {"tavrel", SUITE_TAVREL_PROGRAM, 27, true},
        {"sondel", SUITE_SONDEL_PROGRAM, 42, false},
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
            EXPECT_TRUE(closeAnsweringOK(x, pid, *window, c.asksBeforeClosing))
                << "no question before closing";
        const std::optional<int> status = waitForExit(pid, 30s);
        ASSERT_TRUE(status.has_value()) << "still running after its window was closed";
        EXPECT_EQ(*status, 0);
    }
}

// The program's main window once it shows its title bar over its frame
// (none after 30 s), and the last picture of it.
struct ShownWindow {
    std::optional<xcb_window_t> window;
    QImage picture;
};
ShownWindow waitForWindow(XServer &x, pid_t pid, int titleBarHeight) {
    ShownWindow shown;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
        if (!shown.window)
            shown.window = x.windowOf(pid);
        if (shown.window) {
            shown.picture = x.grab(*shown.window);
            if (showsTitleBarOverFrame(shown.picture, titleBarHeight))
                break;
        }
        std::this_thread::sleep_for(50ms);
    }
    return shown;
}

// The lines of the program log under a home, stamps removed.
std::vector<std::string> programLog(const std::filesystem::path &home) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(home / "Library" / "Logs" / "ZAVRIK_KTW.log"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.size() >= 20 ? line.substr(20) : line);
    return lines;
}

long count(const std::vector<std::string> &lines, const std::string &line) {
    return std::count(lines.begin(), lines.end(), line);
}

TEST(Programs, TavrelAsksBeforeClosingAndEveryWayOutEndsItsWizardOnce) {
    SKIP_UNDER_THREAD_SANITIZER();
    XServer x;
    ASSERT_TRUE(x.connected()) << "no X server on DISPLAY";
    const std::string kEnd = "$$======  End KTW  ========";
    enum class Way { CloseAnsweredCancelThenOK, MenuQuit, Sigterm };
    struct Case {
        const char *name;
        Way way;
    } cases[] = {
        {"close: Cancel, then OK", Way::CloseAnsweredCancelThenOK},
        {"menu Quit", Way::MenuQuit},
        {"SIGTERM", Way::Sigterm},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        const pid_t pid = start(SUITE_TAVREL_PROGRAM, home.path().string());
        ASSERT_GT(pid, 0);
        const KillAtEnd ends(pid);
        const ShownWindow shown = waitForWindow(x, pid, 27);
        ASSERT_TRUE(shown.window.has_value()) << "no window shown";
        const xcb_window_t main = *shown.window;

        // Started on page 0: the start line, the version, no end yet.
        const std::vector<std::string> started = programLog(home.path());
        ASSERT_GE(started.size(), 2u);
        EXPECT_EQ(started[0], "======== Start KTW ========");
        EXPECT_EQ(started[1], "version : 2.0");

        switch (c.way) {
        case Way::CloseAnsweredCancelThenOK: {
            x.askToClose(main);
            const std::optional<xcb_window_t> question = waitForAlert(x, pid, main);
            ASSERT_TRUE(question.has_value()) << "no question before closing";
            x.sendKey(*question, kKeyEscape);
            // Cancel: the question goes, the program stays with its window
            // (that no page callback runs is the shell tests' to show).
            const auto end = std::chrono::steady_clock::now() + 30s;
            while (x.windowsOf(pid).size() > 1 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(50ms);
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(x.windowsOf(pid), std::vector<xcb_window_t>{main});
            EXPECT_TRUE(running(pid)) << "ended on Cancel";
            EXPECT_EQ(count(programLog(home.path()), kEnd), 0);

            EXPECT_TRUE(closeAnsweringOK(x, pid, main, true)) << "no question the second time";
            break;
        }
        case Way::MenuQuit:
            // The Quit item's shortcut, to the main window once it has the
            // focus; again while the program runs (a focus taken away by
            // another test's window loses a key).
            for (int attempt = 0; attempt < 20 && running(pid); ++attempt) {
                x.focus(main);
                std::this_thread::sleep_for(100ms);
                x.sendKey(main, kKeyQ, XCB_MOD_MASK_CONTROL);
                std::this_thread::sleep_for(500ms);
            }
            break;
        case Way::Sigterm:
            kill(pid, SIGTERM);
            break;
        }
        const std::optional<int> status = waitForExit(pid, 30s);
        ASSERT_TRUE(status.has_value()) << "still running";
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(count(programLog(home.path()), kEnd), 1);
    }
}

TEST(Programs, TavrelCarriesTheHelpPageOnTheDeviceDriverAmongItsResources) {
    const auto page =
        std::filesystem::path(SUITE_TAVREL_PROGRAM).parent_path() / "Resources" / "DriverHelp.html";
    const std::string html = testing_support::readFile(page);
    EXPECT_NE(html.find("v4l2-ctl --list-devices"), std::string::npos) << page;
}

} // namespace
