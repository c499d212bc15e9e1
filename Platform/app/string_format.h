#pragma once

// printf formatting into a string of whatever length the result needs, for
// texts that are logged whole (a number printed with %f can be hundreds of
// digits long).

#include <cstdarg>
#include <string>

namespace platform {

// The formatted text; empty when the format cannot be applied. Any thread.
std::string stringWithFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string stringWithFormatV(const char *format, va_list args)
    __attribute__((format(printf, 1, 0)));

} // namespace platform
