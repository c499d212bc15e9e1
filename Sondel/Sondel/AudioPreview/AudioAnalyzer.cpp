/*
 * Scales incoming audio in place, fades in the start of a stream and turns the result into records
 * for the meters. DoAnalyze() takes each non-empty buffer through scaleSamples(), applyFade() and
 * accumulate(); the last gathers bytes until a window is ready for analyseWindow(), which fills
 * mWorkingFrame and puts it into mQueue. GetLevelFrame() takes records out at the other end
 * without the state lock. The steps read the sample layout from mFormat, so no window forms until
 * a format with a frame size is set.
 */
#include "Sondel/Sondel/AudioPreview/AudioAnalyzer.h"

#include "Sondel/Sondel/AudioPreview/DoubleFft.h"
#include "Sondel/Sondel/AudioPreview/RadixTwoFft.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Copies the bytes because a sample may sit at any address; reading through a cast pointer would
// require alignment.
template <typename T> T loadSample(const void *at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <typename T> void storeSample(void *at, T value) {
    std::memcpy(at, &value, sizeof value);
}

// float x clamped into [lo, hi], then truncated toward zero.
template <typename Integer> Integer limitAndTruncate(float x, double lo, double hi) {
    // The limits are applied in double because float cannot hold 2147483647: it would round up to
    // 2147483648, which does not fit an int32_t.
    const double clamped = std::clamp(static_cast<double>(x), lo, hi);
    return static_cast<Integer>(clamped);
}

constexpr double kInt32Scale = 2147483648.0;
constexpr double kSilenceDb = -80.0;
constexpr double kFullLevelDb = 20.0;
constexpr int kBandTop = 99;

} // namespace

void ApplyGainFloat(void *sample, float gain) {
    const float x = loadSample<float>(sample) * gain;
    storeSample(sample, std::clamp(x, -2147483648.0f, 2147483648.0f));
}

void ApplyGainInt32(void *sample, float gain) {
    const float x = static_cast<float>(loadSample<int32_t>(sample)) * gain;
    storeSample(sample, limitAndTruncate<int32_t>(x, -2147483648.0, 2147483647.0));
}

void ApplyGainInt16(void *sample, float gain) {
    const float x = static_cast<float>(loadSample<int16_t>(sample)) * gain;
    storeSample(sample, limitAndTruncate<int16_t>(x, -32768.0, 32767.0));
}

void ApplyGainUInt8(void *sample, float gain) {
    // Gain acts on the distance from the midpoint, so silence (128) stays 128. Sample 192 at gain
    // 1.5 becomes 64 x 1.5 + 128 = 224; at gain 2.5 the 160 is limited to 127 and gives 255.
    const float centred = (static_cast<float>(loadSample<uint8_t>(sample)) - 128.0f) * gain;
    const float value = std::clamp(centred, -128.0f, 127.0f) + 128.0f;
    storeSample(sample, static_cast<uint8_t>(value));
}

double Magnitude(double re, double im) {
    return std::sqrt(re * re + im * im);
}

AudioAnalyzer::AudioAnalyzer()
    : mBuffer(kInitialBufferBytes), mSamples{std::vector<double>(kWindowFrames),
                                             std::vector<double>(kWindowFrames)},
      mReal(kWindowFrames), mImag(kWindowFrames) {
    radix_two::prepareTables();
}

void AudioAnalyzer::SetAnalysisFormat(int32_t fadeMilliseconds,
                                      AudioStreamBasicDescription format) {
    std::lock_guard<std::mutex> hold(mStateLock);
    mFormat = format;
    // Both flags must be set; float without packed is treated as integer.
    mFloatSamples = (format.mFormatFlags & (kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked)) ==
                    (kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);
    mFadeLength = fadeMilliseconds;
    // Comes after the format and length are stored, since the fade's byte count is computed from
    // both.
    restartFadeLocked();
}

void AudioAnalyzer::SetStreamFormat(AudioStreamBasicDescription format) {
    std::lock_guard<std::mutex> hold(mStateLock);
    mFormat = format;
    mFloatSamples = (format.mFormatFlags & (kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked)) ==
                    (kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);
}

