/*
 * Pins the exact text produced for status codes, audio format IDs and flags, and whole stream
 * descriptions. The status tests for OSStatus, IOKit and CVReturn run a table of code and text
 * pairs through one function, while the others call theirs directly. Expected strings are compared
 * in full almost everywhere, so a change of wording, padding or separator fails here. Codes
 * without a name sit beside named ones, which fixes where the known ranges end and what the
 * fallback text looks like.
 */
#include "Tavrel/AV/StatusNames.h"

#include "Tavrel/AV/DeviceAudioDescription.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

// The code is signed, so a hex value with the top bit set, such as 0xE0000001, needs its int32_t
// cast: inside braces the narrowing would not compile.
struct StatusCase {
    int32_t code;
    std::string expected;
};

TEST(StatusNames, OSStatus) {
    // The fallback shows the four bytes, highest first, read as Mac Roman and written as UTF-8.
    // -1999 is 0xFFFFF831, so FF FF F8 31 gives two carons, a macron and the digit 1. That literal
    // is split before the 1 because a hex escape would otherwise swallow the digit.
    const StatusCase cases[] = {
        {0, "noErr"},
        {-2000, "couldNotResolveDataRef"},
        {-2020, "movieToolboxUninitialized"},
        {-2069, "invalidSpriteIDErr"},
        {-1850, "badDragRefErr"},
        {-1862, "nonDragOriginatorErr"},
        // Outside the ranges: the value and its four-character code.
        {-1999, "Unknown error -1999 (\xCB\x87\xCB\x87\xC2\xAF"
                "1)"},
        {-2070, "Unknown error -2070 (\xCB\x87\xCB\x87\xCB\x9C\xC3\x8D)"},
        {0x77686174, "Unknown error 2003329396 (what)"},
        {0x21646174, "Unknown error 560226676 (!dat)"},
        // Control bytes are shown, not copied: a NUL would cut the line.
        {5, "Unknown error 5 (\\x00\\x00\\x00\\x05)"},
        {0x61007F62, "Unknown error 1627422562 (a\\x00\\x7Fb)"},
    };
    for (const StatusCase &c : cases)
        EXPECT_EQ(AHLOSStatusToString(c.code), c.expected) << c.code;
}

TEST(StatusNames, IOKit) {
    // The fallback splits the code into its low 14 bits, the next 12 and the top 6. 0xE0004052
    // thus gives code 0x52, sub 0x1 and system 0x38.
    const StatusCase cases[] = {
        {0, "kIOReturnSuccess"},
        {int32_t(0xE0000001), "kIOReturnInvalid"},
        {int32_t(0xE00002BC), "kIOReturnError"},
        {int32_t(0xE00002F0), "kIOReturnNotFound"},
        {int32_t(0xE0000010), "kIOMessageServiceIsTerminated"},
        {int32_t(0xE0000215), "kIOMessageDeviceWillPowerOn"},
        {int32_t(0xE0000330), "kIOMessageCopyClientID"},
        {int32_t(0xE0004001), "kIOUSBCRCErr"},
        {int32_t(0xE0004049), "kIOUSBDeviceNotHighSpeed"},
        {int32_t(0xE0004061), "kIOUSBUnknownPipeErr"},
        {int32_t(0xE00002CB), "Unknown IOReturn -536870197 (Code: 0x2cb; Sub: 0x0; System: 0x38)"},
        {int32_t(0xE0004052), "Unknown IOReturn -536854446 (Code: 0x52; Sub: 0x1; System: 0x38)"},
        {int32_t(0xE0000128), "Unknown IOReturn -536870616 (Code: 0x128; Sub: 0x0; System: 0x38)"},
        // The isochronous transfer key is a driver name only.
        {0x6C6C6974, "Unknown IOReturn 1819044212 (Code: 0x2974; Sub: 0x1b1; System: 0x1b)"},
    };
    for (const StatusCase &c : cases)
        EXPECT_EQ(AHLIOKitErrorToString(c.code), c.expected) << std::hex << c.code;
}

TEST(StatusNames, IOKitNamesEveryListedCode) {
    int named = 0;
    // Sweeps 833 consecutive codes and counts those whose text does not begin with "Unknown", so a
    // name lost or added in this range changes the total. The USB codes from 0xE0004000 up lie
    // outside it.
    for (uint32_t code = 0xE0000000; code <= 0xE0000340; ++code)
        named += AHLIOKitErrorToString(int32_t(code)).rfind("Unknown", 0) != 0;
    EXPECT_EQ(named, 1 + 51 + 24); // kIOReturnInvalid, the IOReturn range, the messages
}

TEST(StatusNames, CVReturn) {
    // -6663 is a gap between named codes, and -6692 lies just past the last named one here.
    const StatusCase cases[] = {
        {0, "kCVReturnSuccess"},
        {-6660, "kCVReturnError"},
        {-6683, "kCVReturnPixelBufferNotOpenGLCompatible"},
        {-6690, "kCVReturnPoolAllocationFailed"},
        {-6691, "kCVReturnInvalidPoolAttributes"},
        {-6663, "Unknown CVReturn -6663"},
        {-6692, "Unknown CVReturn -6692"},
    };
    for (const StatusCase &c : cases)
        EXPECT_EQ(AHLCVReturnToString(c.code), c.expected);
}

