#pragma once

// Feeding and draining a monitoring pipe in tests: a ramp of stereo frames
// that shows a dropped, repeated or swapped frame, one-buffer pushes and
// pulls, and a count of the frames that are not silence.

#include "tests/support/audio_buffers.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

// Frame i is (i + 1 + base, -(i + 1 + base)) thousandths: ordered and signed.
inline std::vector<float> ramp(size_t frames, size_t base = 0) {
    std::vector<float> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        samples[2 * i] = static_cast<float>(i + 1 + base) / 1000.0f;
        samples[2 * i + 1] = -samples[2 * i];
    }
    return samples;
}

// The samples as one buffer of the given channels.
template <class Pipe> void push(Pipe &pipe, std::vector<float> samples, uint32_t channels = 2) {
    TestBufferList list(samples.data(), static_cast<uint32_t>(samples.size() * sizeof(float)),
                        channels);
    pipe.receiveInputBufferList(&list.list());
}

// Asks for bytes of output in one stereo buffer, which starts as garbage to
// show that every byte is written.
template <class Pipe> std::vector<float> pull(Pipe &pipe, size_t bytes) {
    std::vector<float> samples(bytes / sizeof(float), 7.0f);
    TestBufferList list(samples.data(), static_cast<uint32_t>(bytes));
    pipe.requestOutputBufferList(&list.list());
    return samples;
}

// Stereo frames with a channel that is not zero.
inline size_t nonZeroFrames(const std::vector<float> &samples) {
    size_t count = 0;
    for (size_t i = 0; i + 1 < samples.size(); i += 2)
        count += (samples[i] != 0.0f || samples[i + 1] != 0.0f) ? 1 : 0;
    return count;
}

} // namespace testing_support
