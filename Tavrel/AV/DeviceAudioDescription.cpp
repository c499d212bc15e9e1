/*
 * Formats a stream description as one line of text through a fixed buffer. snprintf cuts anything
 * beyond 399 characters and still terminates it, so the string made from the buffer is well formed
 * whatever the field values.
 */
#include "Tavrel/AV/DeviceAudioDescription.h"

#include <cstdio>

std::string ABSDDebugStr(const AudioStreamBasicDescription &description) {
    char text[400];
    snprintf(text, sizeof text,
             "{ Sample rate: %f, format ID: 0x%x, flags: 0x%x, bytes per packet: %u, frames per "
             "packet: %u, bytes per frame: %u, channels per frame: %u, bites per channel: %u, "
             "reserved: 0x%x }",
             description.mSampleRate, description.mFormatID, description.mFormatFlags,
             description.mBytesPerPacket, description.mFramesPerPacket, description.mBytesPerFrame,
             description.mChannelsPerFrame, description.mBitsPerChannel, description.mReserved);
    return text;
}
