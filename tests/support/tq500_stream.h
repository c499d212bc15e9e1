#pragma once

// The TQ500's stream formats, generated for tests and benchmarks, and frame
// lists shaped as the readers hand packets to the parsers.
//
// Video: every line is a code FF 00 00 XY followed by 1,440 bytes of 4:2:2
// (Cb Y Cr Y). XY has bit 7 set, bit 6 the field (clear: even picture rows,
// set: odd rows) and bit 5 vertical blanking. A 640-pixel picture row sits at
// bytes 80 to 1359 of its line; the margins are black. A frame is field 0
// then field 1; the frame is complete when the next field 0 begins.
// Audio: interleaved signed 16-bit little-endian stereo at 48,000 Hz.

#include "Platform/usb/isoc_frame.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace testing_support {

inline constexpr size_t kPictureWidth = 640;
inline constexpr size_t kPictureHeight = 480;
inline constexpr size_t kPictureRowBytes = kPictureWidth * 2;
inline constexpr size_t kPictureBytes = kPictureRowBytes * kPictureHeight;
inline constexpr size_t kVideoLineBytes = 1440;
inline constexpr size_t kVideoRowOffset = 80; // picture row inside its line

// Start-of-line codes with their protection bits, as the decoder sends them.
inline constexpr uint8_t kCodeField0 = 0x80;
inline constexpr uint8_t kCodeField0Blanking = 0xAB;
inline constexpr uint8_t kCodeField1 = 0xC7;
inline constexpr uint8_t kCodeField1Blanking = 0xEC;

struct VideoStreamShape {
    size_t blankingLinesPerField = 0; // blanking lines after each field's 240 rows
    size_t gapBytes = 0;              // filler before every code (never 0xFF)
};

// Appends FF 00 00 code and one line: `row` (1,280 bytes) at its place in
// the line, or a black line when row is null. Not inlined: GCC 12 takes
// inserts into a vector it sees empty for overflows (-Warray-bounds).
[[gnu::noinline]] inline void appendVideoLine(std::vector<uint8_t> &stream, uint8_t code,
                                              const uint8_t *row) {
    static constexpr uint8_t kBlack[4] = {0x80, 0x10, 0x80, 0x10};
    const uint8_t header[4] = {0xFF, 0x00, 0x00, code};
    stream.insert(stream.end(), header, header + 4);
    const size_t start = stream.size();
    stream.resize(start + kVideoLineBytes);
    uint8_t *line = stream.data() + start;
    for (size_t i = 0; i < kVideoLineBytes; ++i)
        line[i] = kBlack[i % 4];
    if (row)
        memcpy(line + kVideoRowOffset, row, kPictureRowBytes);
}

// Appends one frame of a 640 x 480 2vuy picture: field 0, then field 1.
inline void appendVideoFrame(std::vector<uint8_t> &stream, const uint8_t *picture,
                             const VideoStreamShape &shape = {}) {
    const uint8_t fieldCodes[2] = {kCodeField0, kCodeField1};
    const uint8_t blankingCodes[2] = {kCodeField0Blanking, kCodeField1Blanking};
    for (size_t field = 0; field < 2; ++field) {
        const size_t lines = kPictureHeight / 2 + shape.blankingLinesPerField;
        for (size_t line = 0; line < lines; ++line) {
            stream.insert(stream.end(), shape.gapBytes, 0x10);
            const size_t row = 2 * line + field;
            if (row < kPictureHeight)
                appendVideoLine(stream, fieldCodes[field], picture + row * kPictureRowBytes);
            else
                appendVideoLine(stream, blankingCodes[field], nullptr);
        }
    }
}

// A picture in which every byte value occurs, 0x00 and 0xFF among them, so
// a parser that looks for codes inside lines goes wrong.
inline std::vector<uint8_t> makeTestPicture(uint32_t seed) {
    std::vector<uint8_t> picture(kPictureBytes);
    std::mt19937 random(seed);
    for (uint8_t &byte : picture)
        byte = static_cast<uint8_t>(random());
    return picture;
}

// Interleaved stereo samples: left = first + frame, right = its complement.
inline std::vector<uint8_t> makeCounterAudio(size_t frames, uint16_t first = 0) {
    std::vector<uint8_t> bytes(frames * 4);
    for (size_t i = 0; i < frames; ++i) {
        const auto left = static_cast<uint16_t>(first + i);
        const auto right = static_cast<uint16_t>(~left);
        bytes[4 * i] = static_cast<uint8_t>(left);
        bytes[4 * i + 1] = static_cast<uint8_t>(left >> 8);
        bytes[4 * i + 2] = static_cast<uint8_t>(right);
        bytes[4 * i + 3] = static_cast<uint8_t>(right >> 8);
    }
    return bytes;
}

// Packet sizes from minSize to maxSize that together cover `total` bytes.
inline std::vector<size_t> randomPacketSizes(size_t total, size_t minSize, size_t maxSize,
                                             uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> size(minSize, maxSize);
    std::vector<size_t> sizes;
    for (size_t covered = 0; covered < total;) {
        const size_t n = std::min(size(random), total - covered);
        sizes.push_back(n);
        covered += n;
    }
    return sizes;
}

// A frame list as a reader hands it over: packet j's bytes at j x stride
// of one buffer, its descriptor with a final status and the actual count.
class PacketList {
public:
    PacketList(size_t count, size_t stride)
        : mStride(stride), mFrames(count), mData(count * stride) {
        for (platform::IsocFrame &frame : mFrames)
            frame.frReqCount = static_cast<uint16_t>(stride);
    }

    // Fills packet j (count <= stride), stamped j microseconds unless said.
    void set(size_t j, const uint8_t *bytes, size_t count, IOReturn status = kIOReturnSuccess) {
        set(j, bytes, count, status, j);
    }
    void set(size_t j, const uint8_t *bytes, size_t count, IOReturn status, uint64_t timeStamp) {
        if (count)
            memcpy(data(j), bytes, count);
        mFrames[j].complete(status, static_cast<uint16_t>(count), timeStamp);
    }

    size_t size() const { return mFrames.size(); }
    const platform::IsocFrame *frame(size_t j) const { return &mFrames[j]; }
    uint8_t *data(size_t j) { return mData.data() + j * mStride; }
    const uint8_t *data(size_t j) const { return mData.data() + j * mStride; }

private:
    size_t mStride;
    std::vector<platform::IsocFrame> mFrames;
    std::vector<uint8_t> mData;
};

// `stream` cut into consecutive packets of the given sizes.
inline PacketList cutIntoPackets(const std::vector<uint8_t> &stream,
                                 const std::vector<size_t> &sizes, size_t stride) {
    PacketList list(sizes.size(), stride);
    size_t offset = 0;
    for (size_t j = 0; j < sizes.size(); ++j) {
        list.set(j, stream.data() + offset, sizes[j]);
        offset += sizes[j];
    }
    return list;
}

} // namespace testing_support
