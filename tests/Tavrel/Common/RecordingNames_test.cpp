/*
 * Checks how a recording gets its name and folder: the default name from the local time, the
 * number added when a name is taken, the refused characters, and the byte limits on names and
 * folders. The limits work together, since a typed name must leave room for number and extension,
 * and a folder must leave room for a whole file name. The file cases run on real entries in
 * temporary folders.
 */
#include "Tavrel/Common/ContainString.h"
#include "Tavrel/Common/RecordingNames.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <time.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Pins the local time zone for one test.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *zone) : mEnv(std::in_place, "TZ", zone) { tzset(); }
    ~ScopedTimeZone() {
        // The variable has to go back before tzset reads it. Left to the member's own destruction,
        // that would happen after this body, and the C library would keep the test's zone; hence
        // the optional.
        mEnv.reset();
        tzset();
    }

private:
    std::optional<ScopedEnv> mEnv;
};

TEST(RecordingNames, TheDefaultNameIsTheMomentInLocalTime) {
    // In a POSIX zone string the offset is what is added to local time to get universal time, so
    // JST-9 lies nine hours ahead.
    ScopedTimeZone tokyo("JST-9");
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 58;
    // A negative value lets mktime work out itself whether summer time applies.
    local.tm_isdst = -1;
    const std::time_t moment = std::mktime(&local);
    EXPECT_EQ(ui::makeRecordFileName(moment), "20240131_235958");
    // The same instant is 14:59:58 in universal time: the zone is applied.
    EXPECT_EQ(moment, 1706713198);
    ScopedTimeZone utc("UTC0");
    EXPECT_EQ(ui::makeRecordFileName(moment), "20240131_145958");
}

void makeFile(const fs::path &path) {
    std::ofstream(path) << "x";
}

TEST(RecordingNames, AnEntryOfAnyKindTakesTheName) {
    // The bare name is tried first, then (1), (2) and so on, and the first free one wins. "abc
    // (1).mp4" alone therefore leaves "abc" free.
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> make;
        const char *expected;
    };
    const Case cases[] = {
        {"empty folder", [](const fs::path &) {}, "abc"},
        {"only the numbered name", [](const fs::path &d) { makeFile(d / "abc (1).mp4"); }, "abc"},
        {"a recording", [](const fs::path &d) { makeFile(d / "abc.mp4"); }, "abc (1)"},
        {"two recordings",
         [](const fs::path &d) {
             makeFile(d / "abc.mp4");
             makeFile(d / "abc (1).mp4");
         },
         "abc (2)"},
        {"a directory and a recording",
         [](const fs::path &d) {
             fs::create_directory(d / "abc.mp4");
             makeFile(d / "abc (1).mp4");
         },
         "abc (2)"},
        {"a dangling link and a recording",
         [](const fs::path &d) {
             // The link's target is never made. A check that follows links would find nothing at
             // abc.mp4 and hand out a name that is already taken.
             fs::create_symlink(d / "gone", d / "abc.mp4");
             makeFile(d / "abc (1).mp4");
         },
         "abc (2)"},
        {"another extension only", [](const fs::path &d) { makeFile(d / "abc.mp3"); }, "abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        c.make(folder.path());
        EXPECT_EQ(ui::getValuableFileName(folder.path().string(), "abc", "mp4"), c.expected);
        // A folder given with its trailing slash is the same folder.
        EXPECT_EQ(ui::getValuableFileName(folder.path().string() + "/", "abc", "mp4"), c.expected);
    }
}

TEST(RecordingNames, TheNumberIsAddedToTheUnchangedBase) {
    TempDir folder;
    makeFile(folder.path() / "abc (1).mp4");
    makeFile(folder.path() / "abc (1) (1).mp4");
    // The "(1)" in the base is not read as a number to count up: the result is "abc (1) (2)", not
    // "abc (2)".
    EXPECT_EQ(ui::getValuableFileName(folder.path().string(), "abc (1)", "mp4"), "abc (1) (2)");
}

