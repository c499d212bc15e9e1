// The three programs started as a user starts them, on the test run's X
// server (each with the temporary home of the test): each shows its window
// with its title bar over its frame, and quits with status 0 when its window
// is closed. A screenshot of each window is kept in build/<tree>/screens/.

#include "tests/support/qt_application.h"
#include "tests/support/screens.h"
#include "tests/support/temp_dir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <spawn.h>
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

pid_t start(const char *program) {
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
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

TEST(Programs, TavrelCarriesTheHelpPageOnTheDeviceDriverAmongItsResources) {
    const auto page =
        std::filesystem::path(SUITE_TAVREL_PROGRAM).parent_path() / "Resources" / "DriverHelp.html";
    const std::string html = testing_support::readFile(page);
    EXPECT_NE(html.find("v4l2-ctl --list-devices"), std::string::npos) << page;
}

} // namespace
