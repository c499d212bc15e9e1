#pragma once

// Reads a media file back with libavformat / libavcodec, for tests of the
// writers: streams, every packet's timing, and (when asked) decoded content.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ProbedPacket {
    int64_t pts = 0;
    int64_t dts = 0;
    int64_t duration = 0;
    int size = 0;
    bool key = false;
    uint32_t checksum = 0; // of the payload
};

// One decoded picture in brief: its time and the mean luma of the whole
// picture and of each cell of a 4 x 4 grid (row by row), sampled on every
// fourth pixel of every fourth row.
struct ProbedPicture {
    double seconds = 0.0;
    double meanLuma = 0.0;
    std::array<double, 16> cellLuma{};
    // The mean luma of each 32 x 32-pixel block, row by row, on the same
    // samples (blocksAcross a row).
    std::vector<float> blockLuma;
    int blocksAcross = 0;
    double block(int column, int row) const {
        return blockLuma[size_t(row * blocksAcross + column)];
    }
};

struct ProbedStream {
    std::string codec;   // "h264", "aac"
    int timeBaseNum = 0; // of the packets' times
    int timeBaseDen = 1;
    int width = 0; // video
    int height = 0;
    std::string pixelFormat; // "yuv420p"
    int sarNum = 0;          // sample aspect ratio, 0:1 when unset
    int sarDen = 1;
    int avgFrameRateNum = 0; // the stream's average frame rate, 0:1 when unknown
    int avgFrameRateDen = 1;
    int sampleRate = 0; // audio
    int channels = 0;
    double startSeconds = 0.0;    // the stream's start time
    double durationSeconds = 0.0; // from the start (or first pts when later) to the last end
    // Where the track ends by its header (start and duration, after the
    // edits); -1 when it gives none. The demuxer reports the last packet's
    // duration as the one before, so a longer or shorter last picture shows
    // only here.
    double headerEndSeconds = -1.0;
    std::vector<ProbedPacket> packets;

    // Decoded when asked: frames, decode errors, the first picture's planes
    // (Y, Cb, Cr of 4:2:0), the first channel's samples.
    int decodedFrames = 0;
    int decodeErrors = 0;
    double lastFrameSeconds = 0.0; // presentation time of the last decoded frame
    std::vector<uint8_t> firstPicture[3];
    std::vector<ProbedPicture> pictures; // every decoded picture, in presentation order
    std::vector<float> channel0;
};

struct ProbedFile {
    bool opened = false;
    std::string error;
    std::optional<ProbedStream> video;
    std::optional<ProbedStream> audio;
};

ProbedFile probeMediaFile(const std::filesystem::path &path, bool decode);

// The time of the first white picture (an A/V sync mark's flash) from
// `from` seconds on, of a decoded video stream; -1 when there is none.
inline double firstFlash(const ProbedStream &video, double from) {
    for (const auto &picture : video.pictures)
        if (picture.seconds >= from && picture.meanLuma > 200.0)
            return picture.seconds;
    return -1.0;
}

// The brief of a picture's luma (as in ProbedPicture): luma values
// pixelStep bytes apart in rows of bytesPerRow ('2vuy' luma: luma + 1,
// step 2).
ProbedPicture pictureBrief(const uint8_t *luma, size_t pixelStep, size_t bytesPerRow, int width,
                           int height, double seconds);

// Top-level box types of an MPEG-4 file, in order ("ftyp", "moov", ...).
std::vector<std::string> topLevelBoxes(const std::filesystem::path &path);

} // namespace testing_support

namespace testing_support {

// Copies the packets of an MPEG-4 file into a fragmented one (FFmpeg's own
// fragmenting at key frames); false when it fails.
bool remuxToFragmented(const std::filesystem::path &from, const std::filesystem::path &to);

// What "ffprobe -v error" says of the file while reading every packet
// ("" when it finds nothing wrong).
std::string ffprobeErrors(const std::filesystem::path &path);

} // namespace testing_support
