/*
 * Formats in two passes over the same arguments, the first to measure and the second to fill a
 * string of exactly that length.
 */
#include "Platform/app/string_format.h"

#include <cstdio>

namespace platform {

std::string stringWithFormat(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = stringWithFormatV(format, args);
    va_end(args);
    return text;
}

std::string stringWithFormatV(const char *format, va_list args) {
    // vsnprintf uses up the list it reads, so each pass needs its own copy.
    va_list measured;
    va_copy(measured, args);
    const int length = vsnprintf(nullptr, 0, format, measured);
    va_end(measured);
    if (length <= 0)
        return {};
    std::string text(static_cast<size_t>(length), '\0');
    va_list written;
    va_copy(written, args);
    vsnprintf(text.data(), text.size() + 1, format, written);
    va_end(written);
    return text;
}

} // namespace platform
