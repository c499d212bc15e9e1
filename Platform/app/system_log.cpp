/*
 * Formats each line into a fixed buffer, then gives it either to the installed procedure or to
 * both syslog and standard error.
 */
#include "Platform/app/system_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <syslog.h>

namespace {
std::atomic<SystemLogProc> gLogProc{nullptr};
}

void systemLog(const char *format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    // A longer text is cut to 1023 characters and the terminator.
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (SystemLogProc proc = gLogProc.load(std::memory_order_acquire)) {
        proc(line);
        return;
    }
    syslog(LOG_USER | LOG_NOTICE, "%s", line);
    fprintf(stderr, "%s\n", line);
}

void setSystemLogProc(SystemLogProc proc) {
    gLogProc.store(proc, std::memory_order_release);
}
