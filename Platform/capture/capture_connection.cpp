#include "Platform/capture/capture_connection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

void CaptureAudioChannel::setVolume(float volume) {
    mVolume.store(std::max(volume, 0.0f), std::memory_order_relaxed);
}

CaptureConnection::CaptureConnection(CaptureMediaType mediaType, uint32_t audioChannels)
    : mMediaType(mediaType) {
    if (mediaType == CaptureMediaType::Audio) {
        for (uint32_t i = 0; i < audioChannels; ++i)
            mChannels.push_back(std::make_shared<CaptureAudioChannel>());
    }
}

SampleBufferRef CaptureConnection::applyAudioChannels(const SampleBufferRef &buffer) const {
    if (!buffer || mChannels.empty() || buffer->mediaType() != MediaType::Audio)
        return buffer;
    const AudioStreamBasicDescription &format = buffer->audioFormatDescription()->streamDescription;
    const bool interleavedFloat = (format.mFormatFlags & kAudioFormatFlagIsFloat) &&
                                  !(format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) &&
                                  format.mBitsPerChannel == 32;
    const size_t channels = format.mChannelsPerFrame;
    if (!interleavedFloat || channels == 0 || !buffer->dataBuffer())
        return buffer;
    const size_t frames = size_t(buffer->numSamples());
    const std::vector<uint8_t> &bytes = *buffer->dataBuffer();
    if (bytes.size() < frames * channels * sizeof(float))
        return buffer;

    bool unity = true;
    for (size_t c = 0; c < channels && c < mChannels.size(); ++c)
        unity = unity && mChannels[c]->volume() == 1.0f;
    std::shared_ptr<std::vector<uint8_t>> scaled;
    if (!unity)
        scaled = std::make_shared<std::vector<uint8_t>>(bytes);
    // One channel at a time, over the interleaved samples.
    for (size_t c = 0; c < channels && c < mChannels.size(); ++c) {
        const float volume = mChannels[c]->volume();
        double sumOfSquares = 0.0;
        for (size_t i = 0; i < frames; ++i) {
            const size_t at = (i * channels + c) * sizeof(float);
            float sample;
            std::memcpy(&sample, bytes.data() + at, sizeof sample);
            if (scaled) {
                sample *= volume;
                std::memcpy(scaled->data() + at, &sample, sizeof sample);
            }
            sumOfSquares += double(sample) * double(sample);
        }
        const double meanSquare = frames ? sumOfSquares / double(frames) : 0.0;
        const double dB = meanSquare > 0.0 ? 10.0 * std::log10(meanSquare) : -1e9;
        mChannels[c]->setAveragePowerLevel(
            float(std::max(dB, double(CaptureAudioChannel::kSilencePowerLevel))));
    }
    if (!scaled)
        return buffer;
    return SampleBuffer::createForAudio(std::move(scaled), buffer->audioFormatDescription(),
                                        buffer->numSamples(), buffer->sampleTimingInfo());
}

} // namespace platform