TEST(StatusNames, OpenGL) {
    EXPECT_EQ(AHLOpenGLErrorToString(0), "GL_NO_ERROR");
    EXPECT_EQ(AHLOpenGLErrorToString(0x502), "GL_INVALID_OPERATION");
    EXPECT_EQ(AHLOpenGLErrorToString(0x506), "GL_INVALID_FRAMEBUFFER_OPERATION_EXT");
    EXPECT_EQ(AHLOpenGLErrorToString(0x507), "Unknown OpenGL error 0x507");
    // Hex is padded to at least three digits.
    EXPECT_EQ(AHLOpenGLErrorToString(0x7), "Unknown OpenGL error 0x007");
}

TEST(StatusNames, Errno) {
    EXPECT_EQ(AHLErrnoToString(ENOENT), std::string(strerror(ENOENT)));
    // The wording for an unknown errno differs between C libraries, so only the presence of some
    // text is checked.
    EXPECT_FALSE(AHLErrnoToString(123456).empty());
}

TEST(StatusNames, AudioFormatID) {
    EXPECT_EQ(AHLAudioFormatIDToString(kAudioFormatLinearPCM), "kAudioFormatLinearPCM");
    EXPECT_EQ(AHLAudioFormatIDToString(0x2E6D7033), "kAudioFormatMPEGLayer3");
    EXPECT_EQ(AHLAudioFormatIDToString(0x6D730011), "kAudioFormatDVIIntelIMA");
    EXPECT_EQ(AHLAudioFormatIDToString(0x61657333), "kAudioFormatAES3");
    // An unknown ID is printed in decimal, without the four-character form that OSStatus gets.
    EXPECT_EQ(AHLAudioFormatIDToString(0x666C6163), "Unknown audio format ID 1718378851");
}

TEST(StatusNames, AudioFormatFlags) {
    EXPECT_EQ(AHLAudioFormatFlagsToString(9), "kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked");
    EXPECT_EQ(AHLAudioFormatFlagsToString(0), "");
    // 0x1F80 sets only bits 7 to 12, which have no names and are left out silently.
    EXPECT_EQ(AHLAudioFormatFlagsToString(0x1F80), "");
    // Names come in rising bit order: 0x4, 0x40, then 0x80000000.
    EXPECT_EQ(AHLAudioFormatFlagsToString(0x80000044),
              "kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsNonMixable | "
              "kAudioFormatFlagsAreAllClear");
}

TEST(StatusNames, StreamDescription) {
    AudioStreamBasicDescription d;
    d.mSampleRate = 48000;
    d.mFormatID = kAudioFormatLinearPCM;
    d.mFormatFlags = 9;
    d.mBytesPerPacket = 8;
    d.mFramesPerPacket = 1;
    d.mBytesPerFrame = 8;
    d.mChannelsPerFrame = 2;
    d.mBitsPerChannel = 32;
    // Non-zero on purpose: the expected text has no line for this field.
    d.mReserved = 77;
    EXPECT_EQ(AHLAudioStreamBasicDescriptionToString(d),
              "{\n"
              "mSampleRate 48000.000000\n"
              "mFormatID kAudioFormatLinearPCM\n"
              "mFormatFlags kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked\n"
              "mBytesPerPacket 8\n"
              "mFramesPerPacket 1\n"
              "mBytesPerFrame 8\n"
              "mChannelsPerFrame 2\n"
              "mBitsPerChannel 32\n"
              "}");
}

// A rate printed with %f can run to hundreds of digits: both stream-format
// texts keep every one of them and their ends.
TEST(StatusNames, StreamFormatTextsOfAHugeSampleRateAreWhole) {
    AudioStreamBasicDescription d = DeviceAudioDescription;
    d.mSampleRate = 1e300;
    // std::to_string formats like %f, giving 301 digits, the point and six decimals.
    const std::string digits = std::to_string(d.mSampleRate);
    ASSERT_GT(digits.size(), 300u);

    const std::string lines = AHLAudioStreamBasicDescriptionToString(d);
    // The line breaks on both sides prove that the number is neither cut short nor run into the
    // next field.
    EXPECT_NE(lines.find("\nmSampleRate " + digits + "\nmFormatID "), std::string::npos) << lines;
    EXPECT_TRUE(lines.ends_with("mBitsPerChannel 32\n}")) << lines;

    const std::string line = ABSDDebugStr(d);
    EXPECT_TRUE(line.starts_with("{ Sample rate: " + digits + ", format ID: 0x")) << line;
    EXPECT_TRUE(line.ends_with("bites per channel: 32, reserved: 0x0 }")) << line;
}

} // namespace
