#pragma once

// The table of recordings made since the recorder started, as plain C++:
// one entry per finished recording, in the order of recording, with the
// texts of its three columns; deleting an entry's file and opening it with
// the user's default application. The table lives in memory only.
//
// Main thread (the workspace's). Deleting removes the file at once, with
// no question; a file that cannot be removed is logged to the system log
// and its entry leaves the table all the same.

#include "Platform/app/workspace.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sondel {

struct RecordingEntry {
    std::string Name;     // the file name with its extension
    int64_t Size = 0;     // bytes (a day at 320 kbit/s is 3,456,000,000)
    int32_t PlayTime = 0; // whole seconds; 0 when the file is no audio
    std::string Path;
};

// The column identifiers, in the table's order.
inline constexpr const char *kFileCell = "FileCell";
inline constexpr const char *kSizeCell = "SizeCell";
inline constexpr const char *kPlayTimeCell = "PlayTimeCell";

// The playing time of an audio file in whole seconds (its duration
// truncated), 0 when it cannot be read as audio. Blocks while it reads the
// file.
int32_t playTimeOfFile(const std::string &path);

class RecordingTable {
public:
    // How a file's playing time is read (playTimeOfFile unless a test says).
    using PlayTimeReader = std::function<int32_t(const std::string &path)>;

    explicit RecordingTable(platform::Workspace &workspace,
                            PlayTimeReader playTime = playTimeOfFile)
        : mWorkspace(workspace), mPlayTime(std::move(playTime)) {}

    // A finished recording: its entry is appended (size and playing time
    // read from the file); the row it takes, which the window selects.
    int addFileList(const std::string &path);

    // Removes the row's file and the row; the row to select afterwards (the
    // one before it, or row 0 when row 0 went), -1 when the table is empty
    // then. A row outside the table (-1: none selected) changes nothing and
    // gives -1.
    int deleteFileListRow(int row);

    // Opens the row's file with its default application; a row outside the
    // table opens nothing. False when nothing was handed on.
    bool playFileListRow(int row);

    int numberOfRows() const { return static_cast<int>(mContents.size()); }
    const std::vector<RecordingEntry> &tableContents() const { return mContents; }

    // The text a column shows for an entry: the name ("FileCell"), the size
    // in kilobytes of 1,024 bytes with one decimal ("SizeCell", "2.0 KB"),
    // the playing time ("PlayTimeCell", "01:02:05"); empty for any other
    // column.
    static std::string cellText(const RecordingEntry &entry, const std::string &column);
    static std::string sizeText(int64_t bytes);
    static std::string playTimeText(int32_t seconds);

private:
    platform::Workspace &mWorkspace;
    PlayTimeReader mPlayTime;
    std::vector<RecordingEntry> mContents;
};

} // namespace sondel
