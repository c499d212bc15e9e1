#pragma once

// Internal to the media layer (includes FFmpeg): the file side of an asset
// writer. One MPEG-4 muxer over a file descriptor of our own, shared by the
// inputs' encoder threads, which hand it packets under its lock.
//
// Fragments: the first is cut a quarter of a second in, once every stream
// has a packet, so that a recording killed early still plays; later ones
// before a video key frame once half a second has passed (a key frame comes
// about every second), or whatever comes after a second and a half (each
// second in a file without pictures). A recording killed at any time so
// keeps all but about its last second.
//
// Each fragment goes to the file (the page cache) at once; a thread of the
// session's own then puts it on the disk (fdatasync) and holds no lock the
// encoders need, so a slow disk never holds up an append. A write that
// fails cuts the file back to its last whole fragment, so that it plays
// without an error to there.

#include "Platform/media/asset_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class MuxerSession {
public:
    MuxerSession(std::string path, AssetFileType type);
    ~MuxerSession(); // closes the file as it stands
    MuxerSession(const MuxerSession &) = delete;
    MuxerSession &operator=(const MuxerSession &) = delete;

    // Creates the file (never over an existing one), one stream per encoder
    // in order, and writes the file header. Main thread. False with the
    // status Failed when any step fails.
    bool open(const std::vector<const AVCodecContext *> &encoders);

    // Writes one encoded packet of stream index, stamped in timeBase. Encoder
    // threads. False when the writer has failed (before or now).
    bool writePacket(int index, AVPacket *packet, AVRational timeBase);

    // Writes the last fragment and the trailer, then makes the file plain.
    // Main thread, after every encoder thread has ended. The status becomes
    // Completed or Failed.
    void finish();

    // Closes the file as it stands (an unfinished file stays fragmented).
    // Main thread, after every encoder thread has ended.
    void close();

    // First failure wins; the status becomes Failed. Any thread.
    void fail(const std::string &reason);

    AssetWriterStatus status() const { return mStatus.load(std::memory_order_acquire); }
    std::string error() const;
    double finalisingSeconds() const { return mFinalisingSeconds; }

private:
    static int writeToFile(void *opaque, uint8_t *data, int size);
    static int64_t seekInFile(void *opaque, int64_t offset, int whence);
    bool cutFragment(); // under mLock
    // Fails with the reason and cuts the file back to its whole fragments.
    // Under mLock.
    void failWriting(const std::string &reason);
    std::string ioFailure(const char *what, int code) const;
    void closeMuxer();
    void startSyncThread();
    void requestSync();
    void stopSyncThread(); // before the file is closed
    void syncLoop();

    std::string mPath;
    AssetFileType mType;
    int mFd = -1;
    AVFormatContext *mFormat = nullptr;
    AVIOContext *mIo = nullptr;
    std::vector<bool> mVideoStream;   // by stream index
    std::mutex mLock;                 // guards the muxer while writing, and below
    std::vector<bool> mStreamWritten; // by stream index: a packet went in
    bool mFragmentCut = false;        // the first fragment is in the file
    int64_t mLastCutMicroseconds = 0;
    bool mPacketsSinceCut = false;
    int64_t mWholeEnd = 0; // bytes of the file that hold whole fragments
    int mWriteErrno = 0;   // errno of the last failed write

    // The disk sync. mSyncLock guards the two flags; mFd stays open until
    // the thread has ended.
    std::thread mSyncThread;
    std::mutex mSyncLock;
    std::condition_variable mSyncWake;
    bool mSyncWanted = false;
    bool mSyncStop = false;

    std::atomic<AssetWriterStatus> mStatus{AssetWriterStatus::Unknown};
    mutable std::mutex mErrorLock;
    std::string mError;
    double mFinalisingSeconds = 0.0;
};

} // namespace platform
