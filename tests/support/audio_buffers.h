/*
 * Builds input for audio code: a stream description whose byte sizes follow from the channel
 * count, and an object that keeps a list header and its entries in one block of memory. That
 * object owns only the block, so the sample memory must outlive any use made of it through the
 * list.
 */
#pragma once

// Audio fixtures: interleaved float stream formats, and buffer lists over
// caller-owned sample memory laid out as the audio layer lays out lists of
// several buffers.

#include "Platform/audio/buffer_list.h"
#include "Platform/audio/stream_format.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace testing_support {

// Packed interleaved 32-bit float, the capture format at its defaults.
inline AudioStreamBasicDescription floatStreamFormat(uint32_t channels = 2,
                                                     double sampleRate = 48000.0) {
    AudioStreamBasicDescription format;
    format.mSampleRate = sampleRate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    // A packet is one frame holding a 4-byte sample per channel, so stereo gives 8 bytes for both.
    format.mBytesPerPacket = format.mBytesPerFrame = 4 * channels;
    format.mFramesPerPacket = 1;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = 32;
    return format;
}

struct BufferBytes {
    void *data;
    uint32_t size;
};

class TestBufferList {
public:
    explicit TestBufferList(const std::vector<BufferBytes> &buffers, uint32_t channels = 2)
        : mStorage(std::make_unique<Block[]>(blocksFor(buffers.size()))) {
        auto *list = new (mStorage.get()) AudioBufferList{};
        list->mNumberBuffers = static_cast<uint32_t>(buffers.size());
        AudioBuffer *entries = list->mBuffers;
        // Entries beyond the list type's own array land in the extra room that blocksFor reserved.
        for (size_t i = 0; i < buffers.size(); ++i)
            new (&entries[i]) AudioBuffer{channels, buffers[i].size, buffers[i].data};
    }
    // One buffer.
    TestBufferList(void *data, uint32_t size, uint32_t channels = 2)
        : TestBufferList(std::vector<BufferBytes>{{data, size}}, channels) {}

    AudioBufferList &list() {
        return *std::launder(reinterpret_cast<AudioBufferList *>(mStorage.get()));
    }

private:
    // The alignment makes the array's start suitable for the list header built in it.
    struct alignas(AudioBufferList) Block {
        unsigned char bytes[sizeof(AudioBuffer)];
    };
    static size_t blocksFor(size_t buffers) {
        // Counts at least one entry, so an empty list still has room for one. If entries take 16
        // bytes and start at offset 8, three need 56 bytes, rounded up to four 16-byte blocks.
        const size_t bytes = offsetof(AudioBufferList, mBuffers) +
                             std::max<size_t>(buffers, 1) * sizeof(AudioBuffer);
        return (bytes + sizeof(Block) - 1) / sizeof(Block);
    }
    std::unique_ptr<Block[]> mStorage;
};

} // namespace testing_support
