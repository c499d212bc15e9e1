/*
 * Queues timed sound for the default output device and derives the playback clock from what the
 * device takes. The decoding side pushes blocks and waits when the queue is full; the device's
 * callback copies them out and records the start time and length of each cycle. Between cycles the
 * clock is worked out from that record, and without one it is held still or runs on the steady
 * clock. open has to succeed before start, and flush begins each new generation. mLock guards the
 * queue, mode and clock state shared with the callback.
 */
#include "Platform/media/player_sound_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

// Frames an IO cycle asks for: about 10 ms, so the clock moves in small steps.
constexpr double kCycleSeconds = 0.01;
// Sound queued ahead of the output.
constexpr double kQueueSeconds = 0.25;

std::string statusText(const char *call, OSStatus status) {
    char text[96];
    snprintf(text, sizeof text, "%s failed (%d)", call, int(status));
    return text;
}

} // namespace

std::chrono::nanoseconds monotonicNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

// The callback uses this object, so the device is stopped before the procedure and the object go
// away. mProcID is 0 if starting never succeeded.
PlayerSoundOutput::~PlayerSoundOutput() {
    if (mProcID != 0) {
        mHardware->stopDevice(mDevice, mProcID);
        mHardware->destroyIOProcID(mDevice, mProcID);
    }
}

bool PlayerSoundOutput::open(std::string *reason) {
    AudioHardware &hardware = audioHardware();
    AudioDeviceID device = kAudioObjectUnknown;
    OSStatus status = hardware.getDefaultDevice(AudioDirection::Output, device);
    if (status != kAudioHardwareNoError || device == kAudioObjectUnknown) {
        *reason = status != kAudioHardwareNoError ? statusText("getDefaultDevice", status)
                                                  : "no default output";
        return false;
    }
    std::vector<AudioStreamID> streams;
    AudioStreamBasicDescription format;
    status = hardware.getStreams(device, AudioDirection::Output, streams);
    // A device without streams is turned into an error here, so streams.front() is never called on
    // an empty list.
    if (status == kAudioHardwareNoError && streams.empty())
        status = kAudioHardwareBadStreamError;
    if (status == kAudioHardwareNoError)
        status = hardware.getStreamVirtualFormat(streams.front(), format);
    if (status != kAudioHardwareNoError || format.mSampleRate <= 0 ||
        format.mChannelsPerFrame == 0) {
        *reason = statusText("the output's stream format", status);
        return false;
    }
    mHardware = &hardware;
    mDevice = device;
    mSampleRate = format.mSampleRate;
    mChannels = format.mChannelsPerFrame;
    // The mode is set last: from here on wantsSound answers true and push accepts blocks, even
    // before the device runs.
    std::lock_guard<std::mutex> lock(mLock);
    mMode = Mode::Opened;
    return true;
}

bool PlayerSoundOutput::start(std::string *reason) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Only the first call after open does the work; later ones report whether the device is
        // running.
        if (mMode != Mode::Opened)
            return mMode == Mode::Running;
    }
    AudioValueRange range;
    if (mHardware->getBufferFrameSizeRange(mDevice, range) == kAudioHardwareNoError) {
        // At 48000 frames a second this asks for 480 frames; a device whose minimum is 512 gets
        // 512. If the size can't be set, the device keeps its own.
        const double frames =
            std::clamp(std::round(mSampleRate * kCycleSeconds), range.mMinimum, range.mMaximum);
        mHardware->setBufferFrameSize(mDevice, uint32_t(frames));
    }
    OSStatus status = mHardware->createIOProcID(mDevice, &PlayerSoundOutput::ioProc, this, mProcID);
    if (status == kAudioHardwareNoError) {
        status = mHardware->startDevice(mDevice, mProcID);
        if (status != kAudioHardwareNoError) {
            mHardware->destroyIOProcID(mDevice, mProcID);
            mProcID = 0;
            *reason = statusText("startDevice", status);
        }
    } else {
        mProcID = 0;
        *reason = statusText("createIOProcID", status);
    }
    {
        std::lock_guard<std::mutex> lock(mLock);
        const bool running = status == kAudioHardwareNoError;
        mMode = running ? Mode::Running : Mode::Silent;
        // Without a running device nothing would drain the queue, so it is emptied, and the steady
        // clock drives the time if playing. The wake below sends waiting pushers away, since push
        // refuses in this mode.
        if (!running) {
            mBlocks.clear();
            mQueuedFrames = 0;
            mHeldSince = monotonicNow();
            mHeldRuns = mPlaying;
        }
    }
    mRoom.notify_all();
    return status == kAudioHardwareNoError;
}

