/*
 * Checks io_strerror against hand-written pairs of code and name, then counts the named codes in
 * two ranges, so that a name lost from or added to those ranges shows up even when no pair lists
 * it.
 */
#include "Tavrel/Device/TQ500/io_strerror.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
    uint32_t code;
    const char *name; // nullptr: outside the table
};

TEST(IoStrerror, NamesTheDriverCodes) {
    const NameCase cases[] = {
        {0x00000000, "kIOReturnSuccess"},
        {0xE0000001, "kIOReturnInvalid"},
        {0x6C6C6974, "kUSBLowLatencyIsochTransferKey"},
        {0xE00002BC, "kIOReturnError"},
        {0xE00002C5, "kIOReturnExclusiveAccess"},
        {0xE00002EE, "kIOReturnIsoTooOld"},
        {0xE00002F0, "kIOReturnNotFound"},
        {0xE0004001, "kIOUSBCRCErr"},
        {0xE000400F, "kIOUSBNotSent2Err"},
        {0xE000404C, "kIOUSBLowLatencyFrameListNotPreviouslyAllocated"},
        {0xE000404D, "kIOUSBLowLatencyBufferNotPreviouslyAllocated"},
        {0xE000404A, "kIOUSBSyncRequestOnWLThread"},
        {0xE000404B, "kIOUSBHighSpeedSplitError"},
        {0xE000404F, "kIOUSBPipeStalled"},
        {0xE0004061, "kIOUSBUnknownPipeErr"},
        {0xE00002CB, nullptr},
        {0xE00002DC, nullptr},
        {0xE00002F1, nullptr},
        {0xE0004004, nullptr},
        {0xE0004052, nullptr},
        {0xE0000010, nullptr}, // an IOMessage, not a driver status
        {0x00000001, nullptr},
    };
    for (const NameCase &c : cases) {
        // The codes are held unsigned because those from 0xE0000001 up are too large for a
        // positive int; the cast passes on the same 32 bits, so they arrive as negative numbers.
        const char *name = io_strerror(static_cast<int>(c.code));
        if (c.name)
            EXPECT_STREQ(name, c.name) << std::hex << c.code;
        else
            EXPECT_EQ(name, nullptr) << std::hex << c.code;
    }
}

TEST(IoStrerror, CommonRangeHasExactlyTwoGaps) {
    int named = 0;
    for (uint32_t code = 0xE00002BC; code <= 0xE00002F0; ++code)
        named += io_strerror(static_cast<int>(code)) != nullptr;
    // Both ends are included, which makes 53 codes; 51 names leave 0xE00002CB and 0xE00002DC, the
    // two that the pairs above expect as nullptr.
    EXPECT_EQ(named, 51);
    int usb = 0;
    for (uint32_t code = 0xE0004000; code <= 0xE0004070; ++code)
        usb += io_strerror(static_cast<int>(code)) != nullptr;
    // 28 of the 113 codes in this range have names.
    EXPECT_EQ(usb, 28);
}

} // namespace
