#pragma once

// Audio buffer lists as the audio layer delivers them to its delegates and as
// the recorders pass them along their audio chains, with the field names and
// the memory layout of the platform's audio types.
//
// A list is a buffer count followed by that many buffers. The type declares
// room for one buffer; a list of n buffers is a block of
// offsetof(AudioBufferList, mBuffers) + n * sizeof(AudioBuffer) bytes, read
// through the mBuffers pointer. Neither type owns the sample data: whoever
// fills a list keeps the data valid for as long as it hands the list out
// (for an IO callback, the duration of the call).

#include <cstdint>

// One block of samples. Within a buffer the channels are interleaved.
struct AudioBuffer {
    uint32_t mNumberChannels = 0; // interleaved channels in mData
    uint32_t mDataByteSize = 0;   // valid bytes in mData
    void *mData = nullptr;        // not owned; may be null when mDataByteSize is 0
};

struct AudioBufferList {
    uint32_t mNumberBuffers = 0;
    AudioBuffer mBuffers[1];
};
