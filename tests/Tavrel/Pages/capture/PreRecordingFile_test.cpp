// The pre-recording's file name: "KTW_" and random characters with ".mov",
// new, in the user's runtime folder, and nowhere without one.

#include "Tavrel/Pages/PreRecordingFile.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

// Both names are made before either file exists, so the second cannot differ just because the
// first was found on disk; the name itself has to change from call to call.
TEST(PreRecordingFile, ANewNameInTheRuntimeFolderWithItsExtension) {
    TempDir runtime;
    const ScopedEnv folder("XDG_RUNTIME_DIR", runtime.path().string());
    const auto first = tavrel::makePreRecordingPath();
    const auto second = tavrel::makePreRecordingPath();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    for (const std::string &path : {*first, *second}) {
        const std::filesystem::path made(path);
        EXPECT_EQ(made.parent_path(), runtime.path());
        EXPECT_TRUE(
            std::regex_match(made.filename().string(), std::regex("KTW_[A-Za-z0-9]{6}\\.mov")))
            << path;
        EXPECT_FALSE(std::filesystem::exists(made)) << "left for the movie file output to make";
    }
}

TEST(PreRecordingFile, NoRuntimeFolderNoName) {
    const ScopedEnv folder("XDG_RUNTIME_DIR", std::nullopt);
    std::string reason;
    EXPECT_EQ(tavrel::makePreRecordingPath(&reason), std::nullopt);
    EXPECT_NE(reason.find("XDG_RUNTIME_DIR"), std::string::npos) << reason;

    // This guard is stacked on the first and destroyed before it. The reason string is reused, and
    // the first failure had no cause to mention this path, so finding it shows that the second
    // call wrote its own text.
    const ScopedEnv gone("XDG_RUNTIME_DIR", "/nonexistent/runtime");
    EXPECT_EQ(tavrel::makePreRecordingPath(&reason), std::nullopt);
    EXPECT_NE(reason.find("/nonexistent/runtime"), std::string::npos) << reason;
}

TEST(PreRecordingFile, RemovingTakesTheMovieAndItsWorkingFile) {
    TempDir folder;
    const std::string movie = (folder.path() / "KTW_abcdef.mov").string();
    // Each temporary stream closes at the end of its statement, so the files are complete before
    // the removal.
    std::ofstream(movie) << "movie";
    std::ofstream(movie + ".part") << "part";
    // Same folder and same extension: it survives only if removal goes by the given name and not
    // by a pattern.
    std::ofstream((folder.path() / "other.mov").string()) << "other";
    tavrel::removePreRecordingFiles(movie);
    EXPECT_FALSE(std::filesystem::exists(movie));
    EXPECT_FALSE(std::filesystem::exists(movie + ".part"));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "other.mov"));
}

} // namespace
