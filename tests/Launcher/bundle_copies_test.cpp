// The check a copy must pass before Portiq starts it, and the data folder's
// own check.

#include "Launcher/BundleCopies.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr uid_t kNobody = 65534;

TEST(BundleCopies, OnlyABundleThatIsTheUsersAloneWithARunnableProgramPasses) {
    struct Case {
        const char *what;
        std::function<void(const fs::path &bundle)> spoil;
        const char *fault; // part of the fault text; nullptr when it passes
        bool needsRoot = false;
    } cases[] = {
        {"as copied", [](const fs::path &) {}, nullptr},
        {"a file in it writable by others",
         [](const fs::path &b) { chmod((b / "Resources" / "note.txt").c_str(), 0666); },
         "note.txt is writable by group or others"},
        {"a folder in it writable by the group",
         [](const fs::path &b) { chmod((b / "Resources").c_str(), 0775); },
         "Resources is writable by group or others"},
        {"the bundle folder writable by others", [](const fs::path &b) { chmod(b.c_str(), 0757); },
         "Tavrel.app is writable by group or others"},
        {"no program file", [](const fs::path &b) { fs::remove(b / "Tavrel"); },
         "Tavrel is no program file"},
        {"a program the user may not run",
         [](const fs::path &b) { chmod((b / "Tavrel").c_str(), 0644); },
         "Tavrel is no program file"},
        {"the program a link",
         [](const fs::path &b) {
             fs::rename(b / "Tavrel", b / "real");
             fs::create_symlink("real", b / "Tavrel");
         },
         "Tavrel is no program file"},
        {"a file in it another user's",
         [](const fs::path &b) {
             ASSERT_EQ(chown((b / "Resources" / "note.txt").c_str(), kNobody, kNobody), 0);
         },
         "note.txt belongs to user 65534", true},
        {"a plain file, not a bundle",
         [](const fs::path &b) {
             fs::remove_all(b);
             std::ofstream(b) << "x";
         },
         "is not a folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) {
            std::cout << "skipped without root: " << c.what << "\n";
            continue;
        }
        testing_support::TempDir folder;
        const fs::path bundle = folder.path() / "Tavrel.app";
        fs::create_directories(bundle / "Resources");
        std::ofstream(bundle / "Tavrel") << "#!/bin/sh\n";
        std::ofstream(bundle / "Resources" / "note.txt") << "note";
        chmod(bundle.c_str(), 0755);
        chmod((bundle / "Resources").c_str(), 0755);
        chmod((bundle / "Tavrel").c_str(), 0755);
        chmod((bundle / "Resources" / "note.txt").c_str(), 0644);
        c.spoil(bundle);

        const std::string fault = portiq::privateBundleFault(bundle, geteuid());
        if (c.fault)
            EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        else
            EXPECT_EQ(fault, "");
    }
}

TEST(BundleCopies, ACopyKeepsTheExecutableBitsButNoWriteBitsForOthers) {
    testing_support::TempDir carried, data;
    const fs::path source = carried.path() / "Sondel.app";
    fs::create_directories(source);
    std::ofstream(source / "Sondel") << "#!/bin/sh\n";
    std::ofstream(source / "data.bin") << "d";
    // A build tree made under a permissive umask.
    chmod((source / "Sondel").c_str(), 06777);
    chmod((source / "data.bin").c_str(), 0664);
    chmod(source.c_str(), 0777);

    const portiq::BundleCopier::Result result =
        portiq::FileBundleCopier(geteuid()).replaceCopy(source, data.path());

    EXPECT_EQ(result.fault, "");
    ASSERT_EQ(result.copy, data.path() / "Sondel.app");
    struct stat status {};
    ASSERT_EQ(stat((result.copy / "Sondel").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    ASSERT_EQ(stat((result.copy / "data.bin").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    ASSERT_EQ(stat(result.copy.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

TEST(BundleCopies, ADataFolderThatIsNotAFolderIsRefused) {
    testing_support::TempDir home;
    testing_support::ScopedEnv dataHome("XDG_DATA_HOME", home.path().string());
    std::ofstream(home.path() / portiq::kDataFolderName) << "a file";

    const portiq::DataFolder folder = portiq::makeDataFolder(geteuid());

    EXPECT_NE(folder.fault.find("is not a folder"), std::string::npos) << folder.fault;
}

} // namespace
