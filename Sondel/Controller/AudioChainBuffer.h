#pragma once

// Where the recorder's audio chain does its work: the input's buffer list
// is handed over read-only, and the analyzer and the noise reduction work in
// place, so every buffer is first copied here, as interleaved 32-bit float
// of at most two channels (the chain format; a 16-bit input is converted,
// channels beyond the second are left out), in slices of at most
// kCapacityFrames frames. The storage is allocated with the object, before
// audio starts: nothing is allocated on the audio thread.
//
// configure on the main thread while no audio flows; slices on the input's
// delivery thread.

#include "Platform/audio/buffer_list.h"
#include "Platform/audio/stream_format.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sondel {

class AudioChainBuffer {
public:
    static constexpr size_t kCapacityFrames = 4096;

    AudioChainBuffer();

    // The format the chain carries for an input of this format: interleaved
    // float at the input's rate with its channels, at most two. An input
    // whose samples cannot be read (neither 32-bit float nor 16-bit
    // integer), or that has no channels, gives the all-zero format.
    static AudioStreamBasicDescription chainFormat(const AudioStreamBasicDescription &input);

    // The input format of the buffers to come.
    void configure(const AudioStreamBasicDescription &input);
    const AudioStreamBasicDescription &format() const { return mChainFormat; }

    // Copies the buffer's whole frames, slice by slice, and calls
    // process(AudioBufferList &) with a one-buffer list over each slice;
    // the callee may change the slice's samples. Nothing for an input of
    // the all-zero chain format.
    template <class Process> void slices(const AudioBuffer &buffer, Process &&process) {
        if (mChainFormat.mChannelsPerFrame == 0 || !buffer.mData)
            return;
        const auto *data = static_cast<const uint8_t *>(buffer.mData);
        size_t frames = buffer.mDataByteSize / mInputFrameBytes;
        while (frames > 0) {
            const size_t slice = frames < kCapacityFrames ? frames : kCapacityFrames;
            copySlice(data, slice);
            mList.mNumberBuffers = 1;
            mList.mBuffers[0] = {mChainFormat.mChannelsPerFrame,
                                 static_cast<uint32_t>(slice * mChainFormat.mBytesPerFrame),
                                 mSamples.data()};
            process(mList);
            data += slice * mInputFrameBytes;
            frames -= slice;
        }
    }

private:
    void copySlice(const uint8_t *data, size_t frames);

    AudioStreamBasicDescription mChainFormat{};
    uint32_t mInputChannels = 0;
    uint32_t mInputFrameBytes = 1;
    bool mInputFloat = true;
    std::vector<float> mSamples; // kCapacityFrames stereo frames
    AudioBufferList mList;
};

} // namespace sondel
