#pragma once

// A connection carries one kind of media from a session's input to one of
// its outputs. A sound connection has one channel object per channel of
// its input, each with the average power of the newest buffer and a volume
// that scales the samples the output hands on.
//
// Connections are made by the session when it is configured (inputs and
// outputs added, removed) and shared with the outputs; their reads and the
// volume writes are any thread.

#include "Platform/capture/capture_types.h"
#include "Platform/media/sample_buffer.h"

#include <atomic>
#include <memory>
#include <vector>

namespace platform {

class CaptureAudioChannel {
public:
    // The power of a silent channel, and of one before its first buffer.
    static constexpr float kSilencePowerLevel = -160.0f;

    // Root mean square of the newest buffer after the volume, in dB of full
    // scale (a full-scale sine reads -3 dB), not below kSilencePowerLevel.
    float averagePowerLevel() const { return mAveragePower.load(std::memory_order_relaxed); }
    // 1.0 by default; 0 silences; above 1 amplifies (the samples may then
    // exceed full scale).
    float volume() const { return mVolume.load(std::memory_order_relaxed); }
    void setVolume(float volume);

    // Output side: the newest buffer's power.
    void setAveragePowerLevel(float dB) { mAveragePower.store(dB, std::memory_order_relaxed); }

private:
    std::atomic<float> mAveragePower{kSilencePowerLevel};
    std::atomic<float> mVolume{1.0f};
};

class CaptureConnection {
public:
    CaptureConnection(CaptureMediaType mediaType, uint32_t audioChannels);

    CaptureMediaType mediaType() const { return mMediaType; }
    // One per channel of a sound connection; none for pictures.
    const std::vector<std::shared_ptr<CaptureAudioChannel>> &audioChannels() const {
        return mChannels;
    }

    // The buffer with each channel scaled by its volume (the same buffer
    // when every volume is 1), and each channel's power measured on the
    // result. Interleaved float buffers only; others pass unchanged. Called
    // by the outputs on a source thread.
    SampleBufferRef applyAudioChannels(const SampleBufferRef &buffer) const;

private:
    const CaptureMediaType mMediaType;
    std::vector<std::shared_ptr<CaptureAudioChannel>> mChannels;
};

using CaptureConnectionRef = std::shared_ptr<CaptureConnection>;

} // namespace platform
