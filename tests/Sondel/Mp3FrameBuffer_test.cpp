/*
 * Checks the length calculation for MP3 frame headers and the buffer that cuts a byte stream into
 * whole frames. The buffer tests build frames whose body repeats a marker byte, append them
 * through put() and collect the markers of the frames handed out through takeAll(). Comparing
 * marker lists thus shows which frames came out and in what order, also when a frame arrives in
 * two parts or stray bytes lie in between.
 */
#include "Sondel/Mp3FrameBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(Mp3FrameLength, LengthsOfLayer3Headers) {
    struct Case {
        const char *meaning;
        uint8_t header[4];
        int length;
    };
    // The length is 144 * bit rate / sampling rate for MPEG-1 and 72 * bit rate / sampling rate
    // for the lower versions, rounded down, plus one byte if padded. So 144 * 128000 / 44100 =
    // 417.96 gives 417, and 72 * 64000 / 24000 gives 192.
    const Case cases[] = {
        {"MPEG-1 128 kbit/s 44.1 kHz", {0xFF, 0xFB, 0x90, 0x64}, 417},
        {"same with padding", {0xFF, 0xFB, 0x92, 0x64}, 418},
        {"MPEG-1 320 kbit/s 48 kHz", {0xFF, 0xFB, 0xE4, 0x00}, 960},
        {"MPEG-1 32 kbit/s 32 kHz", {0xFF, 0xFB, 0x18, 0x00}, 144},
        {"MPEG-2 64 kbit/s 24 kHz", {0xFF, 0xF3, 0x84, 0x00}, 192},
        {"MPEG-2 160 kbit/s 22.05 kHz", {0xFF, 0xF3, 0xE0, 0x00}, 522},
        {"MPEG-2.5 8 kbit/s 8 kHz", {0xFF, 0xE3, 0x18, 0x00}, 72},
        {"MPEG-2.5 64 kbit/s 11.025 kHz, CRC", {0xFF, 0xE2, 0x80, 0x00}, 417},
        {"emphasis 1 and 3 are fine", {0xFF, 0xFB, 0x90, 0x67}, 417},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Mp3FrameLength(c.header), c.length) << c.meaning;
}

