#pragma once

// The analyzer's record of one analysed window, and the small ring of
// records waiting for the meters.

#include <cstdint>
#include <mutex>
#include <vector>

inline constexpr int kLevelFrameBands = 30;

// One analysed window of 2,048 frames. Only the first two channels of a
// stream are shown; their band bytes run from 0 (-80 dB or quieter) to 99
// (a full-scale sine in the band) and their levels from -80 to +20 dB.
struct AudioLevelFrame {
    uint8_t channels = 0;    // the stream's channel count (low 8 bits)
    uint8_t bits = 0;        // bits per sample (low 8 bits)
    uint16_t sampleRate = 0; // whole hertz, low 16 bits
    uint8_t bands[2][kLevelFrameBands] = {};
    double level[2] = {};
};

// A fixed ring of records with its own lock. put and get run on different
// threads (the analysis and the meters); each copies one record. Holds at
// most capacity - 1 records: a put into a full ring drops the oldest.
class LevelFrameQueue {
public:
    // A capacity below 2 becomes 2.
    explicit LevelFrameQueue(uint32_t capacity);

    void put(const AudioLevelFrame &frame);
    // The oldest waiting record into frame, and true; false (frame untouched)
    // when none is waiting.
    bool get(AudioLevelFrame &frame);

    uint32_t capacity() const { return mCapacity; }

private:
    const uint32_t mCapacity;
    // Counts only grow; a count's slot is the count modulo the capacity.
    uint64_t mReadCount = 0;
    uint64_t mWriteCount = 0;
    std::vector<AudioLevelFrame> mRecords;
    std::mutex mLock; // guards the counts and the records
};
