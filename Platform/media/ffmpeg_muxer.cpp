/*
 * Writes encoded packets to a fragmented MPEG-4 file through FFmpeg callbacks over the session's
 * own descriptor. open prepares file, muxer and header; writePacket then runs under mLock and
 * decides from decode times when to cut a fragment; finish writes the trailer, has the file
 * finalised on the same descriptor and closes it. The status guides every stage: packets are taken
 * and the file completed only while it is Writing, and the first failure fixes both status and
 * error text.
 */
#include "Platform/media/ffmpeg_muxer.h"

#include "Platform/media/ffmpeg_encoders.h"
#include "Platform/media/mp4_finaliser.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kIoBufferSize = 64 * 1024;
constexpr int64_t kFragmentMicroseconds = 1000000;        // cut at a key frame after this
constexpr int64_t kLongestFragmentMicroseconds = 2000000; // cut anyway after this

std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

MuxerSession::MuxerSession(std::string path, AssetFileType type)
    : mPath(std::move(path)), mType(type) {}

MuxerSession::~MuxerSession() {
    close();
}

void MuxerSession::close() {
    std::lock_guard<std::mutex> guard(mLock);
    closeMuxer();
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
    AssetWriterStatus writing = AssetWriterStatus::Writing;
    // Only a session still Writing becomes Cancelled. After finish the status is Completed or
    // Failed and the exchange leaves it alone, so the destructor can call this every time.
    mStatus.compare_exchange_strong(writing, AssetWriterStatus::Cancelled);
}

// Called with mLock held. Clearing both pointers makes a second call, such as close after finish,
// do nothing.
void MuxerSession::closeMuxer() {
    if (mFormat) {
        avformat_free_context(mFormat);
        mFormat = nullptr;
    }
    if (mIo) {
        // avio_context_free does not free the buffer, and FFmpeg may have replaced the one given
        // in open, so the context's current pointer is the one to free.
        av_freep(&mIo->buffer);
        avio_context_free(&mIo);
    }
}

