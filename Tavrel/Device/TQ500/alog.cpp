/*
 * Appends timestamped lines to one log file that stays open between calls. valogf gets the
 * descriptor from log_fd, which opens the file on first use, then builds stamp and message in
 * stack buffers and writes them under gLogMutex, so that lines of different threads do not mix.
 * The mutex is not recursive: log_fd takes and releases it before valogf locks it for writing. A
 * failure on the way drops the line without a report.
 */
#include "Tavrel/Device/TQ500/alog.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kPathSize = 4096;
constexpr size_t kStampSize = 32;
constexpr size_t kMessageSize = 1024;
// The longest line: 30 characters of stamp, a blank, 1023 of message and the newline make 1055.
constexpr size_t kLineSize = 1055;
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;

std::mutex gLogMutex;
// -1 while no file is open; changed only under gLogMutex, but read without it on the fast path of
// log_fd.
std::atomic<int> gLogFd{-1};

// Creates $HOME/Library and $HOME/Library/Logs where missing (a Linux home
// has neither), then opens the file for appending.
int open_log_file() {
    const char *home = getenv("HOME");
    if (!home)
        return -1;
    char path[kPathSize];
    int n = snprintf(path, sizeof path, "%s/Library", home);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        return -1;
    // The result is ignored because an existing folder also counts as an error; a folder that is
    // really missing makes the open below fail.
    mkdir(path, kFolderMode);
    n = snprintf(path, sizeof path, "%s/Library/Logs", home);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        return -1;
    mkdir(path, kFolderMode);
    n = snprintf(path, sizeof path, "%s/Library/Logs/ZAVRIK_KTW.log", home);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        return -1;
    // O_APPEND moves each write to the current end of the file, so programs sharing the log do not
    // overwrite each other's lines.
    return open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode);
}

int log_fd() {
    int fd = gLogFd.load(std::memory_order_acquire);
    if (fd != -1)
        return fd;
    std::lock_guard<std::mutex> lock(gLogMutex);
    // Checked again under the lock, since another thread may have opened the file meanwhile. A
    // failed open stores -1, so the next line tries again.
    fd = gLogFd.load(std::memory_order_relaxed);
    if (fd == -1) {
        fd = open_log_file();
        gLogFd.store(fd, std::memory_order_release);
    }
    return fd;
}

void write_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        // An interrupted write is repeated and a partial one continued; any other failure drops
        // the rest.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<size_t>(written);
    }
}

} // namespace

int time_iso8601(char *buf, size_t max) {
    assert(max > 0 && "max > 0");
    time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local))
        return -1;
    // strftime returns 0 when the text and its terminator do not fit; with a four-digit year they
    // need 20 bytes.
    return strftime(buf, max, "%F %T", &local) == 0 ? -1 : 0;
}

void valogf(const char *format, va_list args) {
    const int fd = log_fd();
    if (fd == -1)
        return;

    char stamp[kStampSize];
    // One byte less than the buffer keeps the stamp to 30 characters, which kLineSize counts on.
    if (time_iso8601(stamp, sizeof stamp - 1) != 0)
        return;
    size_t stampLength = strlen(stamp);
    // The blank replaces the terminator, so from here on the stamp is handled by its length.
    stamp[stampLength++] = ' ';

    // The first pass may consume the list; the long path below needs it again.
    char message[kMessageSize];
    va_list measured;
    va_copy(measured, args);
    const int length = vsnprintf(message, sizeof message, format, measured);
    va_end(measured);
    if (length < 0)
        return;

    // length is what the whole message needs without its terminator: 1023 still fits, 1024 does
    // not.
    if (static_cast<size_t>(length) > kMessageSize - 1) {
        // Too long for the line buffer: the message goes out unstamped.
        std::lock_guard<std::mutex> lock(gLogMutex);
        va_list again;
        va_copy(again, args);
        vdprintf(fd, format, again);
        va_end(again);
        write_all(fd, "\n", 1);
        return;
    }

    char line[kLineSize];
    memcpy(line, stamp, stampLength);
    memcpy(line + stampLength, message, static_cast<size_t>(length));
    size_t lineLength = stampLength + static_cast<size_t>(length);
    line[lineLength++] = '\n';
    std::lock_guard<std::mutex> lock(gLogMutex);
    write_all(fd, line, lineLength);
}

void alogf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    valogf(format, args);
    va_end(args);
}

void alog_reset() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    const int fd = gLogFd.exchange(-1, std::memory_order_acq_rel);
    if (fd != -1)
        close(fd);
}
