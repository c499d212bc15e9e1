#pragma once

// Shared pieces of the MP3 encoder tests: input signals and buffer lists, a
// reference encode straight through libmp3lame, frame splitting and an
// FFmpeg decode of the written file.

#include "Platform/audio/buffer_list.h"
#include "Platform/audio/stream_format.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mp3_test {

AudioStreamBasicDescription floatFormat(double rate, uint32_t channels);
AudioStreamBasicDescription int16Format(double rate, uint32_t channels);

// Interleaved samples, amplitude in [-1, 1].
std::vector<float> tone(double frequency, double rate, int frames, int channels,
                        float amplitude = 0.5f);
// A linear sweep from f0 to f1 Hz; the right channel is the left one
// delayed by a quarter of a millisecond.
std::vector<float> chirp(double f0, double f1, double rate, int frames, int channels);
std::vector<short> toInt16(const std::vector<float> &samples);

// A one-buffer list over caller-owned bytes.
AudioBufferList oneBufferList(const void *data, uint32_t bytes, uint32_t channels);

// A buffer list of any number of buffers over caller-owned bytes.
class BufferListStorage {
public:
    void add(const void *data, uint32_t bytes, uint32_t channels);
    const AudioBufferList *list();

private:
    std::vector<AudioBuffer> mBuffers;
    std::vector<AudioBuffer> mStorage; // header plus entries, suitably aligned
};

// Offsets and lengths of the consecutive frames at the start of bytes; stops
// at the first byte that does not start a complete frame.
struct FrameSpan {
    size_t offset;
    size_t length;
};
std::vector<FrameSpan> splitFrames(const std::string &bytes);

// What libmp3lame produces, driven directly with the encoder's settings for
// a configuration of defaults with the given rate, bit rate and mode: the
// same setters, 48 frames of priming silence whose output is discarded,
// every input piece encoded in calls of at most 1,152 frames, then the
// flush: the whole stream.
struct ReferenceSettings {
    int channels;
    int inputRate;
    int outputRate;
    int bitRate;
    int mode; // the library's mode
};
std::string referenceEncode(const ReferenceSettings &settings,
                            const std::vector<std::vector<short>> &pieces);

struct DecodedAudio {
    bool ok = false;
    std::string codec;
    int sampleRate = 0;
    int channels = 0;
    int metadataEntries = 0;
    // Packets or frames the decoder refused, and errors it logged (a torn or
    // broken frame shows as one or the other).
    int decodeErrors = 0;
    std::vector<float> samples; // interleaved
};
DecodedAudio decodeWithFfmpeg(const std::filesystem::path &path);

// Header fields of an MPEG audio frame (its bytes from the header on).
inline int versionBits(const std::string &f) {
    return (static_cast<uint8_t>(f[1]) >> 3) & 3;
}
inline int layerBits(const std::string &f) {
    return (static_cast<uint8_t>(f[1]) >> 1) & 3;
}
inline bool noCrc(const std::string &f) {
    return static_cast<uint8_t>(f[1]) & 1;
}
inline int bitRateIndex(const std::string &f) {
    return static_cast<uint8_t>(f[2]) >> 4;
}
inline int rateIndex(const std::string &f) {
    return (static_cast<uint8_t>(f[2]) >> 2) & 3;
}
inline int modeBits(const std::string &f) {
    return static_cast<uint8_t>(f[3]) >> 6;
}
inline bool copyrightBit(const std::string &f) {
    return (static_cast<uint8_t>(f[3]) >> 3) & 1;
}
inline bool originalBit(const std::string &f) {
    return (static_cast<uint8_t>(f[3]) >> 2) & 1;
}

// The bit-rate index of an MPEG-1 Layer III frame at kbps.
inline int mpeg1BitRateIndex(int kbps) {
    const int rates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    return static_cast<int>(std::find(std::begin(rates), std::end(rates), kbps) - rates);
}

} // namespace mp3_test
