#include "Tavrel/AV/StatusNames.h"

#include "Platform/app/string_format.h"

#include <cstring>

using platform::stringWithFormat;

namespace {

// The signed key suits OSStatus and CVReturn, both int32_t, so negative codes are written in the
// tables as they are and compared without a sign conversion.
struct NamedStatus {
    int32_t code;
    const char *name;
};

// The unsigned key holds values above 0x7FFFFFFF, such as 0xE0000010, which as a signed 32-bit
// number would read -536870896. The OpenGL errors and the format flags use this type too; for the
// flags the code is a mask, not a value to be equal to.
struct NamedMessage {
    uint32_t code;
    const char *name;
};

// Here the key is a four-character code packed with its first character in the top byte, so 'lpcm'
// is 0x6C70636D.
struct NamedFormat {
    uint32_t code;
    const char *name;
};

// The order of entries does not affect which codes are found, because lookup() scans from the top.
// If a code were entered twice, only the first name would ever be returned.
constexpr NamedStatus kOSStatusNames[] = {
    {0, "noErr"},
    {-1850, "badDragRefErr"},
    {-1851, "badDragItemErr"},
    {-1852, "badDragFlavorErr"},
    {-1853, "duplicateFlavorErr"},
    {-1854, "cantGetFlavorErr"},
    {-1855, "duplicateHandlerErr"},
    {-1856, "handlerNotFoundErr"},
    {-1857, "dragNotAcceptedErr"},
    {-1858, "unsupportedForPlatformErr"},
    {-1859, "noSuitableDisplaysErr"},
    {-1860, "badImageRgnErr"},
    {-1861, "badImageErr"},
    {-1862, "nonDragOriginatorErr"},
    {-2000, "couldNotResolveDataRef"},
    {-2001, "badImageDescription"},
    {-2002, "badPublicMovieAtom"},
    {-2003, "cantFindHandler"},
    {-2004, "cantOpenHandler"},
    {-2005, "badComponentType"},
    {-2006, "noMediaHandler"},
    {-2007, "noDataHandler"},
    {-2008, "invalidMedia"},
    {-2009, "invalidTrack"},
    {-2010, "invalidMovie"},
    {-2011, "invalidSampleTable"},
    {-2012, "invalidDataRef"},
    {-2013, "invalidHandler"},
    {-2014, "invalidDuration"},
    {-2015, "invalidTime"},
    {-2016, "cantPutPublicMovieAtom"},
    {-2017, "badEditList"},
    {-2018, "mediaTypesDontMatch"},
    {-2019, "progressProcAborted"},
    {-2020, "movieToolboxUninitialized"},
    {-2021, "wfFileNotFound"},
    {-2022, "cantCreateSingleForkFile"},
    {-2023, "invalidEditState"},
    {-2024, "nonMatchingEditState"},
    {-2025, "staleEditState"},
    {-2026, "userDataItemNotFound"},
    {-2027, "maxSizeToGrowTooSmall"},
    {-2028, "badTrackIndex"},
    {-2029, "trackIDNotFound"},
    {-2030, "trackNotInMovie"},
    {-2031, "timeNotInTrack"},
    {-2032, "timeNotInMedia"},
    {-2033, "badEditIndex"},
    {-2034, "internalQuickTimeError"},
    {-2035, "cantEnableTrack"},
    {-2036, "invalidRect"},
    {-2037, "invalidSampleNum"},
    {-2038, "invalidChunkNum"},
    {-2039, "invalidSampleDescIndex"},
    {-2040, "invalidChunkCache"},
    {-2041, "invalidSampleDescription"},
    {-2042, "dataNotOpenForRead"},
    {-2043, "dataNotOpenForWrite"},
    {-2044, "dataAlreadyOpenForWrite"},
    {-2045, "dataAlreadyClosed"},
    {-2046, "endOfDataReached"},
    {-2047, "dataNoDataRef"},
    {-2048, "noMovieFound"},
    {-2049, "invalidDataRefContainer"},
    {-2050, "badDataRefIndex"},
    {-2051, "noDefaultDataRef"},
    {-2052, "couldNotUseAnExistingSample"},
    {-2053, "featureUnsupported"},
    {-2054, "noVideoTrackInMovieErr"},
    {-2055, "noSoundTrackInMovieErr"},
    {-2056, "soundSupportNotAvailableErr"},
    {-2057, "unsupportedAuxiliaryImportData"},
    {-2058, "auxiliaryExportDataUnavailable"},
    {-2059, "samplesAlreadyInMediaErr"},
    {-2060, "noSourceTreeFoundErr"},
    {-2061, "sourceNotFoundErr"},
    {-2062, "movieTextNotFoundErr"},
    {-2063, "missingRequiredParameterErr"},
    {-2064, "invalidSpriteWorldPropertyErr"},
    {-2065, "invalidSpritePropertyErr"},
    {-2066, "gWorldsNotSameDepthAndSizeErr"},
    {-2067, "invalidSpriteIndexErr"},
    {-2068, "invalidImageIndexErr"},
    {-2069, "invalidSpriteIDErr"},
};

// AHLIOKitErrorToString() reaches this table only after platform::ioReturnName() has given no
// name, so a name from there takes precedence over one listed here.
constexpr NamedMessage kIOMessageNames[] = {
    {0xE0000010u, "kIOMessageServiceIsTerminated"},
    {0xE0000020u, "kIOMessageServiceIsSuspended"},
    {0xE0000030u, "kIOMessageServiceIsResumed"},
    {0xE0000100u, "kIOMessageServiceIsRequestingClose"},
    {0xE0000101u, "kIOMessageServiceIsAttemptingOpen"},
    {0xE0000110u, "kIOMessageServiceWasClosed"},
    {0xE0000120u, "kIOMessageServiceBusyStateChange"},
    {0xE0000130u, "kIOMessageServicePropertyChange"},
    {0xE0000200u, "kIOMessageCanDevicePowerOff"},
    {0xE0000210u, "kIOMessageDeviceWillPowerOff"},
    {0xE0000215u, "kIOMessageDeviceWillPowerOn"},
    {0xE0000220u, "kIOMessageDeviceWillNotPowerOff"},
    {0xE0000225u, "kIOMessageDeviceHasPoweredOff"},
    {0xE0000230u, "kIOMessageDeviceHasPoweredOn"},
    {0xE0000240u, "kIOMessageCanSystemPowerOff"},
    {0xE0000250u, "kIOMessageSystemWillPowerOff"},
    {0xE0000260u, "kIOMessageSystemWillNotPowerOff"},
    {0xE0000270u, "kIOMessageCanSystemSleep"},
    {0xE0000280u, "kIOMessageSystemWillSleep"},
    {0xE0000290u, "kIOMessageSystemWillNotSleep"},
    {0xE0000300u, "kIOMessageSystemHasPoweredOn"},
    {0xE0000310u, "kIOMessageSystemWillRestart"},
    {0xE0000320u, "kIOMessageSystemWillPowerOn"},
    {0xE0000330u, "kIOMessageCopyClientID"},
};

// The character codes are case-sensitive and padded with spaces: 'aac ' ends in 0x20. The two
// entries marked numeric contain a zero byte and so cannot be written as four printable
// characters.
constexpr NamedFormat kAudioFormatNames[] = {
    {0x6C70636Du, "kAudioFormatLinearPCM"},            // 'lpcm'
    {0x61632D33u, "kAudioFormatAC3"},                  // 'ac-3'
    {0x63616333u, "kAudioFormat60958AC3"},             // 'cac3'
    {0x696D6134u, "kAudioFormatAppleIMA4"},            // 'ima4'
    {0x61616320u, "kAudioFormatMPEG4AAC"},             // 'aac '
    {0x63656C70u, "kAudioFormatMPEG4CELP"},            // 'celp'
    {0x68767863u, "kAudioFormatMPEG4HVXC"},            // 'hvxc'
    {0x74777671u, "kAudioFormatMPEG4TwinVQ"},          // 'twvq'
    {0x4D414333u, "kAudioFormatMACE3"},                // 'MAC3'
    {0x4D414336u, "kAudioFormatMACE6"},                // 'MAC6'
    {0x756C6177u, "kAudioFormatULaw"},                 // 'ulaw'
    {0x616C6177u, "kAudioFormatALaw"},                 // 'alaw'
    {0x51444D43u, "kAudioFormatQDesign"},              // 'QDMC'
    {0x51444D32u, "kAudioFormatQDesign2"},             // 'QDM2'
    {0x51636C70u, "kAudioFormatQUALCOMM"},             // 'Qclp'
    {0x2E6D7031u, "kAudioFormatMPEGLayer1"},           // '.mp1'
    {0x2E6D7032u, "kAudioFormatMPEGLayer2"},           // '.mp2'
    {0x2E6D7033u, "kAudioFormatMPEGLayer3"},           // '.mp3'
    {0x74696D65u, "kAudioFormatTimeCode"},             // 'time'
    {0x6D696469u, "kAudioFormatMIDIStream"},           // 'midi'
    {0x61707673u, "kAudioFormatParameterValueStream"}, // 'apvs'
    {0x616C6163u, "kAudioFormatAppleLossless"},        // 'alac'
    {0x61616368u, "kAudioFormatMPEG4AAC_HE"},          // 'aach'
    {0x6161636Cu, "kAudioFormatMPEG4AAC_LD"},          // 'aacl'
    {0x61616370u, "kAudioFormatMPEG4AAC_HE_V2"},       // 'aacp'
    {0x61616373u, "kAudioFormatMPEG4AAC_Spatial"},     // 'aacs'
    {0x73616D72u, "kAudioFormatAMR"},                  // 'samr'
    {0x41554442u, "kAudioFormatAudible"},              // 'AUDB'
    {0x696C6263u, "kAudioFormatiLBC"},                 // 'ilbc'
    {0x6D730011u, "kAudioFormatDVIIntelIMA"},          // numeric
    {0x6D730031u, "kAudioFormatMicrosoftGSM"},         // numeric
    {0x61657333u, "kAudioFormatAES3"},                 // 'aes3'
};

// Code 0 is also in the OSStatus table under another name, so the two tables must stay apart: the
// function called decides whether 0 reads as kCVReturnSuccess or noErr.
constexpr NamedStatus kCVReturnNames[] = {
    {0, "kCVReturnSuccess"},
    {-6660, "kCVReturnError"},
    {-6661, "kCVReturnInvalidArgument"},
    {-6662, "kCVReturnAllocationFailed"},
    {-6670, "kCVReturnInvalidDisplay"},
    {-6671, "kCVReturnDisplayLinkAlreadyRunning"},
    {-6672, "kCVReturnDisplayLinkNotRunning"},
    {-6673, "kCVReturnDisplayLinkCallbacksNotSet"},
    {-6680, "kCVReturnInvalidPixelFormat"},
    {-6681, "kCVReturnInvalidSize"},
    {-6682, "kCVReturnInvalidPixelBufferAttributes"},
    {-6683, "kCVReturnPixelBufferNotOpenGLCompatible"},
    {-6690, "kCVReturnPoolAllocationFailed"},
    {-6691, "kCVReturnInvalidPoolAttributes"},
};

constexpr NamedMessage kOpenGLErrorNames[] = {
    {0x000, "GL_NO_ERROR"},       {0x500, "GL_INVALID_ENUM"},
    {0x501, "GL_INVALID_VALUE"},  {0x502, "GL_INVALID_OPERATION"},
    {0x503, "GL_STACK_OVERFLOW"}, {0x504, "GL_STACK_UNDERFLOW"},
    {0x505, "GL_OUT_OF_MEMORY"},  {0x506, "GL_INVALID_FRAMEBUFFER_OPERATION_EXT"},
};

// AHLAudioFormatFlagsToString() tests these entries as bit masks and writes the names in this
// order. A new entry needs a nonzero mask, since 0 can never pass the test.
constexpr NamedMessage kFormatFlagNames[] = {
    {kAudioFormatFlagIsFloat, "kAudioFormatFlagIsFloat"},
    {kAudioFormatFlagIsBigEndian, "kAudioFormatFlagIsBigEndian"},
    {kAudioFormatFlagIsSignedInteger, "kAudioFormatFlagIsSignedInteger"},
    {kAudioFormatFlagIsPacked, "kAudioFormatFlagIsPacked"},
    {kAudioFormatFlagIsAlignedHigh, "kAudioFormatFlagIsAlignedHigh"},
    {kAudioFormatFlagIsNonInterleaved, "kAudioFormatFlagIsNonInterleaved"},
    {kAudioFormatFlagIsNonMixable, "kAudioFormatFlagIsNonMixable"},
    {kAudioFormatFlagsAreAllClear, "kAudioFormatFlagsAreAllClear"},
};

// Unicode code points of Mac OS Roman bytes 0x80 to 0xFF.
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Encodes one code point as one to three bytes of UTF-8. Three are enough because a char16_t ends
// at 0xFFFF; surrogate halves are not paired up, and kMacRomanHigh contains none.
void appendUtf8(std::string &out, char16_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // Two bytes carry 5 + 6 bits: 0x00C4 has top bits 3 and low bits 4, which gives 0xC3 0x84.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        // Three bytes carry 4 + 6 + 6 bits: 0x2122 splits into 0x2, 0x04 and 0x22, which gives
        // 0xE2 0x84 0xA2.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Taking the table by reference keeps its array type, so the range loop knows the length; a
// pointer would lose it. The returned name is a string literal and stays valid for the whole run.
// nullptr means no entry, which callers use to choose their fallback.
template <typename Table, typename Code> const char *lookup(const Table &table, Code code) {
    for (const auto &entry : table) {
        if (entry.code == code)
            return entry.name;
    }
    return nullptr;
}

} // namespace

std::string fourCharCodeText(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned char byte = static_cast<unsigned char>(code >> shift);
        if (byte < 0x20 || byte == 0x7F) // a NUL would cut the log line short
            text += stringWithFormat("\\x%02X", byte);
        else
            appendUtf8(text, byte < 0x80 ? char16_t(byte) : kMacRomanHigh[byte - 0x80]);
    }
    return text;
}

