// The suite installed from this build tree into a temporary prefix, as
// "cmake --install" gives it to a user: the layout, the desktop entry, the
// icon and the udev rule; then the installed Portiq, started on the test
// run's X server, copies the real Tavrel and Sondel into the data folder
// and, on a click on a program's button, starts that program from its copy
// and quits.

#include "tests/programs/x_session.h"
#include "tests/support/qt_application.h"
#include "tests/support/screens.h"
#include "tests/support/temp_dir.h"

#include "Platform/app/user_data_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

// Runs the command with its output in `log`; its exit status (-1 when it
// could not be run).
int run(const std::vector<std::string> &command, const fs::path &log) {
    std::vector<std::string> arguments = command;
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool isProgramFile(const fs::path &file) {
    struct stat status {};
    return stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           (status.st_mode & S_IXUSR) && (status.st_mode & S_IXOTH);
}

fs::path executableOf(pid_t pid) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
}

// Waits until the window shows its title bar over its frame; the last grab.
QImage waitForTitleBar(XServer &x, xcb_window_t window, int titleBarHeight) {
    QImage shown;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
        shown = x.grab(window);
        if (showsTitleBarOverFrame(shown, titleBarHeight))
            break;
        std::this_thread::sleep_for(50ms);
    }
    return shown;
}

constexpr int kPortiqTitleBar = 45;

// Portiq's program buttons: the middle of each in the window (the title bar
// over the frame, the button's place in the frame).
struct Button {
    const char *program;
    int x, y;
    int titleBarHeight; // of the started program's window
} kButtons[] = {
    {"Tavrel", 40 + 100, kPortiqTitleBar + 64 + 90, 27},
    {"Sondel", 280 + 100, kPortiqTitleBar + 64 + 90, 42},
};

TEST(InstalledSuite, GivesTheLayoutAndItsPortiqStartsTheCopiesOfTavrelAndSondel) {
    SKIP_UNDER_THREAD_SANITIZER(); // the programs run Qt's xcb and D-Bus threads
    // The started programs leave Portiq detached: they come to this process
    // when Portiq has gone, to be reaped here.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    TempDir prefix;
    const fs::path log = prefix.path() / "install.log";
    ASSERT_EQ(
        run({SUITE_CMAKE_COMMAND, "--install", SUITE_BUILD_DIR, "--prefix", prefix.path()}, log), 0)
        << readFile(log);

    const fs::path portiq = prefix.path() / "bin/portiq";
    const fs::path resources = prefix.path() / "lib/portiq/Resources";
    for (const fs::path &program :
         {portiq, resources / "Tavrel.app/Tavrel", resources / "Sondel.app/Sondel"})
        EXPECT_TRUE(isProgramFile(program)) << program;
    const std::string entry = readFile(prefix.path() / "share/applications/portiq.desktop");
    EXPECT_NE(entry.find("Exec=\"" + portiq.string() + "\"\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Icon=portiq\n"), std::string::npos) << entry;
    EXPECT_TRUE(
        fs::is_regular_file(prefix.path() / "share/icons/hicolor/scalable/apps/portiq.svg"));
    const std::string rule = readFile(prefix.path() / "lib/udev/rules.d/70-tq500.rules");
    EXPECT_NE(rule.find("ATTR{idVendor}==\"0572\", ATTR{idProduct}==\"8b30\""), std::string::npos)
        << rule;
    EXPECT_TRUE(fs::is_directory(prefix.path() / "share/tavrel-suite"))
        << "where the audio processor's image may go";

    XServer x;
    ASSERT_TRUE(x.connected()) << "no X server on DISPLAY";
    const fs::path dataFolder = platform::userDataHome() / "ZAVRIKPalindor";
    for (const Button &button : kButtons) {
        SCOPED_TRACE(button.program);
        const std::string name = button.program;
        const pid_t pid = start(portiq.c_str());
        ASSERT_GT(pid, 0);
        const KillAtEnd portiqEnds(pid);
        std::optional<xcb_window_t> window;
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!window && std::chrono::steady_clock::now() < end) {
            window = x.windowOf(pid);
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(window.has_value()) << "Portiq shows no window";
        EXPECT_TRUE(
            showsTitleBarOverFrame(waitForTitleBar(x, *window, kPortiqTitleBar), kPortiqTitleBar));

        // The copies are made before the window shows.
        const fs::path copy = dataFolder / (name + ".app") / name;
        for (const char *each : {"Tavrel", "Sondel"}) {
            const fs::path copied = dataFolder / (std::string(each) + ".app") / each;
            EXPECT_TRUE(isProgramFile(copied)) << copied;
            EXPECT_TRUE(readFile(copied) ==
                        readFile(resources / (std::string(each) + ".app") / each))
                << copied << " is no copy of the installed program";
        }

        // A click on the button; tried again only while Portiq stays, in case
        // another test's window took it.
        std::optional<int> status;
        const auto pressed = std::chrono::steady_clock::now();
        for (int attempt = 0; attempt < 3 && !status; ++attempt) {
            x.raise(*window);
            ASSERT_TRUE(x.click(*window, button.x, button.y));
            status = exitStatusWithin(pid, 5s);
        }
        ASSERT_TRUE(status.has_value()) << "Portiq still runs after its button was pressed";
        EXPECT_EQ(*status, 0);
        std::cout << name << ": Portiq gone "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - pressed)
                         .count()
                  << " ms after the click\n";

        // The program runs from its copy and shows its window.
        pid_t started = -1;
        std::optional<xcb_window_t> shown;
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!shown && std::chrono::steady_clock::now() < until) {
            shown =
                x.windowOfProcess([&](pid_t each) { return executableOf(each) == copy; }, &started);
            std::this_thread::sleep_for(50ms);
        }
        const KillAtEnd startedEnds(started);
        ASSERT_TRUE(shown.has_value()) << name << " shows no window from " << copy;
        const QImage image = waitForTitleBar(x, *shown, button.titleBarHeight);
        image.save(
            QString::fromStdString(screenshotPath("installed_portiq_started_" + name).string()));
        EXPECT_TRUE(showsTitleBarOverFrame(image, button.titleBarHeight));

        EXPECT_TRUE(closeAnsweringOK(x, started, *shown, name == "Tavrel"))
            << name << " asked nothing before closing";
        const std::optional<int> ended = waitForExit(started, 30s);
        ASSERT_TRUE(ended.has_value()) << name << " still runs after its window was closed";
        EXPECT_EQ(*ended, 0);
        // What Portiq left behind for this process to reap.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
}

} // namespace
