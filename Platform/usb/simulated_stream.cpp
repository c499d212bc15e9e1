/*
 * Computes the video bytes and audio samples for a given place in the stream, so a range can be
 * asked for in any order or more than once. VideoStream turns microframe counts into byte offsets,
 * and cuts an offset into picture, field and line, asking a PictureSource for the active rows. The
 * audio sources likewise work from absolute frame numbers. The sync marks and the number stamp
 * overwrite what is already in the buffer, so they have to be applied after the source has filled
 * it.
 */
#include "Platform/usb/simulated_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace platform {

namespace {
constexpr int kLineTotalBytes = kVideoLineCodeBytes + kVideoLineBytes;
constexpr int kPairsPerLine = kVideoLineBytes / 4;
// 30000/1001 pictures a second over 8,000 microframes a second.
constexpr uint64_t kPicturesNumerator = 30;
// 30000 / 1001 / 8000 reduces to 30 / 8008, so 30 pictures take exactly 8,008 microframes.
constexpr uint64_t kPicturesDenominator = 8008;

// The start-of-line code: bit 7 set, bit 6 the field, bit 5 blanking, bit
// 4 clear (start of line), then the protection bits of those three.
uint8_t lineCode(int field, bool blanking) {
    const int f = field & 1, v = blanking ? 1 : 0;
    // Field 1 without blanking gives 0x80 + 0x40 + 0x04 + 0x03 = 0xC7.
    return static_cast<uint8_t>(0x80 | f << 6 | v << 5 | v << 3 | f << 2 | (f ^ v) << 1 | (f ^ v));
}

void fillBlankLine(uint8_t *line) {
    for (int i = 0; i < kVideoLineBytes; i += 2) {
        line[i] = 0x80;     // no colour
        line[i + 1] = 0x10; // black
    }
}
} // namespace

void SyntheticPicture::fillLine(uint64_t frame, int row, uint8_t *line) {
    const uint8_t y0 = firstLuma(row);
    const uint8_t y1 = secondLuma(frame, row);
    for (int pair = 0; pair < kPairsPerLine; ++pair) {
        line[4 * pair] = blueDifference(pair);
        line[4 * pair + 1] = y0;
        line[4 * pair + 2] = redDifference(pair);
        line[4 * pair + 3] = y1;
    }
}

uint8_t SyntheticPicture::firstLuma(int row) {
    return static_cast<uint8_t>(16 + (row >> 2));
}

uint8_t SyntheticPicture::secondLuma(uint64_t frame, int row) {
    return static_cast<uint8_t>(16 + ((row & 3) << 4) + (frame & 15));
}

// A line has 360 pairs, so the count starts again at pair 224; the modulo keeps the value within
// 16 to 239, clear of the line code bytes.
uint8_t SyntheticPicture::blueDifference(int pair) {
    return static_cast<uint8_t>(16 + pair % 224);
}

uint8_t SyntheticPicture::redDifference(int pair) {
    return static_cast<uint8_t>(239 - pair % 224);
}

// Inverts the two lumas: row 479 of picture 18 is sent as 135 and 66, and 119 << 2 | 3 gives 479
// again, while frameOf(66) gives 2.
int SyntheticPicture::rowOf(uint8_t firstLuma, uint8_t secondLuma) {
    return ((firstLuma - 16) << 2) | (((secondLuma - 16) >> 4) & 3);
}

int SyntheticPicture::frameOf(uint8_t secondLuma) {
    return (secondLuma - 16) & 15;
}

void SampleCounterAudio::fillFrames(uint64_t first, size_t frames, int16_t *samples) {
    for (size_t i = 0; i < frames; ++i) {
        samples[2 * i] = left(first + i);
        samples[2 * i + 1] = right(first + i);
    }
}

// Frame 40000 wraps to -25536 on the left and 25535 on the right; the two channels of a frame add
// up to -1.
int16_t SampleCounterAudio::left(uint64_t frame) {
    return static_cast<int16_t>(static_cast<uint16_t>(frame));
}

int16_t SampleCounterAudio::right(uint64_t frame) {
    return static_cast<int16_t>(static_cast<uint16_t>(~frame));
}

ToneAudio::ToneAudio(double frequency, double amplitude)
    : mFrequency(frequency), mAmplitude(std::clamp(amplitude, 0.0, 1.0)) {}

void ToneAudio::fillFrames(uint64_t first, size_t frames, int16_t *samples) {
    for (size_t i = 0; i < frames; ++i) {
        // The phase from the frame number modulo one period's worth keeps
        // precision on long runs.
        const double phase = std::fmod(static_cast<double>(first + i) * mFrequency,
                                       static_cast<double>(kAudioSampleRate));
        const double value =
            mAmplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * phase / kAudioSampleRate);
        // The amplitude is clamped to 1, so the rounded value stays within 32767 either way and
        // fits the sample.
        const auto sample = static_cast<int16_t>(std::lround(value));
        samples[2 * i] = sample;
        samples[2 * i + 1] = sample;
    }
}