TEST(RecordingNames, NamesWithAForbiddenCharacterAreRefused) {
    struct Case {
        const char *name;
        bool valid;
    };
    // An empty name passes, since the check looks for forbidden characters and not for a missing
    // name.
    const Case cases[] = {
        {"", true},           {"Holiday 2024", true}, {"Fête à l'été", true},
        {"a|b", false},       {"say \"hi\"", false},  {"12:30", false},
        {"tapes/one", false}, {"C:\\tapes", false},   {"pasted text with a \\ inside", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ui::isValidFilename(c.name), c.valid) << c.name;
}

TEST(RecordingNames, ContainStringIsByteWiseAndAnEmptyPatternMatchesNothing) {
    EXPECT_TRUE(ui::IsContainString("USB ZAVRIK LM52 Audio", "ZAVRIK LM52"));
    EXPECT_FALSE(ui::IsContainString("USB Zavrik LM52 Audio", "ZAVRIK LM52"));
    EXPECT_FALSE(ui::IsContainString("ZAVRIK", "ZAVRIK TQ300"));
    // std::string::find reports an empty pattern at position 0, so the false expected here is a
    // rule of its own.
    EXPECT_FALSE(ui::IsContainString("anything", ""));
    EXPECT_FALSE(ui::IsContainString("", ""));
}

TEST(RecordingNames, ATypedNameLeavesRoomForTheNumberAndTheExtension) {
    const std::size_t limit = ui::recordingNameByteLimit("mp4");
    // The suffix " (999999)" takes 9 bytes and ".mp4" 4, so the limit is kMaxFileNameBytes less
    // 13.
    const std::string longest = std::string(limit, 'n') + " (999999).mp4";
    EXPECT_EQ(longest.size(), ui::kMaxFileNameBytes);

    // Such a name, numbered, is a file the system takes.
    TempDir folder;
    const std::string base(limit, 'n');
    makeFile(folder.path() / (base + ".mp4"));
    const std::string unique = ui::getValuableFileName(folder.path().string(), base, "mp4");
    ASSERT_EQ(unique, base + " (1)");
    std::ofstream file(folder.path() / (unique + ".mp4"));
    EXPECT_TRUE(file.good());
}

TEST(RecordingNames, AFolderIsUsableWhenAFileNameStillFitsAfterIt) {
    const std::string component255(255, 'f');
    // PATH_MAX includes the closing null, hence the first 1; the second is for the slash between
    // folder and file name.
    const std::size_t roomForFolder = PATH_MAX - 1 - ui::kMaxFileNameBytes - 1;
    std::string longFolder = "/" + std::string(200, 'a');
    // Each round adds 201 bytes, and the rest goes into one last, shorter component. No component
    // is too long by itself, so the total length alone decides.
    while (longFolder.size() + 201 <= roomForFolder)
        longFolder += "/" + std::string(200, 'a');
    longFolder += "/" + std::string(roomForFolder - longFolder.size() - 1, 'b');
    ASSERT_EQ(longFolder.size(), roomForFolder);

    struct Case {
        std::string folder;
        bool usable;
    };
    // longFolder fits exactly and one more byte is refused, as is a component of 256 bytes. The
    // explicit length 11 in the last case keeps the bytes after the null, which a plain C string
    // would lose.
    const Case cases[] = {
        {"/home/user/Videos/Palindor", true},
        {"/home/user/Vidéos/" + component255, true},
        // Longer than the 499 bytes once kept, and taken whole.
        {"/" + std::string(200, 'x') + "/" + std::string(200, 'y') + "/" + std::string(200, 'z'),
         true},
        {longFolder, true},
        {longFolder + "c", false},
        {"", false},
        {"/home/user/" + component255 + "g", false},
        {std::string("/home/\0user", 11), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ui::isUsableRecordingFolder(c.folder), c.usable) << c.folder.size() << " bytes";
}

} // namespace
