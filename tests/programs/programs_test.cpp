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

#include "tests/support/qt_application.h"
#include "tests/support/screens.h"
#include "tests/support/temp_dir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using namespace std::chrono_literals;

// A connection to the X server of $DISPLAY.
class XServer {
public:
    XServer() : mConnection(xcb_connect(nullptr, nullptr)) {}
    ~XServer() { xcb_disconnect(mConnection); }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool connected() const { return !xcb_connection_has_error(mConnection); }

    xcb_atom_t atom(const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            mConnection, xcb_intern_atom(mConnection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }

    // The viewable top-level window of the process.
    std::optional<xcb_window_t> windowOf(pid_t pid) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data->root;
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(mConnection, xcb_query_tree(mConnection, root), nullptr);
        if (!tree)
            return std::nullopt;
        std::optional<xcb_window_t> found;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
            if (pidOf(children[i]) == pid && viewable(children[i]))
                found = children[i];
        free(tree);
        return found;
    }

    QImage grab(xcb_window_t window) {
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(mConnection, xcb_get_geometry(mConnection, window), nullptr);
        if (!geometry)
            return {};
        const int width = geometry->width, height = geometry->height;
        free(geometry);
        xcb_get_image_reply_t *image = xcb_get_image_reply(
            mConnection,
            xcb_get_image(mConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u),
            nullptr);
        if (!image)
            return {};
        // Depth 24 at 32 bits a pixel: the layout of QImage::Format_RGB32.
        QImage result(xcb_get_image_data(image), width, height, width * 4, QImage::Format_RGB32);
        result = result.copy();
        free(image);
        return result;
    }

    // The viewable top-level windows of the process.
    std::vector<xcb_window_t> windowsOf(pid_t pid) {
        std::vector<xcb_window_t> found;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data->root;
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(mConnection, xcb_query_tree(mConnection, root), nullptr);
        if (!tree)
            return found;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            if (pidOf(children[i]) == pid && viewable(children[i]))
                found.push_back(children[i]);
        free(tree);
        return found;
    }

    // A key pressed and released in the window, as a synthetic event (the
    // window's program reads the modifiers from the event itself).
    void sendKey(xcb_window_t window, uint32_t keysym, uint16_t modifiers = 0) {
        const xcb_keycode_t code = keycodeOf(keysym);
        for (uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            xcb_key_press_event_t event{};
            event.response_type = type;
            event.detail = code;
            event.time = XCB_CURRENT_TIME;
            event.root = xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data->root;
            event.event = window;
            event.child = XCB_NONE;
            event.event_x = event.event_y = 10;
            event.state = modifiers;
            event.same_screen = 1;
            xcb_send_event(mConnection, 1, window,
                           type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS
                                                 : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char *>(&event));
        }
        xcb_flush(mConnection);
    }

    // The keyboard focus to the window (there is no window manager).
    void focus(xcb_window_t window) {
        xcb_set_input_focus(mConnection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_flush(mConnection);
    }

    // What a window manager sends when the user clicks the close button.
    void askToClose(xcb_window_t window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(mConnection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(mConnection);
    }

private:
    xcb_keycode_t keycodeOf(uint32_t keysym) {
        const xcb_setup_t *setup = xcb_get_setup(mConnection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
            mConnection, xcb_get_keyboard_mapping(mConnection, setup->min_keycode, count), nullptr);
        xcb_keycode_t code = 0;
        if (mapping) {
            const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping);
            const int perCode = mapping->keysyms_per_keycode;
            for (int i = 0; i < count * perCode && !code; ++i)
                if (syms[i] == keysym)
                    code = static_cast<xcb_keycode_t>(setup->min_keycode + i / perCode);
            free(mapping);
        }
        return code;
    }

    pid_t pidOf(xcb_window_t window) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            mConnection,
            xcb_get_property(mConnection, 0, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        pid_t pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = static_cast<pid_t>(*static_cast<uint32_t *>(xcb_get_property_value(reply)));
        free(reply);
        return pid;
    }
    bool viewable(xcb_window_t window) {
        xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
            mConnection, xcb_get_window_attributes(mConnection, window), nullptr);
        const bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        free(reply);
        return result;
    }

    xcb_connection_t *mConnection;
};

