/*
 * Checks pictures, coded video, sound and sync marks that are computed from a position, such as a
 * picture number, byte offset or sample index, and not from what was asked for before. Picture
 * lines pass through the stream coder, which can deliver a byte range from the middle of a line,
 * while sound is filled in by sample frame. The expected values are worked out again here from the
 * same positions, so a change of layout has to be made on both sides. The sync tests tie picture
 * numbers to the audio clock and to USB microframes.
 */
#include "Platform/usb/simulated_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::SampleCounterAudio;
using platform::SyncMarks;
using platform::SyntheticPicture;
using platform::ToneAudio;
using platform::VideoStream;

// Four code bytes come before 1440 picture bytes, so line n of the stream starts at byte n * 1444.
constexpr int kLine = 1444; // code + line

TEST(SyntheticPictureTest, LumaEncodesRowAndPictureNumber) {
    // The picture number is carried modulo 16: 15 is the last value, 16 wraps to 0 and 1001 reads
    // back as 9.
    for (uint64_t frame : {0ull, 5ull, 15ull, 16ull, 1001ull}) {
        for (int row : {0, 1, 2, 3, 238, 239, 478, 479}) {
            uint8_t line[1440];
            SyntheticPicture().fillLine(frame, row, line);
            EXPECT_EQ(SyntheticPicture::rowOf(line[1], line[3]), row);
            EXPECT_EQ(SyntheticPicture::frameOf(line[3]), static_cast<int>(frame % 16));
            // A line code begins FF 00 00, so 0 and 255 must stay out of the picture or its bytes
            // could be taken for a code.
            for (int i = 0; i < 1440; ++i)
                ASSERT_TRUE(line[i] >= 1 && line[i] <= 254) << "byte " << i << " row " << row;
            // Chroma counts the pixel pair, so a crop by one pair shows.
            EXPECT_NE(line[80], line[84]);
        }
    }
}

TEST(VideoStreamTest, StreamIsCodedLinesFieldByField) {
    struct Case {
        const char *name;
        int blanking;
    };
    for (const Case &c : {Case{"no blanking", 0}, Case{"blanking lines", 3}}) {
        SCOPED_TRACE(c.name);
        VideoStream stream(c.blanking);
        SyntheticPicture picture;
        const int linesPerField = c.blanking + 240;
        ASSERT_EQ(stream.bytesPerFrame(), 2ull * linesPerField * kLine);
        std::vector<uint8_t> bytes(2 * stream.bytesPerFrame());
        stream.copy(0, bytes.size(), picture, bytes.data());
        for (int line = 0; line < 4 * linesPerField; ++line) {
            const uint8_t *at = bytes.data() + static_cast<size_t>(line) * kLine;
            ASSERT_EQ(at[0], 0xFF);
            ASSERT_EQ(at[1], 0x00);
            ASSERT_EQ(at[2], 0x00);
            const int field = (line / linesPerField) % 2;
            const int inField = line % linesPerField;
            const bool blank = inField >= 240;
            // Bit 6 (0x40) tells the field and bit 5 (0x20) blanking; the low four bits are check
            // bits that follow from them.
            const uint8_t codes[2][2] = {{0x80, 0xAB}, {0xC7, 0xEC}}; // [field][blanking]
            ASSERT_EQ(at[3], codes[field][blank]) << "line " << line;
            if (!blank) {
                EXPECT_EQ(SyntheticPicture::rowOf(at[5], at[7]), 2 * inField + field);
                EXPECT_EQ(SyntheticPicture::frameOf(at[7]), line / (2 * linesPerField));
            }
        }
    }
}

TEST(VideoStreamTest, CopyFromAnyOffsetMatchesTheWholeStream) {
    VideoStream stream(2);
    SyntheticPicture picture;
    std::vector<uint8_t> whole(stream.bytesPerFrame() + 5000);
    stream.copy(0, whole.size(), picture, whole.data());
    // These offsets start inside a code, on a line's last byte, on a line's first byte, in mid
    // line, and two bytes before the next picture.
    for (uint64_t offset :
         std::initializer_list<uint64_t>{0, 1, 3, 1443, 1444, 2841, stream.bytesPerFrame() - 2}) {
        std::vector<uint8_t> part(3000);
        stream.copy(offset, part.size(), picture, part.data());
        EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + offset)) << offset;
    }
}

