#pragma once

// Programs of the suite started as a user starts them, on the test run's X
// server: starting one, finding, grabbing, raising, clicking and closing its
// top-level window, answering its questions with keys, waiting for its end.
// Header only: the tests that include it link xcb and xcb-xtest.

#include <QColor>
#include <QImage>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace testing_support {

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
        return windowOfProcess([pid](pid_t each) { return each == pid; });
    }

    // A viewable top-level window of a process the test accepts, and that
    // process.
    std::optional<xcb_window_t> windowOfProcess(const std::function<bool(pid_t)> &accepts,
                                                pid_t *owner = nullptr) {
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(mConnection, xcb_query_tree(mConnection, root()), nullptr);
        if (!tree)
            return std::nullopt;
        std::optional<xcb_window_t> found;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            const pid_t pid = pidOf(children[i]);
            if (pid > 0 && viewable(children[i]) && accepts(pid)) {
                found = children[i];
                if (owner)
                    *owner = pid;
            }
        }
        free(tree);
        return found;
    }

    // The viewable top-level windows of the process (its main window, and
    // an alert while one is open).
    std::vector<xcb_window_t> windowsOf(pid_t pid) {
        std::vector<xcb_window_t> found;
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(mConnection, xcb_query_tree(mConnection, root()), nullptr);
        if (!tree)
            return found;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            if (pidOf(children[i]) == pid && viewable(children[i]))
                found.push_back(children[i]);
        free(tree);
        return found;
    }

    // A key pressed and released in the window, sent to it as a synthetic
    // event (whatever has the focus; the program reads the modifiers from
    // the event itself).
    void sendKey(xcb_window_t window, uint32_t keysym, uint16_t modifiers = 0) {
        const xcb_keycode_t code = keycodeOf(keysym);
        for (uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            xcb_key_press_event_t event{};
            event.response_type = type;
            event.detail = code;
            event.time = XCB_CURRENT_TIME;
            event.root = root();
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

    // The keyboard focus to the window (there is no window manager to give
    // it), which makes it the program's active window.
    void focus(xcb_window_t window) {
        xcb_set_input_focus(mConnection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_flush(mConnection);
    }

    // The window goes above every other, so that a click at its place
    // reaches it.
    void raise(xcb_window_t window) {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(mConnection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_flush(mConnection);
    }

    // A press and release of the first mouse button at (x, y) of the window,
    // through the server's input (XTEST), as a user's click.
    bool click(xcb_window_t window, int x, int y) {
        xcb_translate_coordinates_reply_t *place = xcb_translate_coordinates_reply(
            mConnection, xcb_translate_coordinates(mConnection, window, root(), x, y), nullptr);
        if (!place)
            return false;
        const int16_t rootX = place->dst_x, rootY = place->dst_y;
        free(place);
        xcb_test_fake_input(mConnection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root(), rootX,
                            rootY, 0);
        xcb_flush(mConnection);
        std::this_thread::sleep_for(50ms); // the pointer's entry is seen first
        xcb_test_fake_input(mConnection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(mConnection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                            0);
        return xcb_flush(mConnection) > 0;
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
    xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data->root; }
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

// Keys the tests press (X key symbols).
inline constexpr uint32_t kKeyReturn = 0xff0d, kKeyEscape = 0xff1b, kKeyQ = 0x0071;

// Starts the program; `home`, when given, becomes its HOME (where its log
// goes).
inline pid_t start(const char *program, const std::string &home = {}) {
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

// Whether the child still runs (an ended one is left for waitForExit).
inline bool running(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// A window of the process other than its main window (a question), or
// nullopt after the limit.
inline std::optional<xcb_window_t> waitForAlert(XServer &x, pid_t pid, xcb_window_t main,
                                                std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        for (xcb_window_t window : x.windowsOf(pid))
            if (window != main)
                return window;
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

// Closes the window as its close button does and, when the program asks
// first (Tavrel), answers OK; false when the question did not come.
inline bool closeAnsweringOK(XServer &x, pid_t pid, xcb_window_t window, bool asks) {
    x.askToClose(window);
    if (!asks)
        return true;
    const std::optional<xcb_window_t> question = waitForAlert(x, pid, window);
    if (question)
        x.sendKey(*question, kKeyReturn);
    return question.has_value();
}

// The exit status once the process (a child, or an orphan this process
// reaps) has ended; nullopt when it is still there after the limit.
inline std::optional<int> exitStatusWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > end)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
    return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status))
                             : std::optional<int>(128 + WTERMSIG(status));
}

// The exit status, or nullopt when the process was still there after the
// limit (it is then killed).
inline std::optional<int> waitForExit(pid_t pid, std::chrono::seconds limit) {
    const std::optional<int> status = exitStatusWithin(pid, limit);
    if (!status) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return status;
}

// Kills the process when the scope ends (a failed check returns early),
// unless it has ended and been reaped, so that no program outlives its test
// and holds the test's output open.
class KillAtEnd {
public:
    explicit KillAtEnd(pid_t pid) : mPid(pid) {}
    ~KillAtEnd() {
        if (mPid > 0 && kill(mPid, 0) == 0) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
    }
    KillAtEnd(const KillAtEnd &) = delete;
    KillAtEnd &operator=(const KillAtEnd &) = delete;

private:
    pid_t mPid;
};

// The strip is titleBarHeight tall, painted at both ends in the same colour
// row by row (the logo's left column stretched across it, or black), and
// the frame below differs from its last row.
inline bool showsTitleBarOverFrame(const QImage &window, int titleBarHeight) {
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

} // namespace testing_support
