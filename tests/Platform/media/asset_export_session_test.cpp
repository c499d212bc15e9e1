// The pass-through export's refusals; a successful export of a recorded
// movie is in the capture layer's tests.

#include "Platform/media/asset_export_session.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace platform;
using testing_support::TempDir;

// Each case expects the same outcome: the callback runs, the status is Failed and the error has
// text. The user's file and the absent new.mp4 are checked once at the end, after every case has
// run.
TEST(AssetExportSession, OntoAnExistingNameOrOfAMissingMovieFailsAndLeavesEntriesAlone) {
    TempDir folder;
    const auto existing = folder.path() / "taken.mp4";
    std::ofstream(existing) << "the user's own file";
    const auto movie = folder.path() / "movie.mov";
    std::ofstream(movie) << "not a movie";
    struct Case {
        const char *meaning;
        std::filesystem::path input;
        std::filesystem::path output;
    };
    const Case cases[] = {
        {"an existing output", movie, existing},
        {"a missing input", folder.path() / "missing.mov", folder.path() / "new.mp4"},
        {"an input that is no movie", movie, folder.path() / "new.mp4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.meaning);
        auto session = AssetExportSession::create(c.input.string(), AssetExportPreset::Passthrough);
        session->setOutputURL(c.output.string());
        session->setOutputFileType(AssetFileType::MPEG4);
        // Atomic because the completion callback may run on another thread while this one polls.
        std::atomic<bool> done{false};
        session->exportAsynchronously([&] { done = true; });
        // Polls in 1 ms steps for about five seconds at least, so a callback that never comes
        // fails the assertion below instead of hanging the test.
        for (int i = 0; i < 5000 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(done);
        EXPECT_EQ(session->status(), AssetExportSessionStatus::Failed);
        EXPECT_FALSE(session->error().empty());
    }
    // Two of the cases name new.mp4 as output, so one check afterwards shows that neither failure
    // left a partial file behind.
    EXPECT_EQ(testing_support::readFile(existing), "the user's own file");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "new.mp4"));
}

} // namespace
