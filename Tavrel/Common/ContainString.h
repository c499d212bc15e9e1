#pragma once

// Byte-wise substring test, used to match device names and to check file
// names. An empty pattern is contained in no text, so an empty saved device
// name matches nothing.
//
// Pure function; any thread.

#include <string_view>

namespace ui {

bool IsContainString(std::string_view text, std::string_view pattern);

} // namespace ui
