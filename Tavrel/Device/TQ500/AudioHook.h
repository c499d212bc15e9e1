#pragma once

// The device audio callback and the slot that holds one registered hook.

#include <atomic>
#include <mutex>
#include <thread>

// Called on the device's audio thread with `frames` x `channels` interleaved
// signed 16-bit samples in host order (400 frames of 2 channels at 48,000 Hz
// from the TQ500). `device` is the object the hook was registered with. The
// samples belong to the caller and are valid only during the call: copy what
// is needed before returning. A slow hook delays the next isochronous read.
using AudioHook = void (*)(void *ctx, void *device, const short *samples, unsigned long frames,
                           unsigned long channels);

// A hook and its context, kept as one unit. The audio thread calls the pair
// with the slot's mutex held, so once set() has returned no call with the
// previous pair is still running and the previous context may be freed.
//
// A hook must not call set() on the slot that is calling it (it would wait
// for itself; asserted), nor wait for a lock that a caller of set() holds
// while it calls set().
class AudioHookSlot {
public:
    // Any thread. A null fn stops delivery.
    void set(AudioHook fn, void *ctx);

    // The audio thread: calls the hook when one is set; false when none is.
    bool call(void *device, const short *samples, unsigned long frames, unsigned long channels);

private:
    std::mutex mLock;
    AudioHook mFn = nullptr; // mFn and mCtx: under mLock
    void *mCtx = nullptr;
    // The thread inside call(), so that set() from within a hook is caught.
    std::atomic<std::thread::id> mCallingThread{};
};