// Starts the program; `home`, when given, becomes its HOME (where its log
// goes).
pid_t start(const char *program, const std::string &home = {}) {
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry)
        if (home.empty() || std::strncmp(*entry, "HOME=", 5) != 0)
            environment.emplace_back(*entry);
    if (!home.empty())
        environment.push_back("HOME=" + home);
    // Headless: the virtual sound devices and the simulated TQ500.
    environment.emplace_back("SUITE_AUDIO_BACKEND=virtual");
    environment.emplace_back("SUITE_CAPTURE_BACKEND=virtual");
    environment.emplace_back("TQ500_SIMULATOR=1");
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string name = program;
    char *argv[] = {name.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    return pid;
}

// Whether the process still runs (an ended one is left to waitForExit).
bool running(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// The exit status, or nullopt when the process was still there after the
// limit (it is then killed).
std::optional<int> waitForExit(pid_t pid, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    }
    return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status))
                             : std::optional<int>(128 + WTERMSIG(status));
}

// The strip is titleBarHeight tall, painted at both ends in the same colour
// row by row (the logo's left column stretched across it, or black), and
// the frame below differs from its last row.
bool showsTitleBarOverFrame(const QImage &window, int titleBarHeight) {
    if (window.isNull() || window.height() <= titleBarHeight + 2)
        return false;
    const int right = window.width() - 2;
    for (int y = 0; y < titleBarHeight; ++y)
        if (window.pixelColor(1, y) != window.pixelColor(right, y))
            return false;
    const QColor lastRow = window.pixelColor(1, titleBarHeight - 1);
    return window.pixelColor(1, titleBarHeight) != lastRow &&
           window.pixelColor(right, window.height() - 2) != lastRow;
}

// The program's main window once it shows its title bar over its frame
// (nullopt after 30 s), and the last picture of it.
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

// A window of the process other than its main window (an alert), or nullopt
// after the limit.
std::optional<xcb_window_t> waitForAlert(XServer &x, pid_t pid, xcb_window_t main,
                                         std::chrono::seconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        for (xcb_window_t window : x.windowsOf(pid))
            if (window != main)
                return window;
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

constexpr uint32_t kKeyReturn = 0xff0d, kKeyEscape = 0xff1b, kKeyQ = 0x0071;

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

        const ShownWindow shown = waitForWindow(x, pid, c.titleBarHeight);
        if (!shown.picture.isNull())
            shown.picture.save(QString::fromStdString(
                testing_support::screenshotPath(std::string(c.name) + "_window").string()));
        EXPECT_TRUE(shown.window.has_value()) << "no window shown";
        EXPECT_TRUE(showsTitleBarOverFrame(shown.picture, c.titleBarHeight));

        if (shown.window) {
            x.askToClose(*shown.window);
            if (c.asksBeforeClosing) {
                const std::optional<xcb_window_t> question = waitForAlert(x, pid, *shown.window);
                EXPECT_TRUE(question.has_value()) << "no question before closing";
                if (question)
                    x.sendKey(*question, kKeyReturn);
            }
        }
        const std::optional<int> status = waitForExit(pid, 30s);
        ASSERT_TRUE(status.has_value()) << "still running after its window was closed";
        EXPECT_EQ(*status, 0);
    }
}

// The lines of the program log under a home, stamps removed.
std::vector<std::string> programLog(const std::filesystem::path &home) {
    std::vector<std::string> lines;
    std::istringstream in(testing_support::readFile(home / "Library" / "Logs" / "ZAVRIK_KTW.log"));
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
        testing_support::TempDir home;
        const pid_t pid = start(SUITE_TAVREL_PROGRAM, home.path().string());
        ASSERT_GT(pid, 0);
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
            std::optional<xcb_window_t> question = waitForAlert(x, pid, main);
            ASSERT_TRUE(question.has_value()) << "no question before closing";
            x.sendKey(*question, kKeyEscape);
            // Cancel: the question goes, the program and its page stay.
            const auto end = std::chrono::steady_clock::now() + 30s;
            while (x.windowsOf(pid).size() > 1 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(50ms);
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(x.windowsOf(pid), std::vector<xcb_window_t>{main});
            EXPECT_TRUE(running(pid)) << "ended on Cancel";
            EXPECT_EQ(x.grab(main), shown.picture) << "the page changed on Cancel";
            EXPECT_EQ(count(programLog(home.path()), kEnd), 0);

            x.askToClose(main);
            question = waitForAlert(x, pid, main);
            ASSERT_TRUE(question.has_value()) << "no question the second time";
            x.sendKey(*question, kKeyReturn);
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

} // namespace
