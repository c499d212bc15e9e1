// The table of recordings as plain C++: what its columns show, the entry a
// finished file makes (size in 64 bits, playing time read from the file),
// deleting with the row that is selected afterwards, and playing.

#include "Sondel/CEncoder.h"
#include "Sondel/Window/RecordingTable.h"
#include "tests/Sondel/Mp3TestSupport.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_workspace.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace {

using sondel::RecordingTable;
using testing_support::TempDir;

// The stream is a temporary, so it is flushed and closed at the end of its statement and the size
// on disk is exact by the time the path is returned. Binary mode keeps one byte for each
// character.
std::string writeFile(const std::filesystem::path &path, size_t bytes) {
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    return path.string();
}

// A recording of the seconds given, made by the recorder's encoder.
std::string recordTone(const std::filesystem::path &path, double seconds) {
    CEncoder encoder;
    encoder.SetInputFormat(mp3_test::floatFormat(48000, 2));
    encoder.SetMp3Params(2, 48000, 128, false);
    EXPECT_TRUE(encoder.OpenMp3File(path.c_str()));
    // The third argument counts frames, not samples: 3.2 s gives 3.2 * 48000 = 153600.
    const std::vector<float> samples =
        mp3_test::tone(997, 48000, static_cast<int>(seconds * 48000), 2);
    // The buffer's length is in bytes, hence the factor sizeof(float). The samples stay in a named
    // vector, so that their storage outlives the encoding below.
    const AudioBufferList list = mp3_test::oneBufferList(
        samples.data(), static_cast<uint32_t>(samples.size() * sizeof(float)), 2);
    encoder.EncodeBufferList(&list);
    // Closing comes before the path is returned, so that the size and playing time read by the
    // caller are those of a finished file.
    encoder.CloseMp3File();
    return path.string();
}

TEST(RecordingTable, ColumnsShowTheNameTheKilobytesAndThePlayingTime) {
    // Sizes are divided by 1024 and shown with one decimal, so 1536 gives 1.5. Times are split
    // into hours, minutes and seconds: 3725 = 1 * 3600 + 2 * 60 + 5. In the last case 320000 / 8 *
    // 86400 = 3456000000 bytes, and the hours reach 24 without wrapping to 00.
    struct Case {
        int64_t size;
        int32_t playTime;
        const char *sizeText;
        const char *playTimeText;
    } cases[] = {
        {2048, 3725, "2.0 KB", "01:02:05"},
        {0, 0, "0.0 KB", "00:00:00"},
        {1536, 59, "1.5 KB", "00:00:59"},
        // A day at 320 kbit/s, beyond 32 bits.
        {3456000000, 86400, "3375000.0 KB", "24:00:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sizeText);
        const sondel::RecordingEntry entry{"a.mp3", c.size, c.playTime, "/r/a.mp3"};
        EXPECT_EQ(RecordingTable::cellText(entry, sondel::kFileCell), "a.mp3");
        EXPECT_EQ(RecordingTable::cellText(entry, sondel::kSizeCell), c.sizeText);
        EXPECT_EQ(RecordingTable::cellText(entry, sondel::kPlayTimeCell), c.playTimeText);
        // A column identifier the table doesn't know gives empty text, even though the entry has a
        // path.
        EXPECT_EQ(RecordingTable::cellText(entry, "PathCell"), "");
    }
}

TEST(RecordingTable, AFinishedFileBringsItsNameSizeAndPlayingTime) {
    TempDir folder;
    testing_support::RecordingWorkspace workspace;
    // No reader is passed here, unlike in the tests below, so the playing time comes from the
    // table's own reading of the file.
    RecordingTable table(workspace);
    const std::string recording = recordTone(folder.path() / "20240101_120000.mp3", 3.2);
    const std::string text = writeFile(folder.path() / "notes.mp3", 2048);

    // addFileList returns the index of the row it made. A path without a file still gets a row,
    // with size and playing time 0.
    EXPECT_EQ(table.addFileList(recording), 0);
    EXPECT_EQ(table.addFileList(text), 1);
    EXPECT_EQ(table.addFileList((folder.path() / "gone.mp3").string()), 2);

    const auto &rows = table.tableContents();
    // The row count is asserted, because the lines below index rows 0 to 2.
    ASSERT_EQ(table.numberOfRows(), 3);
    EXPECT_EQ(rows[0].Name, "20240101_120000.mp3");
    EXPECT_EQ(rows[0].Path, recording);
    EXPECT_EQ(rows[0].Size, static_cast<int64_t>(std::filesystem::file_size(recording)));
    EXPECT_EQ(rows[0].PlayTime, 3) << "3.2 s, truncated";
    // What is no audio plays for no time.
    EXPECT_EQ(rows[1].Size, 2048);
    EXPECT_EQ(rows[1].PlayTime, 0);
    EXPECT_EQ(rows[2].Size, 0);
    EXPECT_EQ(rows[2].PlayTime, 0);
}

TEST(RecordingTable, TheSizeOfADayAt320KilobitsIsKeptWhole) {
    TempDir folder;
    testing_support::RecordingWorkspace workspace;
    RecordingTable table(workspace, [](const std::string &) { return 86400; });
    // The file's size without its bytes.
    const std::string day = (folder.path() / "day.mp3").string();
    std::ofstream(day).close();
    // truncate needs an existing file, which the line above creates, and extends it to the length
    // given. The length is above 2147483647: kept in a signed 32-bit integer it would come out as
    // 3456000000 - 4294967296 = -838967296.
    ASSERT_EQ(truncate(day.c_str(), 3456000000), 0);
    table.addFileList(day);
    EXPECT_EQ(table.tableContents()[0].Size, 3456000000);
    EXPECT_EQ(RecordingTable::cellText(table.tableContents()[0], sondel::kSizeCell),
              "3375000.0 KB");
}

TEST(RecordingTable, DeletingRemovesTheFileAtOnceAndSelectsTheRowBefore) {
    // The row selected afterwards is the deleted one minus 1, but not below 0 while rows remain: 3
    // gives 2, and 0 stays 0. Deleting the last remaining row gives -1.
    struct Case {
        int rows;
        int deleted;
        int selected; // -1: none
    } cases[] = {
        {5, 3, 2}, {5, 0, 0}, {5, 4, 3}, {1, 0, -1}, // the table is empty
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << " rows, delete " << c.deleted);
        // Folder and table are made anew for each case, since the deletion changes both the disk
        // and the rows.
        TempDir folder;
        testing_support::RecordingWorkspace workspace;
        RecordingTable table(workspace, [](const std::string &) { return 0; });
        std::vector<std::string> files;
        for (int i = 0; i < c.rows; ++i)
            files.push_back(writeFile(folder.path() / (std::to_string(i) + ".mp3"), 10));
        // The files are added in the order of the vector, so an index into files is also a row of
        // the table.
        for (const std::string &file : files)
            table.addFileList(file);

        EXPECT_EQ(table.deleteFileListRow(c.deleted), c.selected);
        EXPECT_FALSE(std::filesystem::exists(files[static_cast<size_t>(c.deleted)]));
        ASSERT_EQ(table.numberOfRows(), c.rows - 1);
        // The expected rows are the original list without the deleted index, which also shows that
        // the others kept their order.
        std::vector<std::string> kept = files;
        kept.erase(kept.begin() + c.deleted);
        for (int row = 0; row < table.numberOfRows(); ++row)
            EXPECT_EQ(table.tableContents()[static_cast<size_t>(row)].Path,
                      kept[static_cast<size_t>(row)]);
    }
}

