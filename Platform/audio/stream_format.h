#pragma once

// The description of an audio stream's format, with the field names and the
// format and flag values of the platform's audio types, so that formats read
// the same in the audio layer, the recorders and their log lines.

#include <cstdint>

using AudioFormatID = uint32_t;
using AudioFormatFlags = uint32_t;

struct AudioStreamBasicDescription {
    double mSampleRate = 0.0;
    AudioFormatID mFormatID = 0;
    AudioFormatFlags mFormatFlags = 0;
    uint32_t mBytesPerPacket = 0;
    uint32_t mFramesPerPacket = 0;
    uint32_t mBytesPerFrame = 0;
    uint32_t mChannelsPerFrame = 0;
    uint32_t mBitsPerChannel = 0;
    uint32_t mReserved = 0;
};

inline constexpr AudioFormatID kAudioFormatLinearPCM = 0x6C70636Du; // 'lpcm'
inline constexpr AudioFormatID kAudioFormatMPEG4AAC = 0x61616320u;  // 'aac '

inline constexpr AudioFormatFlags kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr AudioFormatFlags kAudioFormatFlagIsBigEndian = 1u << 1;
inline constexpr AudioFormatFlags kAudioFormatFlagIsSignedInteger = 1u << 2;
inline constexpr AudioFormatFlags kAudioFormatFlagIsPacked = 1u << 3;
inline constexpr AudioFormatFlags kAudioFormatFlagIsAlignedHigh = 1u << 4;
inline constexpr AudioFormatFlags kAudioFormatFlagIsNonInterleaved = 1u << 5;
inline constexpr AudioFormatFlags kAudioFormatFlagIsNonMixable = 1u << 6;
inline constexpr AudioFormatFlags kAudioFormatFlagsAreAllClear = 1u << 31;

// Interleaved native-endian 32-bit float: the format of the audio layer's
// IO cycles.
inline AudioStreamBasicDescription floatInterleavedDescription(double sampleRate,
                                                               uint32_t channels) {
    AudioStreamBasicDescription format;
    format.mSampleRate = sampleRate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    format.mBytesPerPacket = channels * 4;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = channels * 4;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = 32;
    return format;
}