bool PlayerSoundOutput::wantsSound() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mMode == Mode::Opened || mMode == Mode::Running;
}

int64_t PlayerSoundOutput::framesToNs(size_t frames) const {
    return int64_t(std::llround(double(frames) * 1e9 / mSampleRate));
}

bool PlayerSoundOutput::push(uint64_t generation, int64_t startNs, const float *samples,
                             size_t frames, const std::function<bool()> &cancelled) {
    const size_t capacity = size_t(mSampleRate * kQueueSeconds);
    std::unique_lock<std::mutex> lock(mLock);
    const auto refused = [&] {
        return cancelled() || generation != mGeneration ||
               (mMode != Mode::Opened && mMode != Mode::Running);
    };
    // A block is taken whole once the queue is below capacity, so it may go over: at 48000 the
    // limit is 12000 frames, and 11900 queued plus 1024 gives 12924. This way a block larger than
    // the whole limit still gets in.
    mRoom.wait(lock, [&] { return refused() || mQueuedFrames < capacity; });
    if (refused())
        return false;
    Block block;
    block.generation = generation;
    block.startNs = startNs;
    block.samples.assign(samples, samples + frames * mChannels);
    mBlocks.push_back(std::move(block));
    mQueuedFrames += frames;
    return true;
}

void PlayerSoundOutput::endOfSound(uint64_t generation) {
    std::lock_guard<std::mutex> lock(mLock);
    // Only a mark; fill ends the sound once the queue has run empty. A late call from an older
    // generation is ignored.
    if (generation == mGeneration)
        mEndQueued = true;
}

void PlayerSoundOutput::wake() {
    // Taking the lock orders the wake after the waiter's last check.
    { std::lock_guard<std::mutex> lock(mLock); }
    mRoom.notify_all();
}

void PlayerSoundOutput::flush(uint64_t generation, int64_t positionNs) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        mBlocks.clear();
        mQueuedFrames = 0;
        mGeneration = generation;
        mEndQueued = false;
        mEnded = false;
        // Forgets the last cycle, so the clock reads positionNs at once. With a running device it
        // stays there until the first new sound is taken; otherwise it runs on if playing.
        mHaveCycle = false;
        mHeldNs = positionNs;
        mHeldSince = monotonicNow();
        mHeldRuns = mPlaying && mMode != Mode::Running;
    }
    mRoom.notify_all();
}

void PlayerSoundOutput::setPlaying(bool playing) {
    std::lock_guard<std::mutex> lock(mLock);
    // A repeated play would move mHeldSince to now without updating mHeldNs and so lose the time
    // already run.
    if (playing == mPlaying)
        return;
    const auto now = monotonicNow();
    // Read before the fields below change, because clockAt depends on them. Queued blocks stay, so
    // playing resumes at the same sample.
    if (!playing)
        mHeldNs = clockAt(now);
    mPlaying = playing;
    mHaveCycle = false;
    mHeldSince = now;
    mHeldRuns = playing && (mMode != Mode::Running || mEnded);
}

void PlayerSoundOutput::setVolume(float volume) {
    std::lock_guard<std::mutex> lock(mLock);
    mVolume = volume;
}

// The time inside a cycle is capped at the cycle's length, so the clock stops when the device runs
// out of sound. For 480 frames at 48000 from 1000 ms, it reads 1004 ms after 4 ms, and 1010 ms
// after 30 ms.
int64_t PlayerSoundOutput::clockAt(std::chrono::nanoseconds now) const {
    if (mHaveCycle)
        return mCycleStartNs +
               std::min<int64_t>((now - mCycleTime).count(), framesToNs(mCycleFrames));
    if (mHeldRuns)
        return mHeldNs + (now - mHeldSince).count();
    return mHeldNs;
}

