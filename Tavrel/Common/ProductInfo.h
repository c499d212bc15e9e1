#pragma once

// The product table: one fixed record per product the suite is sold as, its
// display name and its web code (the help link's pd= value). The programs
// read the record that ProductInfoIndex selects.
//
// Main thread.

#include "Tavrel/Common/HelpLink.h"

#include <cstdint>

namespace ui {

struct ProductInfo {
    char displayName[200]; // NUL-terminated
    char webCode[25];      // NUL-terminated
};
static_assert(sizeof(ProductInfo) == 225, "records are 225 bytes");

namespace detail {
// A record from two texts, each cut to fit its field with its terminator.
constexpr ProductInfo productInfo(const char *displayName, const char *webCode) {
    ProductInfo record{};
    for (unsigned i = 0; displayName[i] && i + 1 < sizeof record.displayName; ++i)
        record.displayName[i] = displayName[i];
    for (unsigned i = 0; webCode[i] && i + 1 < sizeof record.webCode; ++i)
        record.webCode[i] = webCode[i];
    return record;
}
} // namespace detail

inline constexpr ProductInfo ProductInfoTable[] = {
    detail::productInfo("ZAVRIK Palindor", HelpProductCode),
};
inline constexpr int32_t ProductInfoCount =
    static_cast<int32_t>(sizeof ProductInfoTable / sizeof ProductInfoTable[0]);

// The current record (0 at start).
inline int32_t ProductInfoIndex = 0;

// The web code of the current record; "" when the index names no record.
const char *currentProductWebCode();

} // namespace ui