void AudioAnalyzer::SetFadeInTime(int32_t fadeMilliseconds) {
    std::lock_guard<std::mutex> hold(mStateLock);
    mFadeLength = fadeMilliseconds;
    restartFadeLocked();
}

void AudioAnalyzer::RestartFadeIn() {
    std::lock_guard<std::mutex> hold(mStateLock);
    restartFadeLocked();
}

void AudioAnalyzer::SetInputGain(bool enabled, float gain) {
    std::lock_guard<std::mutex> hold(mStateLock);
    mGainEnabled = enabled;
    mGain = gain;
}

float AudioAnalyzer::GetInputGain() const {
    std::lock_guard<std::mutex> hold(mStateLock);
    return mGain;
}

bool AudioAnalyzer::IsGainEnabled() const {
    std::lock_guard<std::mutex> hold(mStateLock);
    return mGainEnabled;
}

// The caller holds mStateLock, which is not recursive, so this must not lock it again.
void AudioAnalyzer::restartFadeLocked() {
    // 100 ms at 44100 Hz with 4-byte frames is 17640 bytes.
    const double bytes =
        mFadeLength * (static_cast<double>(mFormat.mBytesPerFrame) * mFormat.mSampleRate) / 1000.0;
    // A negative, huge or undefined length means no fade.
    const bool usable = std::isfinite(bytes) && bytes > 0.0 &&
                        bytes < static_cast<double>(std::numeric_limits<int64_t>::max());
    mFadeBytesLeft = usable ? static_cast<int64_t>(bytes) : 0;
    // About an eighth of the fade, as a multiple of 8: 17640 gives 275 x 8 = 2200. Below 64 bytes
    // the step is 0, and applyFade() then mutes the whole fade.
    mFadeStep = (mFadeBytesLeft / 64) * 8;
}

AudioAnalyzer::SampleType AudioAnalyzer::sampleType() const {
    if (mFormat.mBitsPerChannel == 16)
        return SampleType::Int16;
    if (mFormat.mBitsPerChannel == 32)
        return mFloatSamples ? SampleType::Float32 : SampleType::Int32;
    return SampleType::UInt8;
}

void AudioAnalyzer::scaleSamples(uint8_t *data, size_t size, float factor) const {
    switch (sampleType()) {
    case SampleType::Int16:
        // The bound leaves an incomplete sample at the end untouched instead of reading past the
        // buffer.
        for (size_t at = 0; at + 2 <= size; at += 2)
            ApplyGainInt16(data + at, factor);
        break;
    case SampleType::Float32:
        for (size_t at = 0; at + 4 <= size; at += 4)
            ApplyGainFloat(data + at, factor);
        break;
    case SampleType::Int32:
        for (size_t at = 0; at + 4 <= size; at += 4)
            ApplyGainInt32(data + at, factor);
        break;
    case SampleType::UInt8:
        for (size_t at = 0; at < size; ++at)
            ApplyGainUInt8(data + at, factor);
        break;
    }
}

void AudioAnalyzer::applyFade(uint8_t *data, size_t size) {
    if (mFadeBytesLeft <= 0)
        return;
    const size_t faded = std::min<size_t>(size, static_cast<uint64_t>(mFadeBytesLeft));
    const int64_t step = mFadeStep;
    // A chunk of 40 bytes holds whole samples of 1, 2 or 4 bytes, so no sample straddles two
    // factors.
    for (size_t chunk = 0; chunk < faded; chunk += kFadeChunkBytes) {
        const int64_t remaining = mFadeBytesLeft - static_cast<int64_t>(chunk);
        float factor = 0.75f;
        if (remaining >= 3 * step)
            factor = 0.0f;
        else if (remaining >= 2 * step)
            factor = 0.25f;
        else if (remaining >= step)
            factor = 0.5f;
        scaleSamples(data + chunk, std::min<size_t>(kFadeChunkBytes, faded - chunk), factor);
    }
    mFadeBytesLeft -= static_cast<int64_t>(faded);
}

