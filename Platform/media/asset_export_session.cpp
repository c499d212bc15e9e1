/*
 * Runs one pass-through export on a detached thread, with the atomic status as both the start gate
 * and the result. The first start moves it from Unknown to Waiting; run() then sets Exporting,
 * remuxes and stores the outcome. Progress and cancellation pass through atomics in the remux
 * callback, while the paths and the error text that callers set or read go under the lock.
 */
#include "Platform/media/asset_export_session.h"

#include "Platform/app/threads.h"
#include "Platform/media/media_remux.h"

namespace platform {

std::shared_ptr<AssetExportSession> AssetExportSession::create(std::string inputPath,
                                                               AssetExportPreset) {
    return std::shared_ptr<AssetExportSession>(new AssetExportSession(std::move(inputPath)));
}

void AssetExportSession::setOutputURL(std::string path) {
    std::lock_guard<std::mutex> lock(mLock);
    mOutputPath = std::move(path);
}

void AssetExportSession::setOutputFileType(AssetFileType type) {
    std::lock_guard<std::mutex> lock(mLock);
    mFileType = type;
}

std::string AssetExportSession::outputURL() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mOutputPath;
}

std::string AssetExportSession::error() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mError;
}

void AssetExportSession::cancelExport() {
    mCancelled.store(true, std::memory_order_relaxed);
}

void AssetExportSession::exportAsynchronously(std::function<void()> completion) {
    AssetExportSessionStatus unknown = AssetExportSessionStatus::Unknown;
    // The exchange succeeds once, since nothing sets the status back to Unknown: one session gives
    // at most one export.
    if (!mStatus.compare_exchange_strong(unknown, AssetExportSessionStatus::Waiting))
        return;
    auto self = shared_from_this();
    // The thread holds self, so the session outlives its callers' references, and a copy of
    // completion, so the original can still be called below.
    if (!startDetachedThread([self, completion]() mutable { self->run(std::move(completion)); })) {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mError = "No thread could be started for the export";
        }
        mStatus.store(AssetExportSessionStatus::Failed, std::memory_order_release);
        // The completion runs all the same, on the caller's thread.
        if (completion)
            completion();
    }
}

void AssetExportSession::run(std::function<void()> completion) {
    mStatus.store(AssetExportSessionStatus::Exporting, std::memory_order_release);
    std::string output;
    {
        std::lock_guard<std::mutex> lock(mLock);
        output = mOutputPath;
    }
    std::string error;
    // A false return from the callback stops the remux, so a cancel takes effect at the next
    // progress report.
    const RemuxResult result = remuxMediaFile(
        mInputPath, output, RemuxContainer::MPEG4,
        [this](float fraction) {
            mProgress.store(fraction, std::memory_order_relaxed);
            return !mCancelled.load(std::memory_order_relaxed);
        },
        &error);
    {
        std::lock_guard<std::mutex> lock(mLock);
        mError = result == RemuxResult::Completed ? "" : error;
    }
    // Stored after the error and before the completion, so whoever sees Failed here also finds its
    // reason. The remux result decides, not the flag: a cancel that comes too late leaves
    // Completed.
    mStatus.store(result == RemuxResult::Completed   ? AssetExportSessionStatus::Completed
                  : result == RemuxResult::Cancelled ? AssetExportSessionStatus::Cancelled
                                                     : AssetExportSessionStatus::Failed,
                  std::memory_order_release);
    if (completion)
        completion();
}

} // namespace platform
