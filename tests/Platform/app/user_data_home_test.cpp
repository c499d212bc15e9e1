#include "Platform/app/user_data_home.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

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

} // namespace
