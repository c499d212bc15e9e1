/*
 * Checks how bundle paths are built from the resource folder, which is registered relative to the
 * executable, and what comes back when there is none.
 */
#include "Platform/app/program_info.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgramInfo, BundleResourcesLieBesideTheExecutable) {
    testing_support::TempDir resources;
    std::filesystem::create_directories(resources.path() / "Tavrel.app");
    const std::filesystem::path executableFolder = platform::executablePath().parent_path();
    ASSERT_FALSE(executableFolder.empty());
    platform::setProgramInfo(
        {"Portiq", "2.0", "", std::filesystem::relative(resources.path(), executableFolder)});

    EXPECT_EQ(platform::bundleResourcesFolder(), resources.path());
    EXPECT_EQ(platform::bundleResourcePath("Tavrel", "app"), resources.path() / "Tavrel.app");
    // No such bundle was created, so the lookup gives an empty path.
    EXPECT_EQ(platform::bundleResourcePath("Sondel", "app"), "");
    EXPECT_EQ(platform::bundleExecutablePath(resources.path() / "Tavrel.app"),
              resources.path() / "Tavrel.app" / "Tavrel");
    // The executable is named after the bundle folder without its extension; a trailing slash
    // makes no difference.
    EXPECT_EQ(platform::bundleExecutablePath("/data/Sondel.app/"), "/data/Sondel.app/Sondel");

    platform::setProgramInfo({"Tavrel", "2.0", "", ""});
    EXPECT_EQ(platform::bundleResourcesFolder(), "");
    EXPECT_EQ(platform::bundleResourcePath("Tavrel", "app"), "") << "no resource folder";
    // Reset, since later tests share this information.
    platform::setProgramInfo({});
}

} // namespace
