/*
 * Works on lists whose buffers may each hold several interleaved channels, treating a channel as a
 * place in the whole list. A list-wide copy turns each channel number into a buffer and an index
 * within it, then hands that pair to the single-channel copy, which steps through the frames.
 * Clearing, mixing and the signal test skip that lookup and go over each buffer's data directly.
 * Lists made here start with null data pointers, so the caller must attach sample memory before
 * copies or mixes have an effect.
 */
#include "Sondel/BufferListHelpers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kSampleBytes = 4;

// Whole frames of the buffer's channels; 0 without data or channels.
uint32_t framesOf(const AudioBuffer &buffer) {
    // The channel test also keeps the division below from dividing by zero.
    if (!buffer.mData || buffer.mNumberChannels == 0)
        return 0;
    // Rounds down, so a torn last frame is not counted: 4100 bytes of two channels give 4100 / 8 =
    // 512 frames, and the last 4 bytes are left alone.
    return buffer.mDataByteSize / (buffer.mNumberChannels * kSampleBytes);
}

} // namespace

// Counts from the offset of the first entry because the type already contains one; adding entries
// to its full size would count that one twice.
size_t BufferListSize(uint32_t count) {
    return offsetof(AudioBufferList, mBuffers) + size_t(count) * sizeof(AudioBuffer);
}

AudioBufferList *AllocateBufferList(uint32_t count) {
    // Never less than the type itself, which declares one buffer.
    const size_t size = std::max(BufferListSize(count), sizeof(AudioBufferList));
    // For a count of 0 the computed size is only the 8 bytes before the entries, so the type's own
    // 24 bytes are allocated instead.
    auto *list = static_cast<AudioBufferList *>(calloc(1, size));
    if (list)
        list->mNumberBuffers = count;
    return list;
}

void FreeBufferList(AudioBufferList *list) {
    free(list);
}

uint32_t BufferListChannelCount(const AudioBufferList &list) {
    const AudioBuffer *buffers = list.mBuffers;
    uint32_t channels = 0;
    for (uint32_t i = 0; i < list.mNumberBuffers; ++i)
        channels += buffers[i].mNumberChannels;
    return channels;
}

bool FindBufferListChannel(const AudioBufferList &list, uint32_t channel, uint32_t &bufferIndex,
                           uint32_t &channelInBuffer) {
    const AudioBuffer *buffers = list.mBuffers;
    for (uint32_t i = 0; i < list.mNumberBuffers; ++i) {
        // With two stereo buffers, channel 3 is not below 2, so it becomes 1 and is found as
        // channel 1 of buffer 1. A buffer without channels can never match and takes nothing off
        // the number. The outputs are written only on a match.
        if (channel < buffers[i].mNumberChannels) {
            bufferIndex = i;
            channelInBuffer = channel;
            return true;
        }
        channel -= buffers[i].mNumberChannels;
    }
    return false;
}

uint32_t ClearBufferList(AudioBufferList &list) {
    AudioBuffer *buffers = list.mBuffers;
    for (uint32_t i = 0; i < list.mNumberBuffers; ++i) {
        if (buffers[i].mData)
            memset(buffers[i].mData, 0, buffers[i].mDataByteSize);
    }
    return list.mNumberBuffers;
}

void CopyBufferChannel(const AudioBuffer &source, uint32_t sourceChannel, AudioBuffer &destination,
                       uint32_t destinationChannel) {
    // An index past the channel count would land in the next frame's samples, and in the last
    // frame past the data.
    if (sourceChannel >= source.mNumberChannels ||
        destinationChannel >= destination.mNumberChannels)
        return;
    // Bounded by the source as well: a shorter source is not read past.
    const uint32_t frames = std::min(framesOf(destination), framesOf(source));
    const auto *from = static_cast<const uint8_t *>(source.mData);
    auto *to = static_cast<uint8_t *>(destination.mData);
    for (uint32_t frame = 0; frame < frames; ++frame) {
        // Each side steps by its own channel count, so the layouts may differ: frame 2, channel 1
        // of a stereo buffer is sample 2 * 2 + 1 = 5, at byte 20.
        memcpy(to + (size_t(frame) * destination.mNumberChannels + destinationChannel) *
                        kSampleBytes,
               from + (size_t(frame) * source.mNumberChannels + sourceChannel) * kSampleBytes,
               kSampleBytes);
    }
}

void CopyBufferListChannels(const AudioBufferList &source, uint32_t sourceChannel,
                            AudioBufferList &destination, uint32_t destinationChannel) {
    const uint32_t sourceChannels = BufferListChannelCount(source);
    const uint32_t destinationChannels = BufferListChannelCount(destination);
    if (destination.mNumberBuffers == 0)
        return;
    const AudioBuffer *from = source.mBuffers;
    AudioBuffer *to = destination.mBuffers;
    // Stops at the end of the shorter side: a stereo source from channel 0 into a four-channel
    // destination from channel 2 copies 0 to 2 and 1 to 3, and leaves channels 0 and 1 untouched.
    for (; sourceChannel < sourceChannels && destinationChannel < destinationChannels;
         ++sourceChannel, ++destinationChannel) {
        uint32_t fromBuffer = 0, fromChannel = 0, toBuffer = 0, toChannel = 0;
        if (FindBufferListChannel(source, sourceChannel, fromBuffer, fromChannel) &&
            FindBufferListChannel(destination, destinationChannel, toBuffer, toChannel))
            CopyBufferChannel(from[fromBuffer], fromChannel, to[toBuffer], toChannel);
    }
}

void MixBufferList(const AudioBufferList &source, AudioBufferList &destination) {
    const AudioBuffer *from = source.mBuffers;
    AudioBuffer *to = destination.mBuffers;
    const uint32_t buffers = std::min(source.mNumberBuffers, destination.mNumberBuffers);
    for (uint32_t i = 0; i < buffers; ++i) {
        if (!from[i].mData || !to[i].mData)
            continue;
        // Samples are paired by position alone and channel counts are not compared, so both
        // buffers need the same interleaving for channels to meet their counterparts. The sums are
        // not limited to the range -1 to 1.
        const uint32_t samples =
            std::min(from[i].mDataByteSize, to[i].mDataByteSize) / kSampleBytes;
        const auto *in = static_cast<const float *>(from[i].mData);
        auto *out = static_cast<float *>(to[i].mData);
        for (uint32_t j = 0; j < samples; ++j)
            out[j] += in[j];
    }
}

bool BufferListHasSignal(const AudioBufferList &list) {
    const AudioBuffer *buffers = list.mBuffers;
    for (uint32_t i = 0; i < list.mNumberBuffers; ++i) {
        if (!buffers[i].mData)
            continue;
        // A word is non-zero exactly when one of its bytes is.
        const auto *bytes = static_cast<const uint8_t *>(buffers[i].mData);
        // Only whole words are looked at: of 10 bytes the first 8 count.
        const size_t size = buffers[i].mDataByteSize / kSampleBytes * kSampleBytes;
        if (std::any_of(bytes, bytes + size, [](uint8_t byte) { return byte != 0; }))
            return true;
    }
    return false;
}
