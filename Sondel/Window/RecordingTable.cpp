/*
 * Keeps the finished recordings and formats them for display. addFileList reads a file's size and
 * playing time once and stores them, so later changes to the file do not show. The row numbers
 * that the methods take and return are positions in mContents.
 */
#include "Sondel/Window/RecordingTable.h"

#include "Platform/app/string_format.h"
#include "Platform/app/system_log.h"
#include "Platform/media/media_player.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace sondel {

int32_t playTimeOfFile(const std::string &path) {
    const std::shared_ptr<platform::MediaPlayerItem> item = platform::MediaPlayerItem::create(path);
    if (!item)
        return 0;
    const platform::MediaTime duration = item->duration();
    if (!duration.isValid() || duration.value <= 0)
        return 0;
    // The division truncates: 1,000 units at 600 a second give 1. The cap keeps the result within
    // 32 bits.
    return static_cast<int32_t>(std::min<int64_t>(duration.value / duration.timescale, INT32_MAX));
}

int RecordingTable::addFileList(const std::string &path) {
    std::error_code error;
    // This overload reports a missing file through error instead of throwing; its return value is
    // then the largest uintmax_t, hence the 0 below.
    const uintmax_t size = std::filesystem::file_size(path, error);
    RecordingEntry entry;
    entry.Name = std::filesystem::path(path).filename().string();
    entry.Size = error ? 0 : static_cast<int64_t>(size);
    entry.PlayTime = mPlayTime(path);
    entry.Path = path;
    mContents.push_back(std::move(entry));
    return numberOfRows() - 1;
}

int RecordingTable::deleteFileListRow(int row) {
    if (row < 0 || row >= numberOfRows())
        return -1;
    // A reference into the entry, so it must not be used after the erase.
    const std::string &path = mContents[static_cast<size_t>(row)].Path;
    // Only the file itself: a folder that has taken its name stays.
    if (::unlink(path.c_str()) != 0)
        systemLog("Error removing file at path: %s: %s", path.c_str(), std::strerror(errno));
    mContents.erase(mContents.begin() + row);
    if (mContents.empty())
        return -1;
    // Later rows have moved up by one: deleting row 2 selects row 1, deleting row 0 selects the
    // former row 1.
    return row > 0 ? row - 1 : 0;
}

bool RecordingTable::playFileListRow(int row) {
    if (row < 0 || row >= numberOfRows())
        return false;
    return mWorkspace.openFile(mContents[static_cast<size_t>(row)].Path);
}

std::string RecordingTable::cellText(const RecordingEntry &entry, const std::string &column) {
    if (column == kFileCell)
        return entry.Name;
    if (column == kSizeCell)
        return sizeText(entry.Size);
    if (column == kPlayTimeCell)
        return playTimeText(entry.PlayTime);
    return {};
}

std::string RecordingTable::sizeText(int64_t bytes) {
    return platform::stringWithFormat("%.1f KB", static_cast<double>(bytes) / 1024.0);
}

std::string RecordingTable::playTimeText(int32_t seconds) {
    // 3,725 seconds give 1, 62 % 60 = 2 and 5, so 01:02:05. Hours do not wrap: 360,000 seconds
    // show as 100:00:00.
    return platform::stringWithFormat("%02d:%02d:%02d", seconds / 3600, (seconds / 60) % 60,
                                      seconds % 60);
}

} // namespace sondel