TEST(VideoStreamTest, RateIsThirtyThousandOver1001PicturesASecond) {
    VideoStream stream;
    // 1001 seconds hold exactly 30,000 pictures.
    EXPECT_EQ(stream.bytesBefore(1001 * 8000), 30000 * stream.bytesPerFrame());
    // Packets differ by at most one byte and stay under the 3 x 1,024 endpoint.
    const uint64_t first = stream.bytesBefore(1) - stream.bytesBefore(0);
    for (uint64_t m = 0; m < 2000; ++m) {
        const uint64_t size = stream.bytesBefore(m + 1) - stream.bytesBefore(m);
        EXPECT_LE(size, 3072u);
        // The sizes are unsigned, so the smaller is taken from the larger; a plain difference
        // could wrap to a huge number.
        EXPECT_LE(size > first ? size - first : first - size, 1u);
    }
}

TEST(AudioSourceTest, SampleCounterAndTone) {
    int16_t samples[8];
    SampleCounterAudio().fillFrames(65534, 4, samples);
    // Left is the low 16 bits of the frame number and right its complement: 65534 gives -2 and 1,
    // and 65536 gives 0 and -1.
    const int16_t counter[8] = {-2, 1, -1, 0, 0, -1, 1, -2};
    EXPECT_TRUE(std::equal(samples, samples + 8, counter));

    std::vector<int16_t> tone(2 * 48);
    ToneAudio(1000, 0.5).fillFrames(0, 48, tone.data()); // one period
    EXPECT_EQ(tone[0], 0);
    EXPECT_EQ(tone[2 * 12], 16384); // a quarter period: the peak
    EXPECT_EQ(tone[2 * 36], -16384);
    EXPECT_EQ(tone[2 * 12 + 1], tone[2 * 12]); // both channels
}

TEST(SyncMarksTest, PictureStartsOnTheAudioClock) {
    struct Case {
        uint64_t picture;
        uint64_t firstAudioFrame; // picture x 1601.6, rounded up
    };
    // Picture 3 starts at 4804.8, so its first whole audio frame is 4805; picture 5 falls exactly
    // on 8008 and needs no rounding.
    for (const Case &c : {Case{0, 0}, Case{1, 1602}, Case{2, 3204}, Case{3, 4805}, Case{5, 8008},
                          Case{1800, 2882880}}) {
        EXPECT_EQ(SyncMarks::firstAudioFrameOf(c.picture), c.firstAudioFrame) << c.picture;
        // The first microframe wholly after the picture's start is on it.
        EXPECT_EQ(SyncMarks::pictureAt((c.picture * 8008 + 29) / 30), c.picture) << c.picture;
    }
    // Picture 1001 starts at microframe 267200.27. The division truncates to 267200, and one less
    // still lies in picture 1000.
    EXPECT_EQ(SyncMarks::pictureAt(8008 * 1001 / 30 - 1), 1000u);
}

TEST(SyncMarksTest, MarkedPictureIsWhiteAndItsInstantClicks) {
    SyncMarks marks;
    marks.add(3);
    uint8_t line[1440];
    SyntheticPicture().fillLine(2, 10, line);
    marks.paintLine(2, line); // not marked: untouched
    EXPECT_EQ(SyntheticPicture::rowOf(line[1], line[3]), 10);
    marks.paintLine(3, line);
    for (int i = 0; i < 1440; i += 2) {
        ASSERT_EQ(line[i], SyncMarks::kFlashChroma);
        ASSERT_EQ(line[i + 1], SyncMarks::kFlashLuma);
    }

    // The click starts at frame 4805 and lasts 48 frames, whatever the
    // blocks the sound is cut into.
    std::vector<int16_t> sound(2 * 6000, 7);
    // Six frames to a block puts the click's start at the last frame of the block from 4800, so a
    // start inside a block is covered.
    for (uint64_t first = 0; first < 6000; first += 6)
        marks.addClicks(first, 6, sound.data() + 2 * first);
    for (uint64_t frame = 0; frame < 6000; ++frame) {
        const bool click = frame >= 4805 && frame < 4805 + SyncMarks::kClickFrames;
        // The background of 7 shows that a click replaces the sound instead of adding to it, and
        // that the frames around it stay as they were.
        ASSERT_EQ(sound[2 * frame], click ? SyncMarks::kClickLevel : 7) << frame;
        ASSERT_EQ(sound[2 * frame + 1], sound[2 * frame]) << frame;
    }
}

} // namespace
