#pragma once

// What the simulated TQ500 sends: the video byte stream built from a
// picture source, and the audio samples of an audio source. Everything is a
// function of the position on the bus (microframe 0 is the bus's start), so
// video and audio stay in step and a packet's contents do not depend on who
// reads it or when.

#include <cstddef>
#include <cstdint>
#include <set>

namespace platform {

inline constexpr int kVideoLineBytes = 1440;          // 720 pixels, Cb Y Cr Y
inline constexpr int kVideoLineCodeBytes = 4;         // FF 00 00 XY
inline constexpr int kVideoActiveLinesPerField = 240; // 480 rows a frame
inline constexpr int kVideoPictureOffset = 80;        // where the host's 640-pixel row begins
inline constexpr uint64_t kMicroframesPerSecond = 8000;
inline constexpr int kAudioSampleRate = 48000;
inline constexpr int kAudioFramesPerMicroframe = kAudioSampleRate / kMicroframesPerSecond;

// Pictures for the video stream. Called on the thread that moves the
// simulated bus, with the simulator locked: it must not call the simulator.
class PictureSource {
public:
    virtual ~PictureSource() = default;
    // Writes the 1,440 bytes of frame row `row` (0 to 479; even rows are
    // the first field) of picture `frame` (0 for the first picture on the
    // bus). Every byte must lie in 1 to 254: 0 and 255 belong to line codes.
    virtual void fillLine(uint64_t frame, int row, uint8_t *line) = 0;
};

// The default picture: in every pixel pair, the first luma and the high
// bits of the second encode the row, the low bits of the second the
// picture number modulo 16; blue and red difference count the pixel pair,
// so a wrong crop shows.
class SyntheticPicture final : public PictureSource {
public:
    void fillLine(uint64_t frame, int row, uint8_t *line) override;

    static uint8_t firstLuma(int row);
    static uint8_t secondLuma(uint64_t frame, int row);
    static uint8_t blueDifference(int pair);
    static uint8_t redDifference(int pair);
    static int rowOf(uint8_t firstLuma, uint8_t secondLuma);
    static int frameOf(uint8_t secondLuma); // the picture number modulo 16
};

// Sound for the audio stream: interleaved signed 16-bit stereo at 48,000
// frames a second. Threading as for PictureSource.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Writes `frames` stereo frames (left, right) starting at frame `first`
    // (0 for the first frame on the bus).
    virtual void fillFrames(uint64_t first, size_t frames, int16_t *samples) = 0;
};

// Left carries the frame number modulo 65,536, right its bitwise complement.
class SampleCounterAudio final : public AudioSource {
public:
    void fillFrames(uint64_t first, size_t frames, int16_t *samples) override;
    static int16_t left(uint64_t frame);
    static int16_t right(uint64_t frame);
};

// A sine on both channels.
class ToneAudio final : public AudioSource {
public:
    explicit ToneAudio(double frequency = 1000.0, double amplitude = 0.25);
    void fillFrames(uint64_t first, size_t frames, int16_t *samples) override;

private:
    double mFrequency;
    double mAmplitude; // fraction of full scale
};

// A/V sync marks, for measuring where picture and sound land in a
// recording: a marked picture is sent all white (luma 235, no colour), and
// the sound carries a click at the same instant: from the audio frame at
// which the marked picture starts on the bus, kClickFrames frames of both
// channels at kClickLevel (the rest of the sound is the audio source's).
class SyncMarks {
public:
    static constexpr size_t kClickFrames = 48;    // 1 ms
    static constexpr int16_t kClickLevel = 29491; // 0.9 of full scale
    static constexpr uint8_t kFlashLuma = 235;
    static constexpr uint8_t kFlashChroma = 128;

    void add(uint64_t picture) { mPictures.insert(picture); }
    bool marked(uint64_t picture) const { return mPictures.count(picture) != 0; }
    // Overwrites the line of picture `frame` when the picture is marked.
    void paintLine(uint64_t frame, uint8_t *line) const;
    // Writes the clicks that fall into stereo frames first to
    // first + frames - 1.
    void addClicks(uint64_t first, size_t frames, int16_t *samples) const;

    // The first audio frame at or after the start of `picture` (pictures
    // start 1601.6 audio frames apart).
    static uint64_t firstAudioFrameOf(uint64_t picture);
    // The picture on the bus in microframe `microframe`.
    static uint64_t pictureAt(uint64_t microframe);

private:
    std::set<uint64_t> mPictures;
};

// The picture number as a coarse pattern that survives compression: its
// 16 low bits, least significant first, in a 4 x 4 grid of 32 x 32-pixel
// cells, row by row, starting one cell in from the top-left corner of the
// 640 x 480 picture the host keeps (picture pixels 32 to 159 across and
// down); white (luma 235) for a one, black (16) for a zero, no colour.
class PictureNumberStamp {
public:
    static constexpr int kCellPixels = 32;
    static constexpr int kFirstCell = 1; // the grid's first column and row, in cells
    static constexpr int kCellsAcross = 4;
    static constexpr int kBits = kCellsAcross * kCellsAcross;
    static constexpr uint8_t kOneLuma = 235;
    static constexpr uint8_t kZeroLuma = 16;

    // Paints the number of picture `frame` over its line of frame row `row`.
    static void paintLine(uint64_t frame, int row, uint8_t *line);
    // The number read back from the mean luma of the picture's 32 x 32-pixel
    // cells: cellLuma(column, row) for the grid's cells (modulo 65,536).
    template <typename CellLuma> static uint64_t read(CellLuma cellLuma) {
        uint64_t number = 0;
        for (int bit = 0; bit < kBits; ++bit)
            if (cellLuma(kFirstCell + bit % kCellsAcross, kFirstCell + bit / kCellsAcross) >
                (kOneLuma + kZeroLuma) / 2.0)
                number |= uint64_t(1) << bit;
        return number;
    }
};

// The video byte stream: each field is 240 active lines, then
// `blankingLines` lines with code bit 5 set (after the picture, since the
// parser counts blanking lines as rows); each line is the code FF 00 00 XY (XY bit 7
// set, bit 6 the field, bit 5 blanking, then the protection bits: 0x80,
// 0xAB, 0xC7, 0xEC) and 1,440 bytes; 30000/1001
// pictures a second, spread evenly over the microframes.
class VideoStream {
public:
    explicit VideoStream(int blankingLines = 0);

    int blankingLines() const { return mBlankingLines; }
    uint64_t bytesPerFrame() const;
    // Bytes sent in microframes 0 to `microframes` - 1.
    uint64_t bytesBefore(uint64_t microframes) const;
    // Writes stream bytes `offset` to `offset` + `length` - 1.
    void copy(uint64_t offset, size_t length, PictureSource &picture, uint8_t *out) const;
    // Where the first field of picture `frame` lies in the stream: from
    // *first to *end - 1.
    void firstFieldOf(uint64_t frame, uint64_t *first, uint64_t *end) const;

private:
    int linesPerField() const { return mBlankingLines + kVideoActiveLinesPerField; }

    int mBlankingLines;
};

} // namespace platform
