#pragma once

// The second stage of the recorder's audio chain: a spectral gate. The
// stream is cut into chunks of N samples (N = 4,096 32-bit floats, 16,384
// bytes); while the stage is enabled each chunk is reduced as two windows of
// N samples a hop of N / 2 apart, every bin whose log power stays below the
// noise threshold plus the level fading out over successive windows. The
// stage does not separate channels: an interleaved stream is one sequence.
//
// Framing: bytes come out in whole chunks, so the output runs one chunk less
// one buffer behind the input. A disabled stage passes the chunks unchanged.
// An enabled stage adds N / 2 samples of delay: each chunk's first window
// begins with the second half of the previous chunk, carried over. A start
// therefore puts out half a window of (gated) silence first, and a stop puts
// out the half still held, cross-faded into the plain signal, so that no
// sample is lost.

#include "Platform/audio/buffer_list.h"
#include "Sondel/FloatFft.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

// One gain update of the gate for bins 0 to count - 1: every gain halves and
// gains 0.5 more where the log power is not below threshold + level (also
// where it is no number).
void UpdateGateGains(float *gain, const float *logPower, const float *threshold, float level,
                     int count);

// For the gains of an n-point window (bins 0 to n / 2), n >= 8: a bin that
// just opened (gain 0.5 to 0.55) while its two neighbours on each side stay
// closed (below 0.1) is closed, in rising bin order.
void RemoveIsolatedPeaks(float *gain, int n);

class CNoiseReduction {
public:
    static constexpr int kDefaultWindowSize = 4096;
    static constexpr size_t kFifoBytes = 65536;

    CNoiseReduction();
    virtual ~CNoiseReduction();
    CNoiseReduction(const CNoiseReduction &) = delete;
    CNoiseReduction &operator=(const CNoiseReduction &) = delete;

    // Every operation holds the stage's lock for its whole duration, so the
    // main thread may switch the stage or change its level while audio flows
    // on the delivery thread.

    // Enables the stage with fresh overlap windows and closed gates.
    void StartReduction();
    // Disables the stage; the output FIFO receives the half window still held.
    void StopReduction();
    void SetReductionLevel(float level);
    float GetReductionLevel() const;

    // Appends every buffer's bytes and processes each whole chunk as soon as
    // it is complete. Nothing is dropped, whatever the buffer sizes.
    void PutAudioBufferList(const AudioBufferList &list);
    // Fills the first buffer (its mDataByteSize bytes) from the output FIFO
    // and returns true; false, with the list untouched, while less is there.
    bool GetAudioBufferList(AudioBufferList &list);

    // Profile learning: while learning, an enabled stage feeds each chunk's
    // log power spectrum into per-bin statistics and passes it unreduced.
    void BeginNoiseProfile();
    void EndNoiseProfile();
    void ClearNoiseStatistics();
    bool IsProfileReady() const;
    // Copy up to N threshold values in or out.
    void SetNoiseThreshold(std::span<const float> values);
    void GetNoiseThreshold(std::span<float> values) const;
    // The profile file holds the N thresholds as native floats, nothing
    // else. A save writes a new file beside it and renames it over the old
    // one, so the old file stays whole unless the new one is complete; false
    // when anything fails (the temporary is removed). A load takes only a
    // regular file of exactly N finite values; anything else returns false
    // and leaves the profile in use as it was. Main thread; the file is read
    // and written outside the stage's lock.
    bool SaveNoiseProfile(const std::string &path) const;
    bool LoadNoiseProfile(const std::string &path);

    // A power of two of at least 4; other sizes are ignored.
    void SetWindowSize(int n);

private:
    void processWholeChunks();
    void appendOutput(const void *bytes, size_t size);
    void ReduceNoise(float *chunk);
    void learnChunk(float *chunk);
    void ProcessWindow(float *window);
    void swapWindows() { std::swap(mCurrent, mPrevious); }
    void flushCarriedHalf();
    void resetOverlap();
    void clearStatistics();

    mutable std::mutex mLock; // guards everything below

    int mWindowSize = kDefaultWindowSize;
    std::vector<float> mThreshold; // per bin, on the natural log of the power
    std::vector<float> mLogPowerSum;
    std::vector<float> mLogPowerSquareSum;
    std::vector<float> mGain; // smoothed gate gain per bin, 0 to 1
    std::vector<int32_t> mCount;
    bool mLearning = false;
    bool mProfileReady = false;
    float mLevel = 0.0f;

    // Present while enabled: the two overlap windows and the second half of
    // the previous chunk, which the next chunk's first window starts with.
    std::vector<float> mWindowA, mWindowB, mCarried;
    float *mCurrent = nullptr;
    float *mPrevious = nullptr;
    bool mCarriedPending = false; // mCarried holds samples not output yet
    bool mEnabled = false;

    // Work arrays, allocated at construction (and by SetWindowSize), never
    // on the audio thread.
    std::vector<float> mChunk, mTimeCopy, mSpectrumReal, mSpectrumImag, mPower, mLogPower,
        mFirstPassOutput, mHanning;
    FloatFftWorkspace mWorkspace;

    std::vector<uint8_t> mInput; // bytes put and not yet processed
    size_t mInputFill = 0;
    std::vector<uint8_t> mOutput; // processed bytes not yet taken
    size_t mOutputFill = 0;
};

// The process-wide noise reduction, built on first use and destroyed at exit.
CNoiseReduction &sharedNoiseReduction();
