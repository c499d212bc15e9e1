#include "Platform/app/user_data_home.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using testing_support::ScopedEnv;

TEST(UserDataHomeTest, FollowsTheXdgRules) {
    struct Case {
        const char *what;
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
    const ScopedEnv relative("XDG_CONFIG_HOME", "config");
    EXPECT_EQ(platform::userConfigHome(), "/home/me/.config");
}

// The user-dirs.dirs file as xdg-user-dir reads it: the last line for the
// name holds; a path neither under $HOME nor absolute is not taken.
TEST(UserDataHomeTest, NamedFoldersComeFromUserDirsElseTheFallbackUnderHome) {
    testing_support::TempDir config;
    const ScopedEnv home("HOME", "/home/me");
    const ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    struct Case {
        const char *what;
        const char *file; // nullptr: no file
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"no file", nullptr, "/home/me/Music"},
        {"under home", "# comment\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\n", "/home/me/Tunes"},
        {"absolute", "XDG_MUSIC_DIR=\"/srv/music\"\n", "/srv/music"},
        {"the home itself", "XDG_MUSIC_DIR=\"$HOME/\"\n", "/home/me"},
        {"last line wins", "XDG_MUSIC_DIR=\"/a\"\nXDG_MUSIC_DIR=\"/b\"\n", "/b"},
        {"relative ignored", "XDG_MUSIC_DIR=\"Tunes\"\n", "/home/me/Music"},
        {"other names only", "XDG_VIDEOS_DIR=\"$HOME/Films\"\n", "/home/me/Music"},
        {"unquoted ignored", "XDG_MUSIC_DIR=$HOME/Tunes\n", "/home/me/Music"},
    };
    for (const Case &c : cases) {
        std::filesystem::remove(config.path() / "user-dirs.dirs");
        if (c.file)
            std::ofstream(config.path() / "user-dirs.dirs") << c.file;
        EXPECT_EQ(platform::userDirectory("MUSIC", "Music"), c.expected) << c.what;
    }
}

} // namespace
