#pragma once

// Internal to the media layer (includes FFmpeg): the file side of an asset
// writer. One MPEG-4 muxer over a file descriptor of our own, shared by the
// inputs' encoder threads, which hand it packets under its lock. It cuts a
// fragment before a video key frame once a second has passed (or after two
// seconds whatever comes) and flushes each fragment to the disk.

#include "Platform/media/asset_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <atomic>
#include <mutex>
#include <string>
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
    std::string ioFailure(const char *what, int code) const;
    void closeMuxer();

    std::string mPath;
    AssetFileType mType;
    int mFd = -1;
    AVFormatContext *mFormat = nullptr;
    AVIOContext *mIo = nullptr;
    std::vector<bool> mVideoStream; // by stream index
    std::mutex mLock;               // guards the muxer while writing
    int64_t mLastCutMicroseconds = 0;
    bool mPacketsSinceCut = false;
    int mWriteErrno = 0; // errno of the last failed write, under mLock

    std::atomic<AssetWriterStatus> mStatus{AssetWriterStatus::Unknown};
    mutable std::mutex mErrorLock;
    std::string mError;
    double mFinalisingSeconds = 0.0;
};

} // namespace platform
