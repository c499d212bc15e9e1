#pragma once

// The MP3 encoder's output buffer: the bytes the library produced and not yet
// written, scanned for complete MPEG audio frames. Not thread-safe: its owner
// (CEncoder) guards it with its own lock.

#include <array>
#include <cstdint>

// The length in bytes of the Layer III frame whose 4 header bytes are given,
// or -1 when the header is not one of a Layer III frame we write (no sync,
// free format or bad bit-rate index, reserved rate, version or emphasis).
int Mp3FrameLength(const uint8_t *header);

class Mp3FrameBuffer {
public:
    static constexpr int kCapacity = 16384;

    // Empties the buffer: a new stream starts.
    void reset();

    // Removes the bytes already handed out as frames, making room.
    void discardTaken();

    // Room after the held bytes, for the library to write into.
    uint8_t *freeSpace() { return mBytes.data() + mFill; }
    int freeBytes() const { return kCapacity - mFill; }
    int fill() const { return mFill; }
    // Counts n more bytes written into freeSpace().
    void grow(int n) { mFill += n; }

    // The length of the next complete frame to write, with its first byte in
    // *frame; 0 when none is ready. Every frame is handed out: the first
    // holds the start of the sound (the next frames' bit reservoir points
    // into it) and the last of the final flush holds its end.
    int NextMp3Frame(const uint8_t **frame);

private:
    std::array<uint8_t, kCapacity> mBytes{};
    int mFill = 0;
    int mReadOffset = 0; // bytes at the front already taken as frames
};
