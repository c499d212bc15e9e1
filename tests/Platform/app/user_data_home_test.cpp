/*
 * Checks how the platform's folder lookups turn environment variables and a user-dirs.dirs file
 * into paths. The tests set the variables through ScopedEnv guards, call a lookup and compare its
 * result, so the scope of a guard decides which value the call sees. The test of the user folders
 * also writes the file into a temporary config folder, rewriting it for each row of its table.
 */
#include "Platform/app/user_data_home.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;
using Folders = std::vector<std::filesystem::path>;

TEST(UserDataHomeTest, FollowsTheXdgRules) {
    struct Case {
        const char *what;
        // No value stands for an unset variable and "" for one that is set but empty. These are
        // different inputs, although the lookup treats both as unusable.
        std::optional<std::string> xdgDataHome, home;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME set", "/data/me", "/home/me", "/data/me"},
        {"XDG_DATA_HOME unset", std::nullopt, "/home/me", "/home/me/.local/share"},
        {"XDG_DATA_HOME empty", "", "/home/me", "/home/me/.local/share"},
        {"XDG_DATA_HOME relative", "data", "/home/me", "/home/me/.local/share"},
        {"neither", std::nullopt, std::nullopt, ""},
    };
    for (const Case &c : cases) {
        const ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome);
        const ScopedEnv home("HOME", c.home);
        EXPECT_EQ(platform::userDataHome(), c.expected) << c.what;
    }
}

TEST(UserDataHomeTest, TheConfigFolderFollowsTheSameRules) {
    const ScopedEnv home("HOME", "/home/me");
    {
        const ScopedEnv xdg("XDG_CONFIG_HOME", "/config/me");
        EXPECT_EQ(platform::userConfigHome(), "/config/me");
    }
    // The guard for the absolute value has gone out of scope with its block. A relative value is
    // passed over like a missing one, which leaves .config below HOME.
    const ScopedEnv relative("XDG_CONFIG_HOME", "config");
    EXPECT_EQ(platform::userConfigHome(), "/home/me/.config");
}

TEST(UserDataHomeTest, TheRuntimeFolderHasNoStandIn) {
    // HOME is set on purpose: the empty results below then show that the lookup does not fall back
    // on it.
    const ScopedEnv home("HOME", "/home/me");
    {
        const ScopedEnv xdg("XDG_RUNTIME_DIR", "/run/user/1000");
        EXPECT_EQ(platform::userRuntimeFolder(), "/run/user/1000");
    }
    for (const std::optional<std::string> &unusable : {std::optional<std::string>("run"),
                                                        std::optional<std::string>(""),
                                                        std::optional<std::string>()}) {
        const ScopedEnv xdg("XDG_RUNTIME_DIR", unusable);
        EXPECT_EQ(platform::userRuntimeFolder(), "") << unusable.value_or("unset");
    }
}

TEST(UserDataHomeTest, SystemDataFoldersComeFromXdgDataDirs) {
    struct Case {
        const char *what;
        std::optional<std::string> variable;
        Folders expected;
    };
    // Entries are split at the colons. "share::/usr/share:" gives "share", "", "/usr/share" and
    // "", of which only the third is an absolute path. When no entry is left, the two standard
    // folders are returned, the same as for an unset variable.
    const Case cases[] = {
        {"in order", "/opt/share:/usr/share", {"/opt/share", "/usr/share"}},
        {"relative and empty entries left out", "share::/usr/share:", {"/usr/share"}},
        {"unset", std::nullopt, {"/usr/local/share", "/usr/share"}},
        {"nothing usable", ":relative", {"/usr/local/share", "/usr/share"}},
    };
    for (const Case &c : cases) {
        const ScopedEnv dirs("XDG_DATA_DIRS", c.variable);
        EXPECT_EQ(platform::systemDataFolders(), c.expected) << c.what;
    }
}

TEST(UserDataHomeTest, UserFoldersComeFromUserDirsDirs) {
    TempDir config;
    // The lookup finds user-dirs.dirs through the config folder, so this keeps the file of whoever
    // runs the tests out of the results.
    const ScopedEnv configHome("XDG_CONFIG_HOME", config.path().string());
    const ScopedEnv home("HOME", "/home/me");
    struct Case {
        const char *what;
        std::string dirs;
        std::filesystem::path expected;
    };
    // A line counts only with a quoted value that is absolute or begins with $HOME as a whole
    // word. Backslashes before quotes are dropped, and so is a trailing slash: "$HOME/" gives
    // /home/me.
    const Case cases[] = {
        {"under home", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n", "/home/me/Filme"},
        {"absolute, blanks and escapes",
         "# a comment\n  XDG_VIDEOS_DIR = \"/media/my \\\"films\\\"/\"\n", "/media/my \"films\""},
        {"home itself", "XDG_VIDEOS_DIR=\"$HOME/\"\n", "/home/me"},
        {"the last line holds", "XDG_VIDEOS_DIR=\"$HOME/A\"\nXDG_VIDEOS_DIR=\"$HOME/B\"\n",
         "/home/me/B"},
        {"another folder only", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n", "/home/me/Videos"},
        {"relative value ignored", "XDG_VIDEOS_DIR=\"Filme\"\n", "/home/me/Videos"},
        {"unquoted value ignored", "XDG_VIDEOS_DIR=$HOME/Filme\n", "/home/me/Videos"},
        {"$HOMEx is not home", "XDG_VIDEOS_DIR=\"$HOMEx\"\n", "/home/me/Videos"},
    };
    for (const Case &c : cases) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the lookup reads it.
        std::ofstream(config.path() / "user-dirs.dirs", std::ios::trunc) << c.dirs;
        EXPECT_EQ(platform::userFolder("VIDEOS", "Videos"), c.expected) << c.what;
    }
    std::filesystem::remove(config.path() / "user-dirs.dirs");
    EXPECT_EQ(platform::userFolder("MUSIC", "Music"), "/home/me/Music") << "no file";
}

} // namespace
