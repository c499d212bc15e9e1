// Portiq's start-up copies and its buttons, on the real file system with
// small stand-in bundles: each bundle's program is a script that writes a
// marker file with its own path and its arguments.

#include "Launcher/MainViewControllerLogic.h"

#include "Platform/app/user_data_home.h"
#include "tests/Launcher/launcher_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::RecordingWorkspace;
using testing_support::TempDir;
using testing_support::writeFile;

constexpr uid_t kNobody = 65534;

mode_t modeOf(const fs::path &path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Markers written by the started stand-ins.
class Markers {
public:
    Markers() : mEnv("PORTIQ_TEST_MARKERS", mFolder.path().string()) {}

    // The lines the program wrote, once it has: its path, its argument count
    // and its arguments; nullopt when it did not start within the limit.
    std::optional<std::vector<std::string>> waitFor(const std::string &name,
                                                    std::chrono::seconds limit = 10s) const {
        const fs::path file = mFolder.path() / (name + ".started");
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!fs::exists(file)) {
            if (std::chrono::steady_clock::now() > end)
                return std::nullopt;
            std::this_thread::sleep_for(10ms);
        }
        std::vector<std::string> lines;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    TempDir mFolder;
    testing_support::ScopedEnv mEnv;
};

// The real copies, with the order in which they were asked for.
class WatchedCopier final : public portiq::BundleCopier {
public:
    Result replaceCopy(const fs::path &source, const fs::path &folder) override {
        asked.push_back(source.filename().string());
        if (failing)
            return {{}, "the disk is full"};
        return real.replaceCopy(source, folder);
    }
    portiq::FileBundleCopier real{geteuid()};
    std::vector<std::string> asked;
    bool failing = false;
};

class LauncherLogic : public testing_support::WithLauncherServices<QCoreApplication> {
protected:
    fs::path dataFolder() const { return platform::userDataHome() / "ZAVRIKPalindor"; }

    std::unique_ptr<portiq::MainViewControllerLogic> makeLogic(platform::Workspace &workspace) {
        return std::make_unique<portiq::MainViewControllerLogic>(
            portiq::MainViewControllerLogic::Services{workspace, mScheduler, mAlerts, mCopier},
            mBundles.folder(), geteuid());
    }

    WatchedCopier mCopier;
};

TEST_F(LauncherLogic, FirstStartMakesBothCopiesSondelFirstInAPrivateDataFolder) {
    auto logic = makeLogic(mWorkspace);
    logic->copyApplication();

    EXPECT_EQ(logic->dataFolder(), dataFolder());
    EXPECT_EQ(modeOf(dataFolder()), 0700u) << "made by Portiq for the user alone";
    EXPECT_EQ(mCopier.asked, (std::vector<std::string>{"Sondel.app", "Tavrel.app"}));
    for (const std::string name : {"Tavrel", "Sondel"}) {
        SCOPED_TRACE(name);
        const fs::path copy = dataFolder() / (name + ".app");
        EXPECT_EQ(testing_support::readFile(copy / name),
                  testing_support::readFile(mBundles.bundle(name) / name));
        EXPECT_EQ(modeOf(copy / name), 0755u) << "keeps its executable bits";
        EXPECT_EQ(testing_support::readFile(copy / "Resources" / "note.txt"), name);
        EXPECT_EQ(logic->programToStart(name), copy / name);
    }
    // Nothing else is left in the folder (no half copy under another name).
    size_t entries = 0;
    for ([[maybe_unused]] const fs::directory_entry &entry : fs::directory_iterator(dataFolder()))
        ++entries;
    EXPECT_EQ(entries, 2u);
    EXPECT_TRUE(mWorkspace.requests.empty()) << "nothing is started before a press";
}

TEST_F(LauncherLogic, EveryStartReplacesWhateverIsAtTheCopysPlace) {
    TempDir usersOwn;
    writeFile(usersOwn.path() / "keep.txt", "mine", fs::perms(0644));
    struct Case {
        const char *what;
        std::function<void(const fs::path &place)> leave;
    } cases[] = {
        {"the previous start's copy, changed since",
         [](const fs::path &place) {
             writeFile(place / "Tavrel", "#!/bin/sh\nexit 3\n", fs::perms(0755));
             writeFile(place / "extra.txt", "old", fs::perms(0644));
         }},
        {"a stale plain file",
         [](const fs::path &place) { writeFile(place, "not a bundle", fs::perms(0644)); }},
        {"a link to a folder of the user's",
         [&](const fs::path &place) { fs::create_directory_symlink(usersOwn.path(), place); }},
        {"an empty folder", [](const fs::path &place) { fs::create_directories(place); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dataFolder());
        fs::create_directories(dataFolder());
        fs::permissions(dataFolder(), fs::perms(0700));
        const fs::path place = dataFolder() / "Tavrel.app";
        c.leave(place);

        auto logic = makeLogic(mWorkspace);
        logic->copyApplication();

        EXPECT_TRUE(fs::is_directory(fs::symlink_status(place)));
        EXPECT_EQ(testing_support::readFile(place / "Tavrel"),
                  testing_support::readFile(mBundles.bundle("Tavrel") / "Tavrel"));
        EXPECT_FALSE(fs::exists(place / "extra.txt"));
        EXPECT_EQ(logic->programToStart("Tavrel"), place / "Tavrel");
        EXPECT_EQ(testing_support::readFile(usersOwn.path() / "keep.txt"), "mine")
            << "a link goes, not what it names";
    }
}

// The stand-ins really run: from their copies, with no arguments and with
// Portiq's environment (their marker folder comes from it); Portiq quits
// 0.15 s after the press.
TEST_F(LauncherLogic, APressStartsTheCopyWithNoArgumentsAndQuitsAFewTenthsLater) {
    platform::DesktopWorkspace desktop;
    for (const std::string name : {"Tavrel", "Sondel"}) {
        SCOPED_TRACE(name);
        Markers markers;
        mExitStatus.reset();
        auto logic = makeLogic(desktop);
        logic->copyApplication();

        name == "Tavrel" ? logic->onClickTavrel() : logic->onClickSondel();

        const auto started = markers.waitFor(name);
        ASSERT_TRUE(started.has_value()) << "the program did not start";
        EXPECT_EQ(*started, (std::vector<std::string>{
                                (dataFolder() / (name + ".app") / name).string(), "0"}));
        mScheduler.advance(portiq::kTerminateDelay - 1ms);
        EXPECT_FALSE(mExitStatus.has_value());
        mScheduler.advance(1ms);
        EXPECT_EQ(mExitStatus, 0);
        EXPECT_TRUE(mAlerts.asked.empty());
    }
}

TEST_F(LauncherLogic, ADataFolderOthersCouldWriteToIsRefusedAndTheCarriedBundleStarts) {
    struct Case {
        const char *what;
        mode_t mode;
        bool ownedByNobody;
    } cases[] = {
        {"writable by others", 0777, false},
        {"writable by the group", 0770, false},
        {"another user's", 0755, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dataFolder());
        // Someone else's program waits there under the copy's name.
        writeFile(dataFolder() / "Tavrel.app" / "Tavrel", "#!/bin/sh\nexit 9\n", fs::perms(0755));
        chmod(dataFolder().c_str(), c.mode);
        if (c.ownedByNobody && chown(dataFolder().c_str(), kNobody, kNobody) != 0) {
            std::cout << "skipped: no permission to give a folder to another user\n";
            continue;
        }
        mWorkspace.requests.clear();
        mCopier.asked.clear();
        testing_support::SystemLogCapture log;
        auto logic = makeLogic(mWorkspace);
        logic->copyApplication();

        EXPECT_TRUE(mCopier.asked.empty()) << "nothing is copied into it";
        EXPECT_EQ(testing_support::readFile(dataFolder() / "Tavrel.app" / "Tavrel"),
                  "#!/bin/sh\nexit 9\n")
            << "nor removed from it";
        logic->onClickTavrel();

        ASSERT_EQ(mWorkspace.requests.size(), 1u);
        EXPECT_EQ(mWorkspace.requests[0].target, mBundles.bundle("Tavrel") / "Tavrel");
        EXPECT_TRUE(mWorkspace.requests[0].arguments.empty());
        const std::vector<std::string> lines = log.linesSoFar();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(dataFolder().string()), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.ownedByNobody ? "belongs to user 65534" : "writable by"),
                  std::string::npos)
            << lines[0];
    }
}

