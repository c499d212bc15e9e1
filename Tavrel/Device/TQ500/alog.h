#pragma once

// The program-wide log: one line per call, "%F %T" local time, a blank and
// the message, appended to $HOME/Library/Logs/ZAVRIK_KTW.log. Tavrel and
// Sondel write the same file. A line that cannot be written is dropped; the
// calls never report failure. Any thread.

#include <cstdarg>
#include <cstddef>

void alogf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void valogf(const char *format, va_list args) __attribute__((format(printf, 1, 0)));

// Writes the local time as "YYYY-MM-DD HH:MM:SS" into buf; 0 when written,
// -1 when it does not fit. max must be above 0.
int time_iso8601(char *buf, size_t max);

// Closes the log file, so that the next line opens it again under the then
// current HOME (tests use a temporary HOME per case).
void alog_reset();

// The driver's failure line: the source file and line of the failing check.
#define ALOG_LOCATION() alogf("%s:%d\n", __FILE_NAME__, __LINE__)
