/*
 * Converts interleaved 16-bit integer or 32-bit float samples to mono or stereo float, at another
 * rate if asked. After a successful configure, mixSlice fills mMixed with the wanted channels and
 * resample turns stretches of it into mOutput through libsamplerate. The resampler carries filter
 * state from one call to the next, so slices have to come in stream order.
 */
#include "Sondel/AudioFormatConverter.h"

#include <samplerate.h>

#include <cmath>
#include <cstring>

bool isFloat32Samples(const AudioStreamBasicDescription &format) {
    constexpr AudioFormatFlags kFloatPacked = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    return (format.mFormatFlags & kFloatPacked) == kFloatPacked && format.mBitsPerChannel == 32;
}

bool isInt16Samples(const AudioStreamBasicDescription &format) {
    return (format.mFormatFlags & kAudioFormatFlagIsFloat) == 0 && format.mBitsPerChannel == 16;
}

AudioFormatConverter::~AudioFormatConverter() {
    reset();
}

bool AudioFormatConverter::configure(const AudioStreamBasicDescription &from, uint32_t toChannels,
                                     double toRate) {
    // Resetting first means that a refused format leaves zero channels and no resampler, not the
    // previous setup.
    reset();
    const bool readable = isFloat32Samples(from) || isInt16Samples(from);
    // Written as !(x > 0.0), the rate tests also refuse NaN.
    if (!readable || from.mChannelsPerFrame == 0 || !(from.mSampleRate > 0.0) ||
        (toChannels != 1 && toChannels != 2) || !(toRate > 0.0))
        return false;
    mRatio = toRate / from.mSampleRate;
    // With equal rates mSrc stays null, and the mixed samples need no resampling.
    if (mRatio != 1.0) {
        // Sinc interpolation: the file is what the user keeps.
        int error = 0;
        mSrc = src_new(SRC_SINC_FASTEST, static_cast<int>(toChannels), &error);
        if (!mSrc || src_is_valid_ratio(mRatio) == 0) {
            reset();
            return false;
        }
    }
    mFromChannels = from.mChannelsPerFrame;
    mFromFloat = isFloat32Samples(from);
    mToChannels = toChannels;
    mMixed.assign(kSliceFrames * toChannels, 0.0f);
    // Room for a whole slice after the rate change, plus 64 spare frames. For a slice of 1,000
    // frames from 44,100 to 48,000 Hz that is 1,089 + 64 = 1,153.
    const size_t outFrames =
        mSrc ? static_cast<size_t>(std::ceil(kSliceFrames * mRatio)) + 64 : kSliceFrames;
    mOutput.assign(outFrames * toChannels, 0.0f);
    return true;
}

void AudioFormatConverter::reset() {
    if (mSrc)
        src_delete(mSrc);
    mSrc = nullptr;
    mFromChannels = 0;
    mToChannels = 0;
    mRatio = 1.0;
}

// The caller keeps frames within kSliceFrames, the size mMixed was given.
void AudioFormatConverter::mixSlice(const uint8_t *data, size_t frames) {
    const uint32_t in = mFromChannels;
    auto sample = [&](size_t frame, uint32_t channel) {
        const size_t index = frame * in + channel;
        if (mFromFloat) {
            float value;
            // memcpy reads the value correctly even where the bytes are not aligned for its type.
            std::memcpy(&value, data + index * 4, 4);
            return value;
        }
        int16_t value;
        std::memcpy(&value, data + index * 2, 2);
        // Maps -32768 to -1.0 and 16384 to 0.5.
        return static_cast<float>(value) / 32768.0f;
    };
    float *out = mMixed.data();
    for (size_t f = 0; f < frames; ++f) {
        if (mToChannels == 1) {
            float sum = 0.0f;
            for (uint32_t c = 0; c < in; ++c)
                sum += sample(f, c);
            // The mean, not the sum, keeps the level in range: 0.5 and -0.25 give 0.125.
            out[f] = sum / static_cast<float>(in);
        } else {
            out[2 * f] = sample(f, 0);
            // A mono source goes to both sides; channels past the second are not used.
            out[2 * f + 1] = sample(f, in > 1 ? 1 : 0);
        }
    }
}

// Returns the input frames consumed, which can be fewer than given, so the caller moves offset on
// by that number. Zero for both counts can mean an error.
size_t AudioFormatConverter::resample(size_t offset, size_t frames, size_t &produced) {
    SRC_DATA data{};
    data.data_in = mMixed.data() + offset * mToChannels;
    data.input_frames = static_cast<long>(frames);
    data.data_out = mOutput.data();
    data.output_frames = static_cast<long>(mOutput.size() / mToChannels);
    // Zero says more input follows, so the library holds back the last frames its filter still
    // needs.
    data.end_of_input = 0;
    data.src_ratio = mRatio;
    if (src_process(mSrc, &data) != 0) {
        produced = 0;
        return 0;
    }
    produced = static_cast<size_t>(data.output_frames_gen);
    return static_cast<size_t>(data.input_frames_used);
}
