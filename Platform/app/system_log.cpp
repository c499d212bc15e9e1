/*
 * Formats the message once into a fixed buffer, cut at 1023 characters, and sends that text to
 * both outputs.
 */
#include "Platform/app/system_log.h"

#include <cstdarg>
#include <cstdio>
#include <syslog.h>

void systemLog(const char *format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    syslog(LOG_USER | LOG_NOTICE, "%s", line);
    fprintf(stderr, "%s\n", line);
}
