#pragma once

// The audio format of the TQ500 path as the playback controller hands it on
// (to the monitoring pipe and to the recording), and the one-line text of a
// stream description for the log.

#include "Platform/audio/stream_format.h"
#include "Platform/media/format_description.h"

#include <string>

// 48,000 Hz linear PCM, interleaved stereo 32-bit float (flags 9: float and
// packed), 8 bytes a frame and a packet.
inline const AudioStreamBasicDescription DeviceAudioDescription =
    floatInterleavedDescription(48000.0, 2);

// Its channel layout: stereo, left and right.
inline constexpr AudioChannelLayout DeviceChannelLayout{kAudioChannelLayoutTag_Stereo, 3, 0, {}};

// "{ Sample rate: %f, format ID: 0x%x, flags: 0x%x, bytes per packet: %u,
// frames per packet: %u, bytes per frame: %u, channels per frame: %u, bites
// per channel: %u, reserved: 0x%x }", the fields in declaration order.
std::string ABSDDebugStr(const AudioStreamBasicDescription &description);
