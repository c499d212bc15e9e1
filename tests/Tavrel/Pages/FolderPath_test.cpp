/*
 * Splits folder paths into components, each with a title and the full path up to it, and checks
 * which folders may be dragged.
 */
#include "Tavrel/Pages/FolderPath.h"

#include <gtest/gtest.h>

namespace {

using tavrel::mayDragPathComponent;
using tavrel::pathComponents;

std::vector<std::string> titles(const std::filesystem::path &folder) {
    std::vector<std::string> result;
    for (const auto &component : pathComponents(folder))
        result.push_back(component.title);
    return result;
}

TEST(FolderPath, ComponentsFromTheRootEachWithItsOwnPath) {
    EXPECT_EQ(titles("/home/ann/Videos/Palindor"),
              (std::vector<std::string>{"/", "home", "ann", "Videos", "Palindor"}));
    // A trailing slash adds no empty component, and a path that does not start at the root gives
    // no components.
    EXPECT_EQ(titles("/home/ann/"), (std::vector<std::string>{"/", "home", "ann"}));
    EXPECT_EQ(titles("/"), (std::vector<std::string>{"/"}));
    EXPECT_EQ(titles("relative/path"), std::vector<std::string>{});
    EXPECT_EQ(titles(""), std::vector<std::string>{});

    const auto components = pathComponents("/media/my tapes/2024");
    ASSERT_EQ(components.size(), 4u);
    EXPECT_EQ(components[0].path, "/");
    EXPECT_EQ(components[2].path, "/media/my tapes");
    EXPECT_EQ(components[3].path, "/media/my tapes/2024");
}

// The root is level 0, /home level 1 and /home/ann level 2, so /home/ann/Videos at level 3 is the
// first that may be dragged.
TEST(FolderPath, OnlyFoldersThreeLevelsBelowTheRootOrDeeperMayBeDragged) {
    EXPECT_FALSE(mayDragPathComponent("/"));
    EXPECT_FALSE(mayDragPathComponent("/home"));
    EXPECT_FALSE(mayDragPathComponent("/home/ann"));
    EXPECT_TRUE(mayDragPathComponent("/home/ann/Videos"));
    EXPECT_TRUE(mayDragPathComponent("/home/ann/Videos/Palindor"));
}

} // namespace
