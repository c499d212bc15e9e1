/*
 * Tests how DesktopWorkspace starts programs and hands files and addresses to the desktop. A probe
 * program takes the place of the real opener and writes the arguments it received to a file, which
 * the test waits for and compares with what it passed in. The file browser is reached over D-Bus:
 * the fixture points the session address at nothing, and one test brings a private bus with a fake
 * file manager instead.
 */
#include "Platform/app/workspace.h"

#include "tests/support/dbus/fake_desktop_services.h"
#include "tests/support/argv_probe.h"
#include "tests/support/private_bus.h"
#include "tests/support/qt_application.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using platform::DesktopWorkspace;
using testing_support::argvProbeProgram;
using testing_support::FakeDesktopServices;
using testing_support::PrivateBus;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::waitForProbeArguments;
using Arguments = std::vector<std::string>;

// A name that a shell would split, expand and choke on.
const std::string kAwkwardName = "take 1; $HOME 'quoted' \"double\" (copy) `tick` *.mov";

// Holds what the tests share: a temporary folder, the variable that tells the probe where to
// write, and a session bus address that leads nowhere. Members are destroyed in reverse order, so
// the variables are restored before the folder goes.
class Workspace : public testing_support::WithCoreApplication {
protected:
    void SetUp() override { SKIP_UNDER_THREAD_SANITIZER(); }

    // The probe writes its arguments here.
    std::filesystem::path probeOutput(const std::string &name) {
        // Each launch in a test needs a name of its own, or the wait could be satisfied by the
        // arguments of an earlier one.
        const std::filesystem::path file = mFolder.path() / (name + ".args");
        // Assigning the new guard directly would construct it while the old one is alive. The old
        // one's destructor would then run last and undo the new value.
        mProbeOut.reset(); // restores the variable before it is set anew
        mProbeOut = std::make_unique<ScopedEnv>("ARGV_PROBE_OUT", file.string());
        return file;
    }

    TempDir mFolder;
    std::unique_ptr<ScopedEnv> mProbeOut;
    // No file browser unless a test brings its own bus.
    ScopedEnv mNoSession{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session_bus"};
};

TEST_F(Workspace, AStartedProgramGetsItsArgumentsAsTheyAre) {
    // The empty argument and the line break would be lost or split if the arguments were joined
    // into a command line on the way.
    const Arguments arguments = {kAwkwardName, "--not-an-option-of-ours", "", "two\nlines"};
    const std::filesystem::path out = probeOutput("launch");
    DesktopWorkspace workspace;
    ASSERT_TRUE(workspace.launchProgram(argvProbeProgram(), arguments));
    EXPECT_EQ(waitForProbeArguments(out), arguments);
}

TEST_F(Workspace, FilesAndAddressesGoToTheOpenerAsOneArgument) {
    DesktopWorkspace workspace(argvProbeProgram());
    const std::filesystem::path file = mFolder.path() / kAwkwardName;
    std::ofstream(file) << "recording";

    struct Case {
        const char *what;
        std::function<bool()> request;
        Arguments expected;
    } cases[] = {
        {"file", [&] { return workspace.openFile(file); }, {file.string()}},
        {"address",
         [&] { return workspace.openURL("https://help.example.com/ug.php?pd=PLD&lang=en&os=Mac"); },
         {"https://help.example.com/ug.php?pd=PLD&lang=en&os=Mac"}},
        // No file browser on the bus: the file's folder opens instead.
        {"shown file",
         [&] { return workspace.showInFileBrowser(file); },
         {mFolder.path().string()}},
    };
    int n = 0;
    for (const Case &c : cases) {
        // The variable has to be set before the request, since a started program receives its
        // environment at launch.
        const std::filesystem::path out = probeOutput("open" + std::to_string(n++));
        ASSERT_TRUE(c.request()) << c.what;
        EXPECT_EQ(waitForProbeArguments(out), c.expected) << c.what;
    }
}

TEST_F(Workspace, ARelativeFileIsOpenedByItsAbsolutePath) {
    DesktopWorkspace workspace(argvProbeProgram());
    const std::filesystem::path out = probeOutput("relative");
    const std::filesystem::path before = std::filesystem::current_path();
    // The current folder belongs to the whole process. It is put back before ASSERT_TRUE, which
    // leaves the test at once when it fails.
    std::filesystem::current_path(mFolder.path());
    // A name like this would read as an option to the opener. Made absolute, it begins with a
    // slash and can only be a path.
    const bool started = workspace.openFile("-rf");
    std::filesystem::current_path(before);
    ASSERT_TRUE(started);
    EXPECT_EQ(waitForProbeArguments(out), Arguments{(mFolder.path() / "-rf").string()});
}

TEST_F(Workspace, WhatIsNoAddressOpensNothing) {
    DesktopWorkspace workspace(argvProbeProgram());
    // Each of these fails as an address: empty, without a scheme, shaped like an option, or with a
    // blank in the host.
    for (const char *address :
         {"", "ug.php?pd=PLD", "PRODUCT_HELPug.php?pd=PLD&lang=en&os=Mac", "-x", "https://a b/"})
        EXPECT_FALSE(workspace.openURL(address)) << address;
    EXPECT_FALSE(workspace.openFile(""));
    EXPECT_FALSE(workspace.launchProgram("", {}));
    EXPECT_FALSE(workspace.launchProgram(mFolder.path() / "no such program", {}));
}

TEST_F(Workspace, TheFileBrowserShowsTheFileWhenItIsThere) {
    // The bus and the fake service must be up before the workspace is asked, otherwise it would
    // open the folder with the opener, as in the test above.
    PrivateBus bus;
    ASSERT_TRUE(bus.running());
    FakeDesktopServices desktop(bus.address(), FakeDesktopServices::FileManager);
    ASSERT_TRUE(desktop.registered());
    const std::filesystem::path out = probeOutput("browser");
    DesktopWorkspace workspace(argvProbeProgram());
    const std::filesystem::path file = mFolder.path() / "20240101_120000 (1).mp4";
    ASSERT_TRUE(workspace.showInFileBrowser(file));
    const auto shown = desktop.calls().shownItems;
    ASSERT_EQ(shown.size(), 1u);
    // The file manager gets a file URI, not a plain path: the blank becomes %20 while the
    // parentheses stay as they are.
    EXPECT_EQ(shown[0], QStringList{"file://" + QString::fromStdString(mFolder.path().string()) +
                                    "/20240101_120000%20(1).mp4"});
    EXPECT_FALSE(std::filesystem::exists(out)) << "the opener was started as well";
}

} // namespace