TEST(Mp3FrameLength, RefusedHeaders) {
    struct Case {
        const char *meaning;
        uint8_t header[4];
    };
    // Each header differs from the accepted FF FB 90 64 in a single byte, so a failure points at
    // the field named.
    const Case cases[] = {
        {"no sync byte", {0xFE, 0xFB, 0x90, 0x64}},
        {"sync bits of the second byte missing", {0xFF, 0x1B, 0x90, 0x64}},
        {"free format (bit-rate index 0)", {0xFF, 0xFB, 0x00, 0x64}},
        {"bit-rate index 15", {0xFF, 0xFB, 0xF0, 0x64}},
        {"reserved sampling rate", {0xFF, 0xFB, 0x9C, 0x64}},
        {"Layer I", {0xFF, 0xFF, 0x90, 0x64}},
        {"Layer II", {0xFF, 0xFD, 0x90, 0x64}},
        {"reserved layer", {0xFF, 0xF9, 0x90, 0x64}},
        {"version bits 01", {0xFF, 0xEB, 0x90, 0x64}},
        {"emphasis 2", {0xFF, 0xFB, 0x90, 0x66}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Mp3FrameLength(c.header), -1) << c.meaning;
}

// A stand-in frame: a real header and a body that holds no sync byte.
std::vector<uint8_t> frame(uint8_t marker, bool padded = false) {
    // The size has to agree with the header below: 417 bytes for 0x90, 418 with the padding bit of
    // 0x92. The marker must not be 0xFF, or the body would hold sync bytes.
    std::vector<uint8_t> bytes(padded ? 418 : 417, marker);
    const uint8_t header[4] = {0xFF, 0xFB, static_cast<uint8_t>(padded ? 0x92 : 0x90), 0x64};
    std::memcpy(bytes.data(), header, 4);
    return bytes;
}

void put(Mp3FrameBuffer &buffer, const std::vector<uint8_t> &bytes) {
    // A failed ASSERT leaves only put(), before anything is copied; the calling test runs on.
    ASSERT_LE(static_cast<int>(bytes.size()), buffer.freeBytes());
    std::memcpy(buffer.freeSpace(), bytes.data(), bytes.size());
    buffer.grow(static_cast<int>(bytes.size()));
}

// The markers of the frames handed out until none is ready.
std::vector<uint8_t> takeAll(Mp3FrameBuffer &buffer) {
    std::vector<uint8_t> markers;
    const uint8_t *start = nullptr;
    // A length of 0 ends the loop. Byte 4 is the first one after the header and so holds the
    // marker.
    while (int length = buffer.NextMp3Frame(&start)) {
        EXPECT_GT(length, 4);
        markers.push_back(start[4]);
    }
    return markers;
}

TEST(Mp3FrameBuffer, HandsOutEveryCompleteFrameFromTheFirst) {
    Mp3FrameBuffer buffer;
    put(buffer, frame(1));
    put(buffer, frame(2, true));
    std::vector<uint8_t> third = frame(3);
    put(buffer, std::vector<uint8_t>(third.begin(), third.begin() + 200));
    EXPECT_EQ(takeAll(buffer), std::vector<uint8_t>({1, 2})) << "frame 3 is not complete yet";

    // Dropping the two frames taken (417 + 418 bytes) leaves the 200 bytes of frame 3; the 217
    // bytes added next complete it.
    buffer.discardTaken();
    EXPECT_EQ(buffer.fill(), 200);
    put(buffer, std::vector<uint8_t>(third.begin() + 200, third.end()));
    EXPECT_EQ(takeAll(buffer), std::vector<uint8_t>({3}));
}

TEST(Mp3FrameBuffer, FourBytesOrFewerGiveNoFrame) {
    Mp3FrameBuffer buffer;
    put(buffer, frame(1));
    // Frame 1 is taken first, so that only the four header bytes are left to look at.
    EXPECT_EQ(takeAll(buffer), std::vector<uint8_t>({1}));
    // A header alone (4 bytes) is never scanned, even for a tiny frame.
    put(buffer, {0xFF, 0xE3, 0x18, 0x00});
    EXPECT_TRUE(takeAll(buffer).empty());
}

TEST(Mp3FrameBuffer, SkipsBytesBeforeAHeader) {
    Mp3FrameBuffer buffer;
    put(buffer, frame(1));
    // The 0xFF here is no header, because 0x12 lacks the remaining sync bits; the search has to go
    // on past it.
    put(buffer, {0x00, 0xFF, 0x12});
    put(buffer, frame(2));
    put(buffer, frame(3));
    EXPECT_EQ(takeAll(buffer), std::vector<uint8_t>({1, 2, 3}));
}

TEST(Mp3FrameBuffer, TheLastFrameIsHandedOutToo) {
    Mp3FrameBuffer buffer;
    put(buffer, frame(1));
    put(buffer, frame(2));
    put(buffer, frame(3));
    EXPECT_EQ(takeAll(buffer), std::vector<uint8_t>({1, 2, 3}));
    // With no frame left, the call returns 0 even for a null out pointer.
    EXPECT_EQ(buffer.NextMp3Frame(nullptr), 0);
}

TEST(Mp3FrameBuffer, ResetStartsANewStream) {
    Mp3FrameBuffer buffer;
    put(buffer, frame(1));
    std::vector<uint8_t> second = frame(2);
    // Only 100 of 417 bytes arrive, so frame 2 stays unfinished until the reset drops it.
    put(buffer, std::vector<uint8_t>(second.begin(), second.begin() + 100));
    EXPECT_EQ(takeAll(buffer), std::vector<uint8_t>({1}));
    buffer.reset();
    EXPECT_EQ(buffer.fill(), 0);
    put(buffer, frame(4));
    put(buffer, frame(5));
    EXPECT_EQ(takeAll(buffer), std::vector<uint8_t>({4, 5})) << "the torn frame is gone";
}

} // namespace
