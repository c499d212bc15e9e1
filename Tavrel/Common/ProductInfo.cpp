/*
 * Reads the web code at the shared, changeable index after checking its range.
 */
#include "Tavrel/Common/ProductInfo.h"

namespace ui {

const char *currentProductWebCode() {
    if (ProductInfoIndex < 0 || ProductInfoIndex >= ProductInfoCount)
        return "";
    // Points into the constant table, so it stays valid and must not be freed.
    return ProductInfoTable[ProductInfoIndex].webCode;
}

} // namespace ui
