#pragma once

// Sondel's monitoring pipe: the chosen input's sound in, at the input's
// rate, out to the default output at the output's rate. Buffers of 163,840
// bytes (20,480 stereo float frames, about 427 ms at 48 kHz). Only the two
// descriptions' sample rates are used; the pipe carries stereo float
// frames of 8 bytes, and a mono input buffer is played on both channels.
//
// Fed on the input's delivery thread (an input device's IO thread or the
// TQ500 audio thread), drained on the output device's IO thread;
// setinputAudioDescription on the main thread. The lock is held for each
// whole operation. Failures go to the system log: a failed conversion once
// for each input format, an oversized input buffer once for that buffer, a
// refused list or buffer once for the pipe.

#include "Tavrel/AV/BasicAudioPipe.h"

#include <memory>

namespace sondel {

class RKAudioPipe final : public BasicAudioPipe<163840> {
public:
    RKAudioPipe(const AudioStreamBasicDescription &input,
                const AudioStreamBasicDescription &output);
    static std::shared_ptr<RKAudioPipe>
    initWithInputDescription(const AudioStreamBasicDescription &input,
                             const AudioStreamBasicDescription &output);

    // Appends every buffer of the list, in order. A buffer of one channel
    // counts as mono: each sample becomes a frame of two equal channels.
    // A null list, or a buffer without data, is refused (one system log
    // line for the pipe). Producer thread.
    void receiveInputBufferList(const AudioBufferList *list);
    // Fills every buffer of the list completely, each going on where the
    // one before stopped. A null list, or a buffer without data, is refused
    // as the input's are. Consumer thread.
    void requestOutputBufferList(AudioBufferList *list);
    // Later conversions use this description's sample rate. Any thread.
    void setinputAudioDescription(AudioStreamBasicDescription description);

private:
    // Mono samples expanded to stereo a slice at a time, without allocating.
    static constexpr size_t kMonoSliceFrames = 1024;

    void takeMono(const AudioBuffer &buffer);
    void conversionFailed(const char *message) override;
    void inputTooLarge(uint64_t chunkBytes, uint64_t keptBytes) override;
    void bufferRefused(const char *what) override;

    // Under _lock: a failed conversion has been logged since the input
    // description was last set.
    bool mConversionFailureLogged = false;
    float mStereoSlice[2 * kMonoSliceFrames];
};

} // namespace sondel
