/*
 * Manages the capture engine's lifetime, its sessions and the publication of finished pictures.
 * init builds the buffers and leaves the object idle; startPlayback resets the session's state and
 * gives a detached thread its own reference, while stopPlayback withdraws the request and waits
 * for finished. run_lock is taken before flag_lock where both are held; the count and the ring
 * pointers have separate locks. Session failures collect in session_status, which becomes readable
 * once finished is set.
 */
#include "Tavrel/Device/TQ500/Device.h"

#include "Tavrel/Device/TQ500/TQ500AudioClip.h"
#include "Tavrel/Device/TQ500/alog.h"
#include "Tavrel/Device/TQ500/io_strerror.h"

#include "Platform/app/threads.h"

#include <cassert>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr unsigned long kRingBytes = Device::kFrameBytes * Device::kFrameCount;
constexpr unsigned long kAudioBufBytes = Device::kAudioBufSamples * sizeof(short);
constexpr size_t kAlignment = 64;
// std::aligned_alloc wants a size that is a multiple of the alignment: the audio block's 1,600
// bytes are 25 x 64, the line buffer's 1,408 are 22 x 64.
static_assert(kRingBytes % kAlignment == 0 && Device::kLineBufBytes % kAlignment == 0 &&
              kAudioBufBytes % kAlignment == 0);

// Cb and Cr 128, Y 0: the picture the ring starts with.
constexpr unsigned char zeroes[8] = {0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00};

unsigned char *allocate(size_t bytes) {
    return static_cast<unsigned char *>(std::aligned_alloc(kAlignment, bytes));
}

// The rows of the standard's picture, which the ring holds at most: a
// standard outside the table counts as 480 rows.
unsigned long picture_rows(KS_AnalogVideoStandard standard) {
    unsigned long rows = Device::kFrameHeight;
    standard_resolution(standard, nullptr, &rows);
    // Later steps walk this many rows of a 480-row buffer, so a table entry of 576 would run past
    // its end.
    return rows == 0 || rows > Device::kFrameHeight ? Device::kFrameHeight : rows;
}

// Each row but the last of `rows` at src becomes, at dst, the average
// rounded down of itself and the row below; the last is copied. Row by row
// from the top, so dst may be src (each result then uses the unblended row
// below).
void blend_rows(unsigned char *dst, size_t bytesPerRow, const unsigned char *src,
                unsigned long rows) {
    if (rows == 0)
        return;
    // Eight bytes at a time: (a & b) + ((a ^ b) >> 1) per byte is the average
    // rounded down, without carries between the bytes. Rows are whole words.
    static_assert(Device::kFrameRowBytes % sizeof(uint64_t) == 0);
    constexpr uint64_t kLowBitsClear = 0xFEFEFEFEFEFEFEFEull;
    constexpr unsigned long kRowWords = Device::kFrameRowBytes / sizeof(uint64_t);
    for (unsigned long row = 0; row + 1 < rows; ++row) {
        const unsigned char *upper = src + row * Device::kFrameRowBytes;
        unsigned char *out = dst + row * bytesPerRow;
        for (unsigned long i = 0; i < kRowWords; ++i) {
            uint64_t a, b;
            memcpy(&a, upper + i * sizeof a, sizeof a);
            // The source has no gaps between rows, so 160 words further on is the same column one
            // row down.
            memcpy(&b, upper + (i + kRowWords) * sizeof b, sizeof b);
            // Clearing each byte's low bit stops the shift from pushing it into the neighbouring
            // byte. For bytes 5 and 8: the AND is 0, the XOR 13, masked 12, halved 6, so the
            // result is 6.
            const uint64_t average = (a & b) + (((a ^ b) & kLowBitsClear) >> 1);
            memcpy(out + i * sizeof average, &average, sizeof average);
        }
    }
    const unsigned long last = rows - 1;
    // In place and with the ring's own stride the last row is already where it belongs, and memcpy
    // on overlapping ranges is undefined.
    if (dst != src || bytesPerRow != Device::kFrameRowBytes)
        memcpy(dst + last * bytesPerRow, src + last * Device::kFrameRowBytes,
               Device::kFrameRowBytes);
}

} // namespace

// The reference exists even when this returns false: release() then frees whatever buffers were
// made before memory ran out.
bool Device::init(UsbDeviceRef device) {
    _refcount = 1;
    usb_device = std::move(device);
    pstate = -1;
    pcode = 0;
    input = 2;
    standard = KS_AnalogVideo_None;
    const IOReturn status = createBuffers();
    audio_count = 0;
    running = false;
    finished = true;
    alogf("device init status %s\n", io_status_name(status));
    return status == kIOReturnSuccess;
}