void SyncMarks::paintLine(uint64_t frame, uint8_t *line) const {
    if (!marked(frame))
        return;
    for (int i = 0; i < kVideoLineBytes; i += 2) {
        line[i] = kFlashChroma;
        line[i + 1] = kFlashLuma;
    }
}

void SyncMarks::addClicks(uint64_t first, size_t frames, int16_t *samples) const {
    // Without the check for zero frames, first + frames - 1 would wrap below zero at first = 0.
    if (mPictures.empty() || frames == 0)
        return;
    // Pictures whose click may reach into the range: those starting no
    // later than its end.
    const uint64_t last = first + frames - 1;
    // The set is in ascending order, so the loop can stop at the first click past the range. A
    // click that ended before the range gives end <= begin and writes nothing.
    for (auto it = mPictures.begin(); it != mPictures.end() && firstAudioFrameOf(*it) <= last;
         ++it) {
        const uint64_t click = firstAudioFrameOf(*it);
        const uint64_t begin = std::max(click, first);
        const uint64_t end = std::min<uint64_t>(click + kClickFrames, last + 1);
        for (uint64_t frame = begin; frame < end; ++frame) {
            samples[2 * (frame - first)] = kClickLevel;
            samples[2 * (frame - first) + 1] = kClickLevel;
        }
    }
}

// Adding 4 rounds the division up: picture 1 starts at 1601.6 and gives 1602, picture 5 gives
// exactly 8008.
uint64_t SyncMarks::firstAudioFrameOf(uint64_t picture) {
    // picture x 1001/30000 s x 48,000 frames a second = picture x 8008/5.
    return (picture * 8008 + 4) / 5;
}

// Rounds down to the picture at the microframe's start: 266 still gives picture 0, though picture
// 1 begins within it, and 267 gives 1.
uint64_t SyncMarks::pictureAt(uint64_t microframe) {
    return microframe * kPicturesNumerator / kPicturesDenominator;
}

void PictureNumberStamp::paintLine(uint64_t frame, int row, uint8_t *line) {
    // Rows 0 to 31 give -1 and rows 32 to 159 give 0 to 3, so rows outside the grid keep their
    // picture.
    const int cellRow = row / kCellPixels - kFirstCell;
    if (cellRow < 0 || cellRow >= kCellsAcross)
        return;
    uint8_t *pixels = line + kVideoPictureOffset;
    for (int column = 0; column < kCellsAcross; ++column) {
        const int bit = cellRow * kCellsAcross + column;
        const uint8_t luma = (frame >> bit & 1) ? kOneLuma : kZeroLuma;
        const int firstPixel = (kFirstCell + column) * kCellPixels;
        for (int x = firstPixel; x < firstPixel + kCellPixels; ++x) {
            pixels[2 * x] = 128;
            pixels[2 * x + 1] = luma;
        }
    }
}

// At least 240 lines a field remain, so the divisions in copy() never divide by zero.
VideoStream::VideoStream(int blankingLines) : mBlankingLines(std::max(0, blankingLines)) {}

uint64_t VideoStream::bytesPerFrame() const {
    return 2ull * static_cast<uint64_t>(linesPerField()) * kLineTotalBytes;
}

uint64_t VideoStream::bytesBefore(uint64_t microframes) const {
    // Multiplying in 128 bits before the one division avoids overflow, and rounding down the
    // running total keeps errors from adding up: without blanking lines, microframe 0 carries
    // 2,596 bytes of 2,596.6 and the remainder goes to later ones.
    const unsigned __int128 bytes =
        static_cast<unsigned __int128>(microframes) * bytesPerFrame() * kPicturesNumerator;
    return static_cast<uint64_t>(bytes / kPicturesDenominator);
}

// The half picture includes the blanking lines that follow the field's active ones.
void VideoStream::firstFieldOf(uint64_t frame, uint64_t *first, uint64_t *end) const {
    *first = frame * bytesPerFrame();
    *end = *first + bytesPerFrame() / 2;
}

void VideoStream::copy(uint64_t offset, size_t length, PictureSource &picture, uint8_t *out) const {
    uint8_t line[kLineTotalBytes];
    while (length > 0) {
        const uint64_t frame = offset / bytesPerFrame();
        const uint64_t inFrame = offset % bytesPerFrame();
        const int lineIndex = static_cast<int>(inFrame / kLineTotalBytes);
        const int position = static_cast<int>(inFrame % kLineTotalBytes);
        const int field = lineIndex / linesPerField();
        const int lineInField = lineIndex % linesPerField();
        const bool blanking = lineInField >= kVideoActiveLinesPerField;

        line[0] = 0xFF;
        line[1] = 0x00;
        line[2] = 0x00;
        line[3] = lineCode(field, blanking);
        if (blanking)
            fillBlankLine(line + kVideoLineCodeBytes);
        else
            picture.fillLine(frame, 2 * lineInField + field, line + kVideoLineCodeBytes);

        // Only the first line can start partway in; after it, offset lies on a line boundary.
        const size_t take = std::min<size_t>(length, kLineTotalBytes - position);
        std::memcpy(out, line + position, take);
        out += take;
        offset += take;
        length -= take;
    }
}

} // namespace platform
