/*
 * Checks Base64 encoding with optional line breaks, the tolerant decoder that reverses it, and the
 * prefix and suffix tests on byte data. Tables of literal cases fix the exact text and bytes, and
 * a round trip over all byte values ties encoder and decoder together.
 */
#include "Tavrel/NSDataAdditions.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// Literals passed here are measured up to their first zero byte, so this helper cannot build data
// from a literal with a zero inside.
ByteData bytes(std::string_view text) {
    return ByteData(text.begin(), text.end());
}

struct EncodeCase {
    const char *input;
    // A break can only fall after a whole group of four characters, once the line has reached this
    // length: 1 acts like 4, and 6 like 8. Zero means no breaks.
    unsigned int lineLength;
    const char *expected;
};

TEST(Base64, Encoding) {
    const EncodeCase cases[] = {
        {"", 0, ""},
        {"f", 0, "Zg=="},
        {"fo", 0, "Zm8="},
        {"foo", 0, "Zm9v"},
        {"foob", 0, "Zm9vYg=="},
        {"fooba", 0, "Zm9vYmE="},
        {"foobar", 0, "Zm9vYmFy"},
        // Line length 4 on six bytes: a line feed after each group.
        {"foobar", 4, "Zm9v\nYmFy\n"},
        // Line length 6 on nine bytes: after the second group only.
        {"foobarbaz", 6, "Zm9vYmFy\nYmF6"},
        {"foobarbaz", 8, "Zm9vYmFy\nYmF6"},
        {"foob", 1, "Zm9v\nYg==\n"},
    };
    for (const EncodeCase &c : cases) {
        EXPECT_EQ(base64EncodingWithLineLength(bytes(c.input), c.lineLength), c.expected)
            << c.input << " / " << c.lineLength;
    }
    EXPECT_EQ(base64Encoding(bytes("foobar")), "Zm9vYmFy");
}

TEST(Base64, LineLengthAboveTheSixteenBitCountNeverBreaks) {
    // The length 65536 is the first that a 16-bit count cannot reach. 40000 is a multiple of four,
    // so its first line feed sits at exactly that index.
    const ByteData data(60000, 0xAB); // 80,000 characters
    EXPECT_EQ(base64EncodingWithLineLength(data, 70000).find('\n'), std::string::npos);
    EXPECT_EQ(base64EncodingWithLineLength(data, 65536).find('\n'), std::string::npos);
    EXPECT_EQ(base64EncodingWithLineLength(data, 40000).find('\n'), 40000u);
}

struct DecodeCase {
    const char *text;
    const char *expected;
};

TEST(Base64, Decoding) {
    const DecodeCase cases[] = {
        {"Zm9vYmFy", "foobar"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9v\nYmFy\n", "foobar"},      // line breaks skipped
        {" Zm 9v\tYm\r\nFy ", "foobar"}, // blanks skipped
        {"Zm9v*Ym#Fy", "foobar"},        // anything else skipped
        {"=Zm9v", ""},                   // padding first: nothing
        {"Zm9vYmF", "foo"},              // incomplete last group lost
        {"Zm9vY", "foo"},
        {"Zg==Zm9v", "f"}, // everything after padding ignored
        {"Zm9v=Zm9v", "foo"},
        {"Z=", ""}, // a single value before padding: nothing
        {"", ""},
    };
    for (const DecodeCase &c : cases)
        EXPECT_EQ(dataWithBase64EncodedString(c.text), bytes(c.expected)) << c.text;
}

TEST(Base64, NonAsciiTextAndNoTextDecodeToNothing) {
    // The two bytes above 0x7F void the whole result, including the valid group before them,
    // whereas stray ASCII such as '*' is merely skipped.
    EXPECT_TRUE(dataWithBase64EncodedString("Zm9v\xC3\xA9Zm9v").empty());
    EXPECT_TRUE(initWithBase64EncodedString(nullptr).empty());
    EXPECT_EQ(initWithBase64EncodedString("Zm9v"), bytes("foo"));
}

TEST(Base64, RoundTripsEveryByteValue) {
    // The values wrap after 255. As 256 leaves remainder 1 when divided by 3, the three runs put
    // each value at each position of a three-byte group; the one extra byte forces padding.
    ByteData all(256 * 3 + 1);
    std::iota(all.begin(), all.end(), 0);
    // 19 is not a multiple of four, so those lines run to 20 characters.
    for (unsigned int lineLength : {0u, 4u, 19u, 76u})
        EXPECT_EQ(dataWithBase64EncodedString(base64EncodingWithLineLength(all, lineLength)), all);
}

TEST(DataPrefix, PrefixAndSuffix) {
    const ByteData data = bytes("abcdef");
    EXPECT_TRUE(hasPrefix(data, bytes("abc")));
    EXPECT_TRUE(hasPrefix(data, data));
    EXPECT_FALSE(hasPrefix(data, bytes("abd")));
    EXPECT_FALSE(hasPrefix(data, bytes("abcdefg")));
    // An empty prefix does not match, unlike the usual string convention; the same holds for
    // suffixes and for zero lengths below.
    EXPECT_FALSE(hasPrefix(data, ByteData()));
    EXPECT_TRUE(hasSuffix(data, bytes("def")));
    EXPECT_TRUE(hasSuffix(data, data));
    EXPECT_FALSE(hasSuffix(data, bytes("cde")));
    // This suffix ends in the whole data but is one byte longer, so the length has to be compared
    // first.
    EXPECT_FALSE(hasSuffix(data, bytes("0abcdef")));
    EXPECT_FALSE(hasSuffix(data, ByteData()));

    EXPECT_TRUE(hasPrefixBytes(data, "ab", 2));
    EXPECT_FALSE(hasPrefixBytes(data, nullptr, 2));
    EXPECT_FALSE(hasPrefixBytes(data, "ab", 0));
    EXPECT_TRUE(hasSuffixBytes(data, "ef", 2));
    EXPECT_FALSE(hasSuffixBytes(data, nullptr, 2));
    EXPECT_FALSE(hasSuffixBytes(data, "ef", 0));
}

TEST(DataPrefix, EmptyReceiver) {
    const ByteData empty;
    EXPECT_FALSE(hasPrefix(empty, bytes("a")));
    EXPECT_FALSE(hasSuffix(empty, bytes("a")));
    EXPECT_FALSE(hasPrefix(empty, empty));
    EXPECT_EQ(base64Encoding(empty), "");
}

} // namespace