IOReturn Device::createBuffers() {
    buf_base = allocate(kRingBytes);
    if (!buf_base) {
        ALOG_LOCATION();
        return kIOReturnNoMemory;
    }
    for (unsigned long offset = 0; offset < kRingBytes; offset += sizeof zeroes)
        memcpy(buf_base + offset, zeroes, sizeof zeroes);
    buf_display = buf_base;
    buf_complete = buf_base + kFrameBytes;
    buf_fill = buf_base + 2 * kFrameBytes;
    buf_spare = buf_base + 3 * kFrameBytes;
    frames_pending = 0;

    line_buf = allocate(kLineBufBytes);
    if (!line_buf) {
        ALOG_LOCATION();
        return kIOReturnNoMemory;
    }

    audio_buf = reinterpret_cast<short *>(allocate(kAudioBufBytes));
    if (!audio_buf) {
        ALOG_LOCATION();
        return kIOReturnNoMemory;
    }
    memset(audio_buf, 0, kAudioBufBytes);
    return kIOReturnSuccess;
}

void Device::_free() {
    {
        // The inner scope drops the lock before delete this, which destroys the mutex too.
        std::lock_guard<std::mutex> lock(flag_lock);
        if (running) {
            alogf("Warning: thread still running\n");
            return;
        }
    }
    assert(this->_refcount == 0 && "this->_refcount == 0");
    usb_device.reset();
    freeBuffers();
    delete this;
}

void Device::retain() {
    std::lock_guard<std::mutex> lock(refcount_lock);
    ++_refcount;
}

void Device::release() {
    int count;
    {
        // The decision uses a copy taken under the lock: after unlocking, another thread's release
        // may already have freed the object, and _free destroys this mutex.
        std::lock_guard<std::mutex> lock(refcount_lock);
        count = --_refcount;
        assert(this->_refcount >= 0 && "this->_refcount >= 0");
    }
    if (count < 1)
        _free();
}

int Device::startPlayback() {
    alogf("Device::startPlayback\n");
    // Only tries the lock, because waiting for it could last as long as the current session.
    std::unique_lock<std::mutex> run(run_lock, std::try_to_lock);
    // A run thread that holds the lock, or that was started and has not
    // taken it yet, is the session.
    if (!run.owns_lock() || !finished)
        return 0;
    std::stop_token stop;
    {
        std::lock_guard<std::mutex> flags(flag_lock);
        // A session that ended by itself leaves running set, so stopPlayback must be called before
        // a new one can start.
        if (running)
            return 0;
        running = true;
        // Cleared before session_started is set, so sessionEnded, which reads them in the opposite
        // order, cannot take the first session for an ended one.
        finished = false;
        standard = KS_AnalogVideo_None;
        session_status = kIOReturnSuccess;
        session_started = true;
        disconnect_reported = false;
        nothing_usable_reported = false;
        // A stop request cannot be withdrawn, so each session needs a fresh source.
        session_stop = std::stop_source();
        stop = session_stop.get_token();
    }
    for (StreamCounts *counts : {&video_counts, &audio_counts}) {
        counts->lost_packets = 0;
        counts->gaps = 0;
    }
    // No reader runs: the positions start again with the session's sound.
    audio_samples_delivered = 0;
    audio_last_stamp = kNoStamp;
    audio_silence_owed = 0;
    audio_bus_origin.store(kNoAudioOrigin, std::memory_order_relaxed);
    fill_capture_position = kNoCapturePosition;
    // Taken before the thread exists, so the caller may release its own reference at once.
    retain();
    if (!platform::startDetachedThread([this, stop] { thread_run(this, stop); })) {
        // No session after all: back to idle, with the reason kept.
        ALOG_LOCATION();
        {
            std::lock_guard<std::mutex> flags(flag_lock);
            running = false;
        }
        // The status goes in before finished, which tells sessionEnded that it can be read. The
        // lock is then dropped before release(), which may destroy it.
        session_status = kIOReturnNoResources;
        finished = true;
        run.unlock();
        release();
    }
    return 0;
}

