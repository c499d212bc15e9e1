#pragma once

// Converts an interleaved stream of one format into interleaved 32-bit float
// of another channel count and rate: the samples are read as float (32-bit
// float or signed 16-bit input), mixed to the channel count (to one channel:
// the mean of all; one to two: the channel on both; more than two to two:
// the first two) and, when the rates differ, resampled with libsamplerate.
// The recorder uses it to keep an open MP3 file in the format it was opened
// with when its input changes.
//
// configure and reset allocate and run on the control thread while no
// conversion runs; convert allocates nothing and runs on one thread at a
// time (the caller's lock keeps the two apart).

#include "Platform/audio/stream_format.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SRC_STATE_tag;

// Packed 32-bit float samples; signed 16-bit integer samples.
bool isFloat32Samples(const AudioStreamBasicDescription &format);
bool isInt16Samples(const AudioStreamBasicDescription &format);

class AudioFormatConverter {
public:
    // Input frames converted at a time.
    static constexpr size_t kSliceFrames = 1024;

    AudioFormatConverter() = default;
    ~AudioFormatConverter();
    AudioFormatConverter(const AudioFormatConverter &) = delete;
    AudioFormatConverter &operator=(const AudioFormatConverter &) = delete;

    // Prepares the conversion; false, and nothing is prepared, when `from`
    // is neither float nor 16-bit integer, has no channels or no rate, or
    // the target has other than one or two channels or no rate.
    bool configure(const AudioStreamBasicDescription &from, uint32_t toChannels, double toRate);
    void reset();
    bool configured() const { return mFromChannels != 0; }

    // The most frames one piece handed to the sink may hold.
    size_t maxPieceFrames() const { return mOutput.size() / (mToChannels ? mToChannels : 1); }

    // Converts the whole input frames of the bytes and hands the result to
    // sink(const float *samples, size_t frames), piece by piece. Nothing
    // when not configured.
    template <class Sink> void convert(const void *data, size_t bytes, Sink &&sink) {
        if (!configured() || !data)
            return;
        const size_t frameBytes = mFromChannels * (mFromFloat ? 4u : 2u);
        const auto *at = static_cast<const uint8_t *>(data);
        size_t frames = bytes / frameBytes;
        while (frames > 0) {
            const size_t slice = frames < kSliceFrames ? frames : kSliceFrames;
            mixSlice(at, slice);
            if (!mSrc) {
                sink(mMixed.data(), slice);
            } else {
                size_t used = 0;
                while (used < slice) {
                    size_t produced = 0;
                    const size_t taken = resample(used, slice - used, produced);
                    if (produced > 0)
                        sink(mOutput.data(), produced);
                    if (taken == 0 && produced == 0)
                        break; // the converter refused: the rest is dropped
                    used += taken;
                }
            }
            at += slice * frameBytes;
            frames -= slice;
        }
    }

private:
    // Reads `frames` input frames into mMixed, mixed to the target's
    // channels.
    void mixSlice(const uint8_t *data, size_t frames);
    // Resamples mMixed from frame `offset` on; the input frames taken.
    size_t resample(size_t offset, size_t frames, size_t &produced);

    uint32_t mFromChannels = 0; // 0 while not configured
    bool mFromFloat = true;
    uint32_t mToChannels = 0;
    double mRatio = 1.0;
    SRC_STATE_tag *mSrc = nullptr; // only when the rates differ
    std::vector<float> mMixed;     // one slice in the target's channels
    std::vector<float> mOutput;    // one slice resampled
};
