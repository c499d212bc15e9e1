#pragma once

// Where the media layer's own lines go (a file the player cannot open, a
// sound output it cannot start). One line per call. Tavrel sends them to
// the program log; by default they go to standard error.

namespace platform {

using MediaLogProc = void (*)(const char *line);

// nullptr restores standard error. Any thread.
void setMediaLog(MediaLogProc proc);
void mediaLog(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace platform