int Device::stopPlayback() {
    alogf("Device::stopPlayback\n");
    {
        std::lock_guard<std::mutex> flags(flag_lock);
        running = false;
        session_stop.request_stop();
    }
    for (;;) {
        {
            // Waits while a run thread holds it.
            std::lock_guard<std::mutex> run(run_lock);
            // The guard ends before the sleep, otherwise the new run thread could never take the
            // lock.
            if (finished)
                return 0;
        }
        // The run thread has been started but has not taken the lock yet:
        // this waits for another thread, so on the real clock.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int Device::setFormat(int format) {
    alogf("setting format to %d\n", format);
    switch (format) {
    case 0:
        input = 2;
        return 0;
    case 1:
        input = 0;
        return 0;
    default:
        return kIOReturnInvalid;
    }
}

bool Device::sessionEnded(IOReturn *status) const {
    assert(status && "status");
    if (!session_started.load(std::memory_order_acquire) ||
        !finished.load(std::memory_order_acquire))
        return false;
    *status = session_status.load(std::memory_order_acquire);
    return true;
}

bool Device::sessionActive() {
    std::lock_guard<std::mutex> flags(flag_lock);
    // Both are needed: after a stop, running is false while the run thread may still be taking
    // things down.
    return running || !finished;
}

void Device::setDisconnectHook(DisconnectHook fn, void *ctx) {
    disconnect_hook.set(fn, ctx);
}

void Device::noteSessionFailure(IOReturn status) {
    // Errors that arrive after stopPlayback has cleared running are not counted, so a stopped
    // session can still end as a success.
    if (status == kIOReturnSuccess || !device_run(this))
        return;
    IOReturn none = kIOReturnSuccess;
    // Only the first failure is kept: if one reader stores kIOReturnNoDevice, a later error from
    // the other does not replace it.
    session_status.compare_exchange_strong(none, status, std::memory_order_acq_rel);
}

void Device::reportNothingUsable(const char *reader, IOReturn status) {
    // Both readers share this flag, so the exchange lets just one report through per session.
    if (nothing_usable_reported.exchange(true, std::memory_order_acq_rel))
        return;
    alogf("%s thread: nothing usable for a second (%s)\n", reader, io_status_name(status));
    noteSessionFailure(status);
}

void Device::reportDisconnect() {
    if (!disconnect_reported.exchange(true, std::memory_order_acq_rel))
        disconnect_hook.call(this);
}

bool device_run(Device *device) {
    std::lock_guard<std::mutex> flags(device->flag_lock);
    return device->running;
}

void Device::freeBuffers() {
    std::lock_guard<std::mutex> lock(frame_lock);
    std::free(buf_base);
    buf_base = buf_spare = buf_display = buf_complete = buf_fill = nullptr;
    frames_pending = 0;
    std::free(line_buf);
    line_buf = nullptr;
    std::free(audio_buf);
    audio_buf = nullptr;
    audio_count = 0;
}

int Device::getResolution(unsigned long *x, unsigned long *y) {
    if (x)
        *x = kFrameWidth;
    if (y)
        *y = kFrameHeight;
    return 0;
}

int Device::getBufs(unsigned char **bufs, unsigned long *size, unsigned long *count) {
    assert(bufs && "bufs");
    assert(size && "size");
    assert(count && "count");
    *bufs = buf_base;
    *size = kFrameBytes;
    *count = kFrameCount;
    return 0;
}

int Device::getFrame(unsigned long *index) {
    std::lock_guard<std::mutex> lock(frame_lock);
    if (frames_pending > 0) {
        // Finished in place under the lock, before the buffer goes on display. However many frames
        // are pending, only the newest is processed.
        finish_picture(buf_complete, standard.load(), buf_complete, kFrameRowBytes);
        unsigned char *const published = buf_complete;
        // The roles rotate without copying pixels: display 0, complete 1, spare 3 become display
        // 1, complete 3, spare 0. The buffer just taken off display thus rests as the spare for
        // one more publication before it can be reused.
        buf_complete = buf_spare;
        buf_spare = buf_display;
        buf_display = published;
        // buf_complete now holds an old picture; the zero keeps the next call from blending and
        // showing it again.
        frames_pending = 0;
    }
    if (index)
        *index = static_cast<unsigned long>(buf_display - buf_base) / kFrameBytes;
    return 0;
}

int Device::setAudioHook(AudioHook fn, void *ctx) {
    return hook.set(fn, ctx) ? 0 : kIOReturnNotPermitted;
}

int Device::setPictureHook(PictureHook fn, void *ctx) {
    picture_hook.set(fn, ctx);
    return 0;
}

void finish_picture(const unsigned char *frame, KS_AnalogVideoStandard standard, unsigned char *dst,
                    size_t bytesPerRow) {
    const unsigned long rows = picture_rows(standard);
    // Blending comes first because it averages neighbouring rows of the standard's picture, not
    // rows that scaling has stretched. Scaling then works within dst, so a separate source frame
    // stays unchanged.
    blend_rows(dst, bytesPerRow, frame, rows);
    scale_vert(dst, bytesPerRow, Device::kFrameHeight, rows);
}