int MuxerSession::writeToFile(void *opaque, uint8_t *data, int size) {
    auto *session = static_cast<MuxerSession *>(opaque);
    int done = 0;
    // write may take only part of the data or be interrupted by a signal; the loop goes on until
    // all of it is down, because FFmpeg expects the full size back.
    while (done < size) {
        const ssize_t put = ::write(session->mFd, data + done, size_t(size - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A write of zero bytes sets no errno, so it is reported as a full disk instead of
            // looping for ever. The value is kept because ioFailure prefers it to FFmpeg's code.
            session->mWriteErrno = put < 0 ? errno : ENOSPC;
            return AVERROR(session->mWriteErrno);
        }
        done += int(put);
    }
    return size;
}

int64_t MuxerSession::seekInFile(void *opaque, int64_t offset, int whence) {
    auto *session = static_cast<MuxerSession *>(opaque);
    // This asks for the file's size and is not a move, so the position is put back after looking
    // at the end.
    if (whence == AVSEEK_SIZE) {
        const off_t here = lseek(session->mFd, 0, SEEK_CUR);
        const off_t end = lseek(session->mFd, 0, SEEK_END);
        lseek(session->mFd, here, SEEK_SET);
        return end < 0 ? AVERROR(errno) : end;
    }
    // FFmpeg may add AVSEEK_FORCE to whence as a hint; lseek does not know that bit.
    const off_t at = lseek(session->mFd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

std::string MuxerSession::ioFailure(const char *what, int code) const {
    // The file's own errno says more than FFmpeg's wrapping of it.
    const int reason = mWriteErrno ? mWriteErrno : (code == AVERROR(EIO) ? EIO : 0);
    return std::string(what) + ": " + (reason ? strerror(reason) : averror(code));
}

bool MuxerSession::open(const std::vector<const AVCodecContext *> &encoders) {
    // O_EXCL makes the call fail when the path already exists. The descriptor stays open until
    // finish or close and also serves the finaliser.
    mFd = ::open(mPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (mFd < 0) {
        fail("Cannot create " + mPath + ": " + strerror(errno));
        return false;
    }
    // FFmpeg's "ipod" muxer is its MPEG-4 muxer with the audio file's brand.
    const char *muxer = mType == AssetFileType::AppleM4A ? "ipod" : "mp4";
    if (avformat_alloc_output_context2(&mFormat, nullptr, muxer, nullptr) < 0 || !mFormat) {
        fail(std::string("The ") + muxer + " muxer is not available");
        return false;
    }
    auto *buffer = static_cast<uint8_t *>(av_malloc(kIoBufferSize));
    mIo = buffer
              ? avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, writeToFile, seekInFile)
              : nullptr;
    if (!mIo) {
        // No context owns the buffer yet, so it is freed here; av_free accepts null when the
        // buffer itself was what failed.
        av_free(buffer);
        fail("Out of memory for the file's buffer");
        return false;
    }
    mFormat->pb = mIo;
    mFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
    for (const AVCodecContext *encoder : encoders) {
        AVStream *stream = avformat_new_stream(mFormat, nullptr);
        if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder) < 0) {
            fail("Cannot add a stream to the file");
            return false;
        }
        // Only a wish: writing the header may choose another time base, which is why writePacket
        // rescales to the stream's own.
        stream->time_base = encoder->time_base;
        stream->sample_aspect_ratio = encoder->sample_aspect_ratio;
        mVideoStream.push_back(encoder->codec_type == AVMEDIA_TYPE_VIDEO);
    }
    AVDictionary *options = nullptr;
    // Fragments that we cut ourselves; the header waits for the first one so
    // that it knows each track's start.
    av_dict_set(&options, "movflags", "frag_custom+empty_moov+delay_moov", 0);
    // Movie times (edit lists, track durations) as exact as the video's:
    // the default of 1/1000 s would round a start of 1001/30000 s.
    av_dict_set_int(&options, "movie_timescale", kVideoTimescale, 0);
    const int written = avformat_write_header(mFormat, &options);
    av_dict_free(&options);
    if (written < 0) {
        fail(ioFailure("Cannot write the file header", written));
        return false;
    }
    // The release store pairs with the acquire load in status(): an encoder thread that sees
    // Writing also sees the muxer and stream table built above.
    mStatus.store(AssetWriterStatus::Writing, std::memory_order_release);
    return true;
}

bool MuxerSession::cutFragment() {
    // A null packet makes the muxer write out the fragment it has gathered.
    int result = av_write_frame(mFormat, nullptr);
    if (result >= 0) {
        avio_flush(mIo);
        // avio_flush returns nothing; a failed write shows only in the context's error field.
        result = mIo->error;
    }
    if (result < 0) {
        fail(ioFailure("Cannot write to the file", result));
        return false;
    }
    // The fragment is on the disk, not only in the page cache: a power cut
    // loses at most the fragment being gathered.
    if (fdatasync(mFd) != 0 && errno != EINVAL && errno != EROFS) {
        fail(std::string("Cannot write to the file: ") + strerror(errno));
        return false;
    }
    mPacketsSinceCut = false;
    return true;
}

bool MuxerSession::writePacket(int index, AVPacket *packet, AVRational timeBase) {
    std::lock_guard<std::mutex> guard(mLock);
    if (status() != AssetWriterStatus::Writing)
        return false;
    AVStream *stream = mFormat->streams[index];
    packet->stream_index = index;
    av_packet_rescale_ts(packet, timeBase, stream->time_base);
    const int64_t at = av_rescale_q(packet->dts, stream->time_base, AVRational{1, 1000000});
    const int64_t since = at - mLastCutMicroseconds;
    const bool keyVideo = mVideoStream[size_t(index)] && (packet->flags & AV_PKT_FLAG_KEY);
    // With the last cut at 0, a video key frame at 1.0 s cuts, while other packets wait until 2.0
    // s. The cut comes before the packet is written, so a key frame opens the new fragment.
    // mPacketsSinceCut prevents cutting an empty one.
    if (mPacketsSinceCut &&
        ((keyVideo && since >= kFragmentMicroseconds) || since >= kLongestFragmentMicroseconds)) {
        if (!cutFragment())
            return false;
        mLastCutMicroseconds = at;
    }
    int result = av_write_frame(mFormat, packet);
    if (result >= 0)
        result = mIo->error;
    if (result < 0) {
        fail(ioFailure("Cannot write to the file", result));
        return false;
    }
    mPacketsSinceCut = true;
    return true;
}

void MuxerSession::finish() {
    std::lock_guard<std::mutex> guard(mLock);
    if (status() == AssetWriterStatus::Writing) {
        int result = av_write_trailer(mFormat);
        if (result >= 0) {
            avio_flush(mIo);
            result = mIo->error;
        }
        if (result < 0)
            fail(ioFailure("Cannot complete the file", result));
    }
    // The muxer goes before finalising, so that nothing else works through the descriptor while
    // the file is being changed.
    closeMuxer();
    if (status() == AssetWriterStatus::Writing) {
        const auto started = std::chrono::steady_clock::now();
        std::string reason;
        if (!finaliseFragmentedMp4(mFd, &reason))
            fail("Cannot finalise the file (it stays fragmented): " + reason);
        mFinalisingSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    if (mFd >= 0) {
        // Completed is set only after the finalised file has been synchronised and closed without
        // error. The descriptor is closed after a failure too.
        if (status() == AssetWriterStatus::Writing && fsync(mFd) != 0)
            fail(std::string("Cannot write to the file: ") + strerror(errno));
        if (::close(mFd) != 0 && status() == AssetWriterStatus::Writing)
            fail(std::string("Cannot close the file: ") + strerror(errno));
        mFd = -1;
    }
    AssetWriterStatus expected = AssetWriterStatus::Writing;
    mStatus.compare_exchange_strong(expected, AssetWriterStatus::Completed);
}

void MuxerSession::fail(const std::string &reason) {
    // A lock of its own, because writePacket and finish call this while holding mLock, which is
    // not recursive.
    std::lock_guard<std::mutex> guard(mErrorLock);
    if (mStatus.load() == AssetWriterStatus::Failed)
        return;
    // The text is set before the status, so whoever sees Failed can read the reason.
    mError = reason;
    mStatus.store(AssetWriterStatus::Failed, std::memory_order_release);
}

std::string MuxerSession::error() const {
    std::lock_guard<std::mutex> guard(mErrorLock);
    return mError;
}

} // namespace platform