TEST_F(LauncherLogic, ACopyThatWasNotMadeInThisRunIsNeverStarted) {
    // The previous start's copy is there, but this start's copy fails.
    auto first = makeLogic(mWorkspace);
    first->copyApplication();
    mCopier.failing = true;
    testing_support::SystemLogCapture log;
    auto logic = makeLogic(mWorkspace);
    logic->copyApplication();

    logic->onClickSondel();

    ASSERT_EQ(mWorkspace.requests.size(), 1u);
    EXPECT_EQ(mWorkspace.requests[0].target, mBundles.bundle("Sondel") / "Sondel");
    ASSERT_EQ(log.linesSoFar().size(), 1u);
    EXPECT_NE(log.linesSoFar()[0].find("the disk is full"), std::string::npos);
}

TEST_F(LauncherLogic, WithoutADataHomeTheCopiesGoToAPrivateFolderMadeForThisRun) {
    TempDir temporary;
    testing_support::ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
    testing_support::ScopedEnv noHome("HOME", std::nullopt);
    testing_support::ScopedEnv tmp("TMPDIR", temporary.path().string());
    auto logic = makeLogic(mWorkspace);
    logic->copyApplication();

    EXPECT_EQ(logic->dataFolder().parent_path(), temporary.path());
    EXPECT_EQ(modeOf(logic->dataFolder()), 0700u);
    EXPECT_EQ(logic->programToStart("Tavrel"), logic->dataFolder() / "Tavrel.app" / "Tavrel");
    EXPECT_FALSE(fs::exists("/tmp/ktw/Tavrel.app"));

    // A second run does not take the first one's folder.
    auto second = makeLogic(mWorkspace);
    second->copyApplication();
    EXPECT_NE(second->dataFolder(), logic->dataFolder());
}

