/*
 * Substring test that refuses the empty pattern, which find() would match at 0.
 */
#include "Tavrel/Common/ContainString.h"

namespace ui {

bool IsContainString(std::string_view text, std::string_view pattern) {
    return !pattern.empty() && text.find(pattern) != std::string_view::npos;
}

} // namespace ui
