/*
 * Turns a stream description into text with one printf-style call, so the nine arguments must keep
 * the order and types of the placeholders: the floating-point rate first, then the unsigned
 * fields.
 */
#include "Tavrel/AV/DeviceAudioDescription.h"

#include "Platform/app/string_format.h"

std::string ABSDDebugStr(const AudioStreamBasicDescription &description) {
    return platform::stringWithFormat(
        "{ Sample rate: %f, format ID: 0x%x, flags: 0x%x, bytes per packet: %u, frames per "
        "packet: %u, bytes per frame: %u, channels per frame: %u, bites per channel: %u, "
        "reserved: 0x%x }",
        description.mSampleRate, description.mFormatID, description.mFormatFlags,
        description.mBytesPerPacket, description.mFramesPerPacket, description.mBytesPerFrame,
        description.mChannelsPerFrame, description.mBitsPerChannel, description.mReserved);
}
