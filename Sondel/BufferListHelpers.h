#pragma once

// Helpers for audio buffer lists of 32-bit samples, interleaved within each
// buffer: allocation, channel counting and lookup, clearing, copying single
// channels between lists and buffers, mixing, and a test for content that
// is not silence. Channels are counted across the list: channel 0 is the
// first channel of the first buffer, and the next buffer's channels follow
// the last one of the buffer before.
//
// No state; any thread. Every copy and mix stays within the byte sizes of
// both sides, and a buffer without data takes part in nothing.

#include "Platform/audio/buffer_list.h"

#include <cstddef>
#include <cstdint>

// The size in bytes of a list of count buffers: the count, its padding and
// count entries of 16 bytes (24 for one buffer, 40 for two).
size_t BufferListSize(uint32_t count);

// A zero-filled list of count buffers with its count set, or null when
// memory is short. Free it with FreeBufferList.
AudioBufferList *AllocateBufferList(uint32_t count);
void FreeBufferList(AudioBufferList *list);

// The sum of the buffers' channel counts.
uint32_t BufferListChannelCount(const AudioBufferList &list);

// The buffer that holds the list's channel and the channel's index within
// it; false when the channel lies beyond the last buffer.
bool FindBufferListChannel(const AudioBufferList &list, uint32_t channel, uint32_t &bufferIndex,
                           uint32_t &channelInBuffer);

// Zeroes every buffer's data (its byte size) where it has data; returns the
// number of buffers.
uint32_t ClearBufferList(AudioBufferList &list);

// Copies one channel, frame by frame, for as many frames as both buffers
// hold. Nothing when either channel is not one of its buffer's.
void CopyBufferChannel(const AudioBuffer &source, uint32_t sourceChannel, AudioBuffer &destination,
                       uint32_t destinationChannel);

// Copies channels from sourceChannel on into channels from
// destinationChannel on, one pair at a time, while both lie within their
// list: each as CopyBufferChannel does. Nothing when the destination has no
// buffers or either first channel lies beyond its list.
void CopyBufferListChannels(const AudioBufferList &source, uint32_t sourceChannel,
                            AudioBufferList &destination, uint32_t destinationChannel);

// Adds each float sample of the source to the destination's sample at the
// same place, buffer by buffer, where both buffers have data.
void MixBufferList(const AudioBufferList &source, AudioBufferList &destination);

// True when any 32-bit word of any buffer's data is not zero (so a -0.0
// sample counts as signal).
bool BufferListHasSignal(const AudioBufferList &list);