std::string AHLOSStatusToString(OSStatus status) {
    if (const char *name = lookup(kOSStatusNames, status))
        return name;
    return stringWithFormat("Unknown error %ld (", static_cast<long>(status)) +
           fourCharCodeText(static_cast<uint32_t>(status)) + ")";
}

std::string AHLIOKitErrorToString(IOReturn status) {
    if (const char *name = platform::ioReturnName(status))
        return name;
    const uint32_t bits = static_cast<uint32_t>(status);
    if (const char *name = lookup(kIOMessageNames, bits))
        return name;
    return stringWithFormat("Unknown IOReturn %d (Code: 0x%x; Sub: 0x%x; System: 0x%x)", status,
                            bits & 0x3FFFu, (bits >> 14) & 0xFFFu, (bits >> 26) & 0x3Fu);
}

std::string AHLCVReturnToString(CVReturn status) {
    if (const char *name = lookup(kCVReturnNames, status))
        return name;
    return stringWithFormat("Unknown CVReturn %d", status);
}

std::string AHLOpenGLErrorToString(unsigned int error) {
    if (const char *name = lookup(kOpenGLErrorNames, error))
        return name;
    return stringWithFormat("Unknown OpenGL error 0x%03x", error);
}

std::string AHLErrnoToString(int error) {
    // strerror_r() works in the caller's buffer, so threads do not share one as they may with
    // strerror(). The returned std::string copies the text before this buffer ends.
    char buffer[256];
    // The GNU strerror_r answers a pointer that may or may not be the buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

std::string AHLAudioFormatIDToString(AudioFormatID formatID) {
    if (const char *name = lookup(kAudioFormatNames, formatID))
        return name;
    return stringWithFormat("Unknown audio format ID %lu", static_cast<unsigned long>(formatID));
}

// Joins the names of the set bits with " | ". A bit without an entry adds nothing, and flags of 0
// give an empty string.
std::string AHLAudioFormatFlagsToString(AudioFormatFlags flags) {
    std::string text;
    for (const NamedMessage &flag : kFormatFlagNames) {
        if (flags & flag.code) {
            if (!text.empty())
                text += " | ";
            text += flag.name;
        }
    }
    return text;
}

std::string AHLAudioStreamBasicDescriptionToString(AudioStreamBasicDescription d) {
    std::string text = "{\n";
    text += stringWithFormat("mSampleRate %f\n", d.mSampleRate);
    text += "mFormatID " + AHLAudioFormatIDToString(d.mFormatID) + "\n";
    text += "mFormatFlags " + AHLAudioFormatFlagsToString(d.mFormatFlags) + "\n";
    text +=
        stringWithFormat("mBytesPerPacket %lu\n", static_cast<unsigned long>(d.mBytesPerPacket));
    text +=
        stringWithFormat("mFramesPerPacket %lu\n", static_cast<unsigned long>(d.mFramesPerPacket));
    text += stringWithFormat("mBytesPerFrame %lu\n", static_cast<unsigned long>(d.mBytesPerFrame));
    text += stringWithFormat("mChannelsPerFrame %lu\n",
                             static_cast<unsigned long>(d.mChannelsPerFrame));
    text +=
        stringWithFormat("mBitsPerChannel %lu\n", static_cast<unsigned long>(d.mBitsPerChannel));
    text += "}";
    return text;
}
