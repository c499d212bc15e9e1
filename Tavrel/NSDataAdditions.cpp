/*
 * Converts between bytes and base64 text, and tests whether a buffer starts or ends with given
 * bytes. Decoding turns each character into a 6-bit value or a marker and packs four values into
 * three bytes; encoding cuts three bytes into four indexes into the alphabet. The simpler forms
 * forward to the fuller ones, and nothing is kept between calls.
 */
#include "Tavrel/NSDataAdditions.h"

#include <algorithm>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Both markers are negative, so they cannot collide with the values 0 to 63.
constexpr int kSkip = -1;
constexpr int kPad = -2;

int base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return c == '=' ? kPad : kSkip;
}

// Checks no bounds itself: offset + length must not exceed data.size(), which the callers test
// first.
bool bytesEqual(ByteView data, size_t offset, const uint8_t *bytes, size_t length) {
    return std::equal(bytes, bytes + length, data.begin() + static_cast<std::ptrdiff_t>(offset));
}

} // namespace

ByteData dataWithBase64EncodedString(std::string_view text) {
    ByteData out;
    // The whole text is tested before decoding, so even a non-ASCII byte after the "=" empties the
    // result.
    if (std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; }))
        return out;
    int group[4];
    int collected = 0;
    for (unsigned char c : text) {
        const int value = base64Value(c);
        if (value == kSkip)
            continue;
        if (value == kPad) {
            // A group cut short by padding: two values give one byte, three
            // give two; a single value gives nothing. Nothing follows.
            if (collected >= 2)
                out.push_back(static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)));
            // "TWE=" collects 19, 22 and 4: the first byte is 19 << 2 | 22 >> 4 = 77, the second
            // (22 & 15) << 4 | 4 >> 2 = 97.
            if (collected == 3)
                out.push_back(static_cast<uint8_t>(((group[1] & 0x0F) << 4) | (group[2] >> 2)));
            break;
        }
        group[collected++] = value;
        if (collected == 4) {
            const uint32_t bits = (uint32_t(group[0]) << 18) | (uint32_t(group[1]) << 12) |
                                  (uint32_t(group[2]) << 6) | uint32_t(group[3]);
            out.push_back(static_cast<uint8_t>(bits >> 16));
            out.push_back(static_cast<uint8_t>(bits >> 8));
            out.push_back(static_cast<uint8_t>(bits));
            collected = 0;
        }
    }
    return out;
}

ByteData initWithBase64EncodedString(const char *text) {
    // The null test must come first, as a string_view cannot be built from a null pointer.
    return text ? dataWithBase64EncodedString(text) : ByteData();
}

std::string base64Encoding(ByteView data) {
    return base64EncodingWithLineLength(data, 0);
}

std::string base64EncodingWithLineLength(ByteView data, unsigned int lineLength) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4 + (lineLength ? data.size() / lineLength + 1 : 0));
    uint16_t lineCount = 0;
    for (size_t i = 0; i < data.size(); i += 3) {
        const size_t remaining = data.size() - i;
        // Bytes past the end count as zero and are not read. The single byte 77 gives the indexes
        // 19 and 16, then two pads: "TQ==".
        const uint32_t bits = (uint32_t(data[i]) << 16) |
                              (remaining > 1 ? uint32_t(data[i + 1]) << 8 : 0) |
                              (remaining > 2 ? uint32_t(data[i + 2]) : 0);
        out.push_back(kAlphabet[(bits >> 18) & 0x3F]);
        out.push_back(kAlphabet[(bits >> 12) & 0x3F]);
        out.push_back(remaining > 1 ? kAlphabet[(bits >> 6) & 0x3F] : '=');
        out.push_back(remaining > 2 ? kAlphabet[bits & 0x3F] : '=');
        lineCount = static_cast<uint16_t>(lineCount + 4);
        // Tested only after whole groups: a lineLength of 6 breaks after 8 characters. The last
        // group can end in a line feed too.
        if (lineLength != 0 && lineCount >= lineLength) {
            out.push_back('\n');
            lineCount = 0;
        }
    }
    return out;
}

bool hasPrefix(ByteView data, ByteView prefix) {
    return hasPrefixBytes(data, prefix.data(), prefix.size());
}

bool hasPrefixBytes(ByteView data, const void *bytes, size_t length) {
    if (!bytes || length == 0 || length > data.size())
        return false;
    return bytesEqual(data, 0, static_cast<const uint8_t *>(bytes), length);
}

bool hasSuffix(ByteView data, ByteView suffix) {
    return hasSuffixBytes(data, suffix.data(), suffix.size());
}

bool hasSuffixBytes(ByteView data, const void *bytes, size_t length) {
    // The length test also keeps data.size() - length below from wrapping around.
    if (!bytes || length == 0 || length > data.size())
        return false;
    return bytesEqual(data, data.size() - length, static_cast<const uint8_t *>(bytes), length);
}
