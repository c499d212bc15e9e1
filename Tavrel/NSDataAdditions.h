#pragma once

// Base64 (RFC 4648 alphabet, "=" padding, optional line breaks) and prefix
// and suffix tests on byte buffers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using ByteData = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// Decodes the text. Bytes outside the alphabet are skipped; decoding ends at
// the first "="; an incomplete last group without padding yields nothing.
// A text that is not ASCII decodes to no bytes.
ByteData dataWithBase64EncodedString(std::string_view text);
// The same; no text (nullptr) gives an empty buffer.
ByteData initWithBase64EncodedString(const char *text);

std::string base64Encoding(ByteView data);
// A line feed follows each group of four characters that brings the line to
// at least lineLength characters; 0 never breaks. The line count is 16 bits
// wide, so a line length above 65,535 never breaks either.
std::string base64EncodingWithLineLength(ByteView data, unsigned int lineLength);

// True when the argument is non-empty, not longer than data and equal to its
// first (last) bytes.
bool hasPrefix(ByteView data, ByteView prefix);
bool hasPrefixBytes(ByteView data, const void *bytes, size_t length);
bool hasSuffix(ByteView data, ByteView suffix);
bool hasSuffixBytes(ByteView data, const void *bytes, size_t length);
