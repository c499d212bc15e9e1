#pragma once

// Exports a movie file to a new file of another type. The only preset is
// pass-through: the packets are copied as they are (no re-encoding), so an
// H.264 + AAC movie becomes an MPEG-4 file with the same streams and
// duration.
//
// Threads. Configure and start on any thread; the export runs on a thread
// of its own, which then calls the completion once (on the caller's thread
// only when no thread can be started). status(), progress() and error()
// may be read on any thread. The session keeps itself alive until its
// completion has returned.
//
// Files. The output must be a new file: an entry at the output path is
// never replaced (the export fails and leaves it as it was); a failed or
// cancelled export leaves nothing at the output path.

#include "Platform/media/asset_writer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

enum class AssetExportPreset { Passthrough };

// The numbers are the platform's, which callers compare with.
enum class AssetExportSessionStatus {
    Unknown = 0,
    Waiting = 1,
    Exporting = 2,
    Completed = 3,
    Failed = 4,
    Cancelled = 5,
};

class AssetExportSession : public std::enable_shared_from_this<AssetExportSession> {
public:
    // A session on the movie at inputPath (read when the export runs).
    static std::shared_ptr<AssetExportSession> create(std::string inputPath,
                                                      AssetExportPreset preset);

    // Before exportAsynchronously.
    void setOutputURL(std::string path);
    void setOutputFileType(AssetFileType type);
    const std::string &inputURL() const { return mInputPath; }
    std::string outputURL() const;

    // Starts the export; completion (may be empty) runs on the export's
    // thread when it has ended, whatever the outcome. A second call does
    // nothing.
    void exportAsynchronously(std::function<void()> completion);
    // Stops a running export (its status becomes Cancelled).
    void cancelExport();

    AssetExportSessionStatus status() const { return mStatus.load(std::memory_order_acquire); }
    float progress() const { return mProgress.load(std::memory_order_relaxed); } // 0 to 1
    std::string error() const; // "" unless Failed or Cancelled

private:
    AssetExportSession(std::string inputPath) : mInputPath(std::move(inputPath)) {}
    void run(std::function<void()> completion);

    const std::string mInputPath;
    mutable std::mutex mLock; // guards the output, the type and the error
    std::string mOutputPath;
    AssetFileType mFileType = AssetFileType::MPEG4;
    std::string mError;
    std::atomic<AssetExportSessionStatus> mStatus{AssetExportSessionStatus::Unknown};
    std::atomic<float> mProgress{0.0f};
    std::atomic<bool> mCancelled{false};
};

} // namespace platform