void AudioAnalyzer::DoAnalyze(const AudioBufferList &list, const AudioTimeStamp *) {
    std::lock_guard<std::mutex> hold(mStateLock);
    const AudioBuffer *buffers = list.mBuffers;
    for (uint32_t i = 0; i < list.mNumberBuffers; ++i) {
        auto *data = static_cast<uint8_t *>(buffers[i].mData);
        const size_t size = buffers[i].mDataByteSize;
        if (!data || size == 0)
            continue;
        // Gain and fade come before accumulate(), so the meters show the sound as it leaves here.
        scaleSamples(data, size, mGain);
        applyFade(data, size);
        accumulate(data, size);
    }
}

// Appends to the bytes held over from earlier calls. mBufferIndex never exceeds the buffer's size,
// so growing by size always makes room.
void AudioAnalyzer::accumulate(const uint8_t *data, size_t size) {
    const size_t windowBytes = static_cast<size_t>(mFormat.mBytesPerFrame) * kWindowFrames;
    // Without a frame size there are no windows: nothing to keep.
    if (windowBytes == 0)
        return;
    // Grows only when a buffer does not fit (the first buffers of a stream).
    if (mBufferIndex + size > mBuffer.size())
        mBuffer.resize(mBuffer.size() + size);
    std::memcpy(mBuffer.data() + mBufferIndex, data, size);
    mBufferIndex += size;

    // A window is analysed once at least one byte beyond it has arrived.
    size_t used = 0;
    // With 4-byte frames a window is 8192 bytes: exactly 8192 held bytes wait, while 20000 give
    // two windows and leave 3616.
    while (mBufferIndex - used > windowBytes) {
        analyseWindow(mBuffer.data() + used);
        used += windowBytes;
    }
    assert(used <= mBufferIndex && "DoAnalyze: used <= m_bufferindex");
    if (used > 0) {
        // The remainder may overlap its destination, which memmove allows and memcpy does not.
        std::memmove(mBuffer.data(), mBuffer.data() + used, mBufferIndex - used);
        mBufferIndex -= used;
    }
}

bool AudioAnalyzer::loadWindow(const uint8_t *window, int channels) {
    const uint32_t bits = mFormat.mBitsPerChannel & 0xFFFF;
    const size_t sampleBytes = bits / 8;
    const size_t frameBytes = mFormat.mBytesPerFrame;
    // The samples read from each frame must fit inside it, or the last frame's read would run past
    // the window.
    const bool readable = (bits == 8 || bits == 16 || bits == 32) &&
                          static_cast<size_t>(std::max(channels, 1)) * sampleBytes <= frameBytes;
    if (!readable)
        return false;
    for (int c = 0; c < channels; ++c) {
        const uint8_t *at = window + c * sampleBytes;
        double *out = mSamples[c].data();
        for (int frame = 0; frame < kWindowFrames; ++frame, at += frameBytes) {
            if (bits == 8) {
                // Brings 8-bit samples near the 16-bit scale: 255 becomes 127 x 128 = 16256, the
                // full scale analyseWindow() uses for them.
                out[frame] = (static_cast<double>(*at) - 128.0) * 128.0;
            } else if (bits == 16) {
                out[frame] = loadSample<int16_t>(at);
            } else if (mFloatSamples) {
                // Float samples of -1 to 1 are brought to the 32-bit integer scale, so both 32-bit
                // kinds share one full scale.
                const double x = loadSample<float>(at) * kInt32Scale;
                out[frame] = std::isnan(x)
                                 ? 0.0
                                 : std::nearbyint(std::clamp(x, -kInt32Scale, kInt32Scale - 1.0));
            } else {
                out[frame] = loadSample<int32_t>(at);
            }
        }
    }
    return true;
}

