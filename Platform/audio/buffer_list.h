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

#include <chrono>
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
