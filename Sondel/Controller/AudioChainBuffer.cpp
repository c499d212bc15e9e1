/*
 * Brings an input's samples, 32-bit float or 16-bit integer, into mSamples as interleaved float
 * for the stages that change them in place. configure settles the chain format and the input's
 * frame size; copySlice, which slices calls with at most kCapacityFrames frames, relies on both,
 * so configure has to come first.
 */
#include "Sondel/Controller/AudioChainBuffer.h"

#include "Sondel/AudioFormatConverter.h"

#include <algorithm>
#include <cstring>

namespace sondel {

namespace {

// The bytes of one interleaved frame; the declared size when it holds at
// least the samples.
uint32_t frameBytes(const AudioStreamBasicDescription &format) {
    const uint32_t samples = format.mChannelsPerFrame * (isFloat32Samples(format) ? 4u : 2u);
    return std::max(format.mBytesPerFrame, samples);
}

} // namespace

AudioChainBuffer::AudioChainBuffer() : mSamples(2 * kCapacityFrames, 0.0f) {}

AudioStreamBasicDescription
AudioChainBuffer::chainFormat(const AudioStreamBasicDescription &input) {
    if (input.mChannelsPerFrame == 0 || !(input.mSampleRate > 0.0) ||
        !(isFloat32Samples(input) || isInt16Samples(input)))
        return {};
    return floatInterleavedDescription(input.mSampleRate,
                                       std::min<uint32_t>(input.mChannelsPerFrame, 2));
}

void AudioChainBuffer::configure(const AudioStreamBasicDescription &input) {
    mChainFormat = chainFormat(input);
    mInputChannels = input.mChannelsPerFrame;
    mInputFloat = isFloat32Samples(input);
    // Kept at 1 or more, since slices divides by it.
    mInputFrameBytes = mChainFormat.mChannelsPerFrame ? frameBytes(input) : 1;
}

void AudioChainBuffer::copySlice(const uint8_t *data, size_t frames) {
    const uint32_t channels = mChainFormat.mChannelsPerFrame;
    float *out = mSamples.data();
    // One block copy needs frames without padding or left-out channels: stereo float in 8-byte
    // frames qualifies, in 12-byte frames it takes the loop.
    if (mInputFloat && channels == mInputChannels && mInputFrameBytes == channels * 4) {
        std::memcpy(out, data, frames * channels * 4);
        return;
    }
    for (size_t f = 0; f < frames; ++f) {
        const uint8_t *frame = data + f * mInputFrameBytes;
        for (uint32_t c = 0; c < channels; ++c) {
            if (mInputFloat) {
                std::memcpy(&out[f * channels + c], frame + c * 4, 4);
            } else {
                int16_t sample;
                std::memcpy(&sample, frame + c * 2, 2);
                // -32768 becomes -1.0 and 32767 just under 1.0.
                out[f * channels + c] = static_cast<float>(sample) / 32768.0f;
            }
        }
    }
}

} // namespace sondel