int64_t PlayerSoundOutput::clockNs() const {
    std::lock_guard<std::mutex> lock(mLock);
    return clockAt(monotonicNow());
}

bool PlayerSoundOutput::soundEnded(uint64_t generation) const {
    std::lock_guard<std::mutex> lock(mLock);
    // When the device isn't running there is no sound to wait for, so this is true for any
    // generation.
    return mMode != Mode::Running || (generation == mGeneration && mEnded);
}

void PlayerSoundOutput::setTap(Tap tap) {
    // fill calls the tap with this lock held, so the old tap is no longer running once this
    // returns. A tap must not call back into methods that take the lock.
    std::lock_guard<std::mutex> lock(mLock);
    mTap = std::move(tap);
}

void PlayerSoundOutput::ioProc(AudioDeviceID, const AudioBufferList *, const AudioTimeStamp *,
                               AudioBufferList *outputData, const AudioTimeStamp *, void *client) {
    if (outputData && outputData->mNumberBuffers > 0)
        static_cast<PlayerSoundOutput *>(client)->fill(outputData);
}

void PlayerSoundOutput::fill(AudioBufferList *list) {
    AudioBuffer &buffer = list->mBuffers[0];
    float *out = static_cast<float *>(buffer.mData);
    const uint32_t channels = std::max<uint32_t>(1, buffer.mNumberChannels);
    const size_t wanted = buffer.mDataByteSize / (sizeof(float) * channels);
    // Silence first, so that the early return below and a queue that runs short both leave valid
    // output.
    std::fill(out, out + wanted * channels, 0.0f);
    const auto now = monotonicNow();
    size_t copied = 0;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (!mPlaying || mMode != Mode::Running || channels != mChannels)
            return;
        int64_t firstNs = 0;
        while (copied < wanted && !mBlocks.empty()) {
            Block &block = mBlocks.front();
            const size_t frames = block.samples.size() / mChannels;
            if (block.generation != mGeneration || block.offsetFrames >= frames) {
                // Takes off only the frames not yet played: none for a block that is used up, the
                // rest for one of an older generation.
                mQueuedFrames -= frames - std::min(frames, block.offsetFrames);
                mBlocks.pop_front();
                continue;
            }
            if (copied == 0)
                firstNs = block.startNs + framesToNs(block.offsetFrames);
            const size_t take = std::min(wanted - copied, frames - block.offsetFrames);
            const float *from = block.samples.data() + block.offsetFrames * mChannels;
            float *to = out + copied * channels;
            for (size_t i = 0; i < take * channels; ++i)
                to[i] = from[i] * mVolume;
            block.offsetFrames += take;
            copied += take;
            mQueuedFrames -= take;
        }
        // If nothing was copied, the previous cycle stays and the clock rests at its end.
        if (copied > 0) {
            mHaveCycle = true;
            mCycleStartNs = firstNs;
            mCycleTime = now;
            mCycleFrames = copied;
        }
        if (mBlocks.empty() && mEndQueued && !mEnded) {
            // The sound is over: the clock runs on from its end.
            mEnded = true;
            // The held time starts at the end of this cycle, which is still ahead. For a 10 ms
            // cycle from 5000 ms it holds 5010 ms; 4 ms in, the elapsed part is -6 ms and the
            // clock reads 5004 ms, without a jump.
            if (mHaveCycle) {
                const auto cycle = std::chrono::nanoseconds(framesToNs(mCycleFrames));
                mHeldNs = mCycleStartNs + cycle.count();
                mHeldSince = mCycleTime + cycle;
            } else {
                mHeldNs = clockAt(now);
                mHeldSince = now;
            }
            mHeldRuns = true;
            mHaveCycle = false;
        }
        // The tap gets the samples with the volume applied, and only the frames copied, not the
        // silence after them.
        if (copied > 0 && mTap)
            mTap(out, uint32_t(copied), channels, mSampleRate, now);
    }
    mRoom.notify_all();
}

} // namespace platform
