#pragma once

// The system log: one line per call to the system logger (syslog, user
// facility) and to standard error, as the platform's console log does.
// Any thread; a line that cannot be written is dropped.

void systemLog(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Where the lines go instead (tests read them back); nullptr restores the
// system logger. The procedure is called on the logging thread.
using SystemLogProc = void (*)(const char *line);
void setSystemLogProc(SystemLogProc proc);