TEST_F(LauncherLogic, AStartThatFailsIsToldInAnAlertThenPortiqQuits) {
    struct Case {
        const char *what;
        bool carried;
        bool workspaceStarts;
        size_t startRequests;
    } cases[] = {
        {"the workspace cannot start the copy", true, false, 1},
        {"Portiq carries no bundle", false, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.carried)
            fs::remove_all(mBundles.bundle("Tavrel"));
        mWorkspace.answer = c.workspaceStarts;
        mWorkspace.requests.clear();
        mExitStatus.reset();
        mAlerts.answer(ui::kAlertOK);
        testing_support::SystemLogCapture log;
        auto logic = makeLogic(mWorkspace);
        logic->copyApplication();

        logic->onClickTavrel();

        EXPECT_EQ(mWorkspace.requests.size(), c.startRequests);
        ASSERT_EQ(mAlerts.asked.size(), 1u);
        EXPECT_EQ(mAlerts.asked[0].message,
                  "Tavrel could not be started. Reinstall the suite, then try again.");
        EXPECT_FALSE(mAlerts.asked[0].yesNo);
        EXPECT_EQ(log.linesSoFar().size(), 1u);
        mScheduler.advance(portiq::kTerminateDelay);
        EXPECT_EQ(mExitStatus, 0);
        mAlerts.asked.clear();
    }
}

TEST_F(LauncherLogic, ExitQuitsAtOnceAndHelpOpensTheSuitesHelpLink) {
    auto logic = makeLogic(mWorkspace);
    logic->copyApplication();

    EXPECT_TRUE(logic->onHelp());
    ASSERT_EQ(mWorkspace.requests.size(), 1u);
    EXPECT_EQ(mWorkspace.requests[0].kind, RecordingWorkspace::Kind::OpenURL);
    EXPECT_EQ(mWorkspace.requests[0].target,
              "https://support.zavrik.example/palindor/ug.php?pd=PLD&lang=en&os=Mac");
    EXPECT_FALSE(mExitStatus.has_value());

    logic->onClickExit();
    EXPECT_EQ(mExitStatus, 0);
}

} // namespace