TEST(RecordingTable, NoRowSelectedDeletesAndPlaysNothing) {
    TempDir folder;
    testing_support::RecordingWorkspace workspace;
    RecordingTable table(workspace, [](const std::string &) { return 0; });
    const std::string file = writeFile(folder.path() / "a.mp3", 10);
    table.addFileList(file);
    // With one row in the table, -1 stands for no selection and 1 is just past the end. Both must
    // be refused without touching row, file or workspace.
    for (int row : {-1, 1}) {
        EXPECT_EQ(table.deleteFileListRow(row), -1);
        EXPECT_FALSE(table.playFileListRow(row));
    }
    EXPECT_EQ(table.numberOfRows(), 1);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(workspace.requests.empty());

    // The same table does play its valid row, so the refusals above come from the row numbers and
    // not from the set-up.
    EXPECT_TRUE(table.playFileListRow(0));
    ASSERT_EQ(workspace.requests.size(), 1u);
    EXPECT_EQ(workspace.requests[0].kind, testing_support::RecordingWorkspace::Kind::OpenFile);
    EXPECT_EQ(workspace.requests[0].target, file);
}

TEST(RecordingTable, AFileThatCannotBeRemovedIsLoggedAndItsRowGoesAllTheSame) {
    TempDir folder;
    testing_support::RecordingWorkspace workspace;
    RecordingTable table(workspace, [](const std::string &) { return 0; });
    const std::string gone = writeFile(folder.path() / "gone.mp3", 10);
    const std::string replaced = writeFile(folder.path() / "replaced.mp3", 10);
    table.addFileList(gone);
    table.addFileList(replaced);
    // Both files go after their rows were made, so the table still lists paths that it can no
    // longer remove.
    std::filesystem::remove(gone);
    // A folder has taken the recording's name: it is not the recording.
    std::filesystem::remove(replaced);
    // The new folder is empty, and std::filesystem::remove would delete an empty folder. The table
    // has to refuse it instead, which the is_directory check below confirms.
    std::filesystem::create_directory(replaced);

    testing_support::SystemLogCapture log;
    // Row 0 is deleted twice: after the first call the second entry has moved up into its place.
    // The results are 0 while a row is left, then -1.
    EXPECT_EQ(table.deleteFileListRow(0), 0);
    EXPECT_EQ(table.deleteFileListRow(0), -1);
    EXPECT_EQ(table.numberOfRows(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(replaced));
    // The whole list is compared, so an extra line, a missing one or another order fails as well.
    EXPECT_EQ(log.linesSoFar(),
              (std::vector<std::string>{
                  "Error removing file at path: " + gone + ": No such file or directory",
                  "Error removing file at path: " + replaced + ": Is a directory"}));
}

} // namespace
