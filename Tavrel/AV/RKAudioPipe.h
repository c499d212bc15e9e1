#pragma once

// Tavrel's monitoring pipe: captured stereo float audio in at the capture
// rate, out at the output device's rate (only the two descriptions' sample
// rates are used; a frame is 8 bytes on both sides). Buffers of 81,920
// bytes, about 213 ms at 48 kHz. Fed on the device's audio thread, drained
// on the output device's IO thread.

#include "Tavrel/AV/BasicAudioPipe.h"

#include <memory>

class RKAudioPipe final : public BasicAudioPipe<81920> {
public:
    RKAudioPipe(const AudioStreamBasicDescription &input,
                const AudioStreamBasicDescription &output);
    static std::shared_ptr<RKAudioPipe>
    initWithInputDescription(const AudioStreamBasicDescription &input,
                             const AudioStreamBasicDescription &output);

    // A list of exactly one buffer. A buffer of 81,920 bytes or more keeps
    // its newest frames that fit, with one line in the program log. Any
    // other list, and a buffer without data, is refused (one log line for
    // the pipe). Producer thread.
    void receiveInputBufferList(const AudioBufferList *list);
    // Fills the list's one buffer completely. A list of several buffers is
    // outside what the pipe serves: it is left silent. A null list or a
    // buffer without data is refused as the input's are. Consumer thread.
    void requestOutputBufferList(AudioBufferList *list);

private:
    void conversionFailed(const char *message) override;
    void inputTooLarge(uint64_t chunkBytes, uint64_t keptBytes) override;
    void bufferRefused(const char *what) override;
};
