#pragma once

// The first stage of the recorder's audio chain: input gain with limiting,
// the fade-in at the start of a stream, and the analysis of every window of
// 2,048 frames into an AudioLevelFrame (a 30-band spectrum and a level per
// channel) for the meters.

#include "Platform/audio/buffer_list.h"
#include "Platform/audio/stream_format.h"
#include "Sondel/Sondel/AudioPreview/LevelFrameQueue.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct AudioTimeStamp;

// Rewrite one sample (at any alignment) multiplied by gain, limited to the
// sample type's range. The integer types compute in single precision and
// truncate toward zero; 8-bit samples are unsigned, centred at 128.
void ApplyGainFloat(void *sample, float gain);
void ApplyGainInt32(void *sample, float gain);
void ApplyGainInt16(void *sample, float gain);
void ApplyGainUInt8(void *sample, float gain);

double Magnitude(double re, double im);

class AudioAnalyzer {
public:
    static constexpr int kWindowFrames = 2048;
    static constexpr int kFadeChunkBytes = 40;
    static constexpr size_t kInitialBufferBytes = 16384;
    static constexpr uint32_t kQueueCapacity = 6;
    // Band widths in bins of the 2,048-point transform, lowest band first;
    // together they cover bins 0 to 255.
    static constexpr int kBandWidths[kLevelFrameBands] = {2,  2,  2,  2,  2,  2,  3,  3,  3,  4,
                                                          4,  4,  5,  5,  5,  6,  6,  7,  8,  9,
                                                          10, 11, 12, 13, 15, 17, 19, 21, 25, 29};

    AudioAnalyzer();
    AudioAnalyzer(const AudioAnalyzer &) = delete;
    AudioAnalyzer &operator=(const AudioAnalyzer &) = delete;

    // The setters run on the main thread; each takes the state lock, so a
    // change applies between two buffer lists.
    // Stores the format and the fade length, and restarts the fade-in.
    void SetAnalysisFormat(int32_t fadeMilliseconds, AudioStreamBasicDescription format);
    // Stores the format only; the fade-in goes on as it was.
    void SetStreamFormat(AudioStreamBasicDescription format);
    void SetFadeInTime(int32_t fadeMilliseconds);
    void RestartFadeIn();
    // The gain applies whatever `enabled` says; the flag is only kept.
    void SetInputGain(bool enabled, float gain);
    float GetInputGain() const;
    bool IsGainEnabled() const;

    // On the input's delivery thread: gain, fade-in and analysis of every
    // buffer of the list, in place on the list's samples. The time stamp is
    // not used. A stream format of zero bytes a frame is gained and faded
    // but not analysed.
    void DoAnalyze(const AudioBufferList &list, const AudioTimeStamp *time);

    // On the meters' thread; takes only the queue's lock. The oldest waiting
    // record and true, or false and an all-zero record.
    bool GetLevelFrame(AudioLevelFrame &frame);

    // Zeroes the record being filled and the accumulation buffer's bytes;
    // the count of bytes held is kept.
    void ResetAnalysis();

private:
    enum class SampleType { Int16, Float32, Int32, UInt8 };

    SampleType sampleType() const;
    void restartFadeLocked();
    void scaleSamples(uint8_t *data, size_t size, float factor) const;
    void applyFade(uint8_t *data, size_t size);
    void accumulate(const uint8_t *data, size_t size);
    void analyseWindow(const uint8_t *window);
    // Fills mSamples for the analysed channels; false when the format's
    // samples cannot be read (the window then counts as silence).
    bool loadWindow(const uint8_t *window, int channels);
    // The band over bins [firstBin, firstBin + width) of the last transform,
    // on a dB scale: 0 at -80 dB or below up to 99 for a full-scale sine.
    uint8_t bandValue(int firstBin, int width, double fullScale) const;

    mutable std::mutex mStateLock; // guards every field below but the queue
    LevelFrameQueue mQueue{kQueueCapacity};
    float mGain = 1.0f;
    bool mGainEnabled = false;
    int64_t mFadeBytesLeft = 0;
    int64_t mFadeStep = 0;
    int32_t mFadeLength = 0;
    bool mFloatSamples = false;
    std::vector<uint8_t> mBuffer; // gained samples not yet analysed
    size_t mBufferIndex = 0;      // bytes held at the front of mBuffer
    AudioStreamBasicDescription mFormat{};
    AudioLevelFrame mWorkingFrame{};

    // Working arrays of one window, allocated once.
    std::vector<double> mSamples[2];
    std::vector<double> mReal;
    std::vector<double> mImag;
};

// The process-wide analyzer, built on first use and destroyed at exit.
AudioAnalyzer &sharedAudioAnalyzer();
