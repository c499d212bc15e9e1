/*
 * Cuts a byte stream that arrives in pieces of any size into whole MP3 frames. Unread bytes lie
 * between mReadOffset and mFill, and handing out a frame only moves mReadOffset. The pointer given
 * to the caller therefore aims into the buffer and holds good only until discardTaken moves the
 * bytes or new ones are written after reset.
 */
#include "Sondel/Mp3FrameBuffer.h"

#include <cstring>

namespace {

constexpr int kMpeg1 = 3;
constexpr int kVersionReserved = 1;
constexpr int kLayer3 = 1;

// Indexed by [version == MPEG-1][index].
constexpr int kSampleRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
constexpr int kBitRates[2][15] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};

} // namespace

int Mp3FrameLength(const uint8_t *header) {
    const uint8_t b0 = header[0], b1 = header[1], b2 = header[2], b3 = header[3];
    const int version = (b1 >> 3) & 3;
    const int layer = (b1 >> 1) & 3;
    const int rateIndex = (b2 >> 2) & 3;
    const int bitRateIndex = b2 >> 4;
    if (b0 != 0xFF || (b1 & 0xE0) != 0xE0 || (b3 & 3) == 2 || rateIndex == 3 ||
        bitRateIndex == 15 || bitRateIndex == 0 || layer != kLayer3 || version == kVersionReserved)
        return -1;
    const bool mpeg1 = version == kMpeg1;
    int rate = kSampleRates[mpeg1][rateIndex];
    if (version == 0) // MPEG-2.5: half the MPEG-2 rates
        rate /= 2;
    const int samplesTimesThousand = mpeg1 ? 1152000 : 576000;
    const int padding = (b2 >> 1) & 1;
    // At 128 kbit/s and 44,100 Hz this is 147,456,000 / 352,800 = 417 bytes, rounded down, or 418
    // with the padding byte.
    return samplesTimesThousand * kBitRates[mpeg1][bitRateIndex] / (rate * 8) + padding;
}

void Mp3FrameBuffer::reset() {
    mFill = 0;
    mReadOffset = 0;
}

void Mp3FrameBuffer::discardTaken() {
    if (mReadOffset > 0) {
        std::memmove(mBytes.data(), mBytes.data() + mReadOffset, mFill - mReadOffset);
        mFill -= mReadOffset;
        mReadOffset = 0;
    }
}

int Mp3FrameBuffer::NextMp3Frame(const uint8_t **frame) {
    // Four header bytes must be readable before the length is known; four or fewer unread bytes
    // stay for a later call.
    while (mFill - mReadOffset >= 5) {
        const int length = Mp3FrameLength(mBytes.data() + mReadOffset);
        if (length == -1) {
            ++mReadOffset; // not a frame start: resynchronise
            continue;
        }
        if (length > mFill - mReadOffset)
            return 0; // the rest of the frame is still in the library
        *frame = mBytes.data() + mReadOffset;
        mReadOffset += length;
        return length;
    }
    return 0;
}
