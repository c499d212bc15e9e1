#pragma once

// The system log: one line per call to the system logger (syslog, user
// facility) and to standard error, as the platform's console log does.
// Any thread; a line that cannot be written is dropped.

void systemLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
