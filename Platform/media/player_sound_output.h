#pragma once

// Internal to the player: its sound on the default output, and the clock
// the sound gives.
//
// The sound comes in blocks of interleaved float frames at the output's
// rate and channel count, each stamped with the media time of its first
// frame and with a generation: a seek starts a new generation, and blocks of
// an older one are never played. The output's IO thread takes the frames in
// order, scaled by the volume; while paused it plays silence.
//
// The clock is the media time of the sound reaching the output: the time of
// the frame the latest IO cycle began with, moved on by the monotonic clock
// since that cycle but never past the end of what the cycle handed over, so
// that when the sound stalls the clock stalls with it. Until the first
// sound of a generation plays, the clock holds at the generation's start.
// Without an output (none, or it would not start) the clock runs on the
// monotonic clock alone and the sound is not wanted.
//
// Threads: open, start and the destructor on the control thread (the main
// thread); the rest on any thread; the IO procedure on the output's IO
// thread only.

#include "Platform/audio/audio_hardware.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class PlayerSoundOutput {
public:
    // Called on the IO thread after each cycle that played sound (tests):
    // the frames as handed to the output and the cycle's monotonic time.
    using Tap = std::function<void(const float *samples, uint32_t frames, uint32_t channels,
                                   double sampleRate, std::chrono::nanoseconds cycleTime)>;

    PlayerSoundOutput() = default;
    ~PlayerSoundOutput(); // stops the output
    PlayerSoundOutput(const PlayerSoundOutput &) = delete;
    PlayerSoundOutput &operator=(const PlayerSoundOutput &) = delete;

    // Finds the default output and its format. False, with the reason, when
    // there is none: the player then plays without sound.
    bool open(std::string *reason);
    // Starts the IO procedure (once; later calls answer as the first did).
    // False, with the reason, when it does not start: from then on the
    // sound is not wanted and the clock runs on the monotonic clock.
    bool start(std::string *reason);

    bool isOpen() const { return mHardware != nullptr; } // control thread
    double sampleRate() const { return mSampleRate; }    // valid after a successful open
    uint32_t channels() const { return mChannels; }
    // Whether sound blocks are to be queued at all.
    bool wantsSound() const;

    // Queues frames of generation `generation` whose first frame plays at
    // startNs. Waits while a quarter of a second or more is queued; false,
    // without queuing, when `cancelled` holds or the generation is no longer
    // current (each checked whenever the wait wakes; see wake()).
    bool push(uint64_t generation, int64_t startNs, const float *samples, size_t frames,
              const std::function<bool()> &cancelled);
    // The generation's sound ends after what was queued.
    void endOfSound(uint64_t generation);
    // Wakes a waiting push, to check its cancellation.
    void wake();

    // Starts generation `generation` at positionNs: everything queued goes,
    // and the clock holds at the position until the new sound plays.
    void flush(uint64_t generation, int64_t positionNs);
    void setPlaying(bool playing);
    void setVolume(float volume);

    // Media time now, in nanoseconds (see above).
    int64_t clockNs() const;
    // True once the generation's sound has ended and all of it has been
    // handed to the output, and always without sound.
    bool soundEnded(uint64_t generation) const;

    void setTap(Tap tap);

private:
    struct Block {
        uint64_t generation = 0;
        int64_t startNs = 0;
        std::vector<float> samples;
        size_t offsetFrames = 0; // frames already played
    };
    enum class Mode { Closed, Opened, Running, Silent };

    static void ioProc(AudioDeviceID device, const AudioBufferList *inputData,
                       const AudioTimeStamp *inputTime, AudioBufferList *outputData,
                       const AudioTimeStamp *outputTime, void *clientData);
    void fill(AudioBufferList *list);
    int64_t clockAt(std::chrono::nanoseconds now) const; // mLock held
    int64_t framesToNs(size_t frames) const;

    AudioHardware *mHardware = nullptr; // the hardware opened on (control thread)
    AudioDeviceID mDevice = kAudioObjectUnknown;
    AudioDeviceIOProcID mProcID = 0;
    double mSampleRate = 0.0;
    uint32_t mChannels = 0;

    // Guards everything below; the IO thread holds it only to copy a cycle.
    mutable std::mutex mLock;
    std::condition_variable mRoom; // a push waits here for room
    Mode mMode = Mode::Closed;
    std::deque<Block> mBlocks;
    size_t mQueuedFrames = 0;
    uint64_t mGeneration = 0;
    bool mEndQueued = false; // of the current generation
    bool mEnded = false;     // ... and all of it handed over
    bool mPlaying = false;
    float mVolume = 1.0f;
    // The held clock: the media time, and since when it runs (when playing
    // without an output or after the sound ended).
    int64_t mHeldNs = 0;
    std::chrono::nanoseconds mHeldSince{0};
    bool mHeldRuns = false;
    // The latest cycle that played sound.
    bool mHaveCycle = false;
    int64_t mCycleStartNs = 0;
    std::chrono::nanoseconds mCycleTime{0};
    size_t mCycleFrames = 0;
    Tap mTap;
};

std::chrono::nanoseconds monotonicNow();

} // namespace platform
