#pragma once

// Buffers of audio samples as the audio layer hands them to its IO
// callbacks, laid out like the platform's own: a buffer count followed by
// that many buffers, each with its channel count, byte size and data. A list
// of more than one buffer is allocated with room for the extra entries.

#include <chrono>
#include <cstddef>
#include <cstdint>

struct AudioBuffer {
    uint32_t mNumberChannels = 0;
    uint32_t mDataByteSize = 0;
    void *mData = nullptr;
};

struct AudioBufferList {
    uint32_t mNumberBuffers = 0;
    AudioBuffer mBuffers[1];
};

// The time of an IO cycle. Only the fields whose flag is set in mFlags are
// meaningful.
struct AudioTimeStamp {
    double mSampleTime = 0.0; // frames since the device started
    uint64_t mHostTime = 0;   // monotonic clock, nanoseconds
    double mRateScalar = 0.0;
    uint64_t mWordClockTime = 0;
    uint32_t mFlags = 0;
    uint32_t mReserved = 0;
};

inline constexpr uint32_t kAudioTimeStampSampleTimeValid = 1u << 0;
inline constexpr uint32_t kAudioTimeStampHostTimeValid = 1u << 1;
inline constexpr uint32_t kAudioTimeStampRateScalarValid = 1u << 2;
inline constexpr uint32_t kAudioTimeStampWordClockTimeValid = 1u << 3;

// The time stamp of an IO cycle starting sampleTime frames after its device
// started: sample time, host time (now) and a rate scalar of 1.
inline AudioTimeStamp ioCycleTimeStamp(double sampleTime) {
    AudioTimeStamp time;
    time.mSampleTime = sampleTime;
    time.mHostTime = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
    time.mRateScalar = 1.0;
    time.mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid |
                  kAudioTimeStampRateScalarValid;
    return time;
}