// Sums the power of the bins and maps -80..0 dB linearly to 0..99: -40 dB gives 49.5, rounded to
// 50.
uint8_t AudioAnalyzer::bandValue(int firstBin, int width, double fullScale) const {
    double power = 0.0;
    for (int k = firstBin; k < firstBin + width; ++k) {
        const double m = Magnitude(static_cast<float>(mReal[k]), static_cast<float>(mImag[k]));
        power += m * m;
    }
    // 0 dB is a full-scale sine centred on one of the band's bins: its bin
    // magnitude is half the full scale after the transform's division by N.
    const double reference = 0.5 * fullScale;
    const double db = 10.0 * std::log10(power / (reference * reference));
    // Written as a negation so that a NaN also gives 0, as does the minus infinity of a band
    // without power.
    if (!(db > kSilenceDb))
        return 0;
    const double scaled = (db - kSilenceDb) * kBandTop / -kSilenceDb;
    return static_cast<uint8_t>(std::lround(std::min<double>(scaled, kBandTop)));
}

void AudioAnalyzer::analyseWindow(const uint8_t *window) {
    const int streamChannels = static_cast<int>(mFormat.mChannelsPerFrame & 0xFFFF);
    // The record holds two channels: wider streams show their first two.
    const int channels = std::min(streamChannels, 2);
    const bool loaded = loadWindow(window, channels);
    const uint32_t bits = mFormat.mBitsPerChannel & 0xFFFF;
    // Must match the units loadWindow() produces, or bands and levels would shift.
    const double fullScale = bits == 8 ? 127.0 * 128.0 : bits == 32 ? kInt32Scale : 32767.0;

    for (int c = 0; c < channels; ++c) {
        if (!loaded)
            std::fill(mSamples[c].begin(), mSamples[c].end(), 0.0);
        // mReal and mImag are overwritten for each channel, so its bands are read before the next
        // transform.
        DoubleFft(kWindowFrames, true, mSamples[c].data(), nullptr, mReal.data(), mImag.data());
        int firstBin = 0;
        for (int b = 0; b < kLevelFrameBands; ++b) {
            mWorkingFrame.bands[c][b] = bandValue(firstBin, kBandWidths[b], fullScale);
            firstBin += kBandWidths[b];
        }

        double sum = 0.0;
        for (double x : mSamples[c])
            sum += x * x;
        const double rms = std::sqrt(sum / kWindowFrames);
        // The factor 10 puts 0 dB at an RMS of a tenth of full scale; a full-scale sine reads
        // about 17 dB.
        const double level = 20.0 * std::log10(rms * 10.0 / fullScale);
        // Silence, and a window with no number, read as the bottom of the meter.
        mWorkingFrame.level[c] =
            std::isnan(level) ? kSilenceDb : std::clamp(level, kSilenceDb, kFullLevelDb);
    }

    mWorkingFrame.channels = static_cast<uint8_t>(mFormat.mChannelsPerFrame);
    mWorkingFrame.bits = static_cast<uint8_t>(mFormat.mBitsPerChannel);
    const double rate = mFormat.mSampleRate;
    // The range is tested first because converting a double that does not fit the integer type is
    // undefined.
    mWorkingFrame.sampleRate = std::isfinite(rate) && rate >= 0.0 && rate < 4294967296.0
                                   ? static_cast<uint16_t>(static_cast<uint32_t>(rate))
                                   : 0;
    mQueue.put(mWorkingFrame);
}

bool AudioAnalyzer::GetLevelFrame(AudioLevelFrame &frame) {
    if (mQueue.get(frame))
        return true;
    frame = AudioLevelFrame{};
    return false;
}

// Gain, fade progress and records already queued stay as they are.
void AudioAnalyzer::ResetAnalysis() {
    std::lock_guard<std::mutex> hold(mStateLock);
    mWorkingFrame = AudioLevelFrame{};
    std::fill(mBuffer.begin(), mBuffer.end(), uint8_t{0});
}

AudioAnalyzer &sharedAudioAnalyzer() {
    // Initialisation of a local static is thread-safe, so a first call from several threads still
    // builds one analyzer.
    static AudioAnalyzer analyzer;
    return analyzer;
}
