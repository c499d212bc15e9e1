/*
 * Formats a log line and passes it to the installed callback, or to standard error when none is
 * set.
 */
#include "Platform/media/media_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace platform {

namespace {
std::atomic<MediaLogProc> gLogProc{nullptr};
} // namespace

void setMediaLog(MediaLogProc proc) {
    gLogProc.store(proc, std::memory_order_release);
}

void mediaLog(const char *format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 1,023 characters and stays null-terminated.
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (MediaLogProc proc = gLogProc.load(std::memory_order_acquire))
        proc(line);
    else
        fprintf(stderr, "%s\n", line);
}

} // namespace platform
