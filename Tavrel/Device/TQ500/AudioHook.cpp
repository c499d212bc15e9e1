/*
 * Keeps a hook and its context together under one mutex, so a call never pairs one hook with
 * another's context.
 */
#include "Tavrel/Device/TQ500/AudioHook.h"

#include <cassert>

void AudioHookSlot::set(AudioHook fn, void *ctx) {
    assert(mCallingThread.load() != std::this_thread::get_id() &&
           "an audio hook must not set the hook that calls it");
    std::lock_guard<std::mutex> lock(mLock);
    mFn = fn;
    mCtx = ctx;
}

bool AudioHookSlot::call(void *device, const short *samples, unsigned long frames,
                         unsigned long channels) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mFn)
        return false;
    // Lets set() assert when the hook itself calls it, before it blocks on the held mLock.
    mCallingThread.store(std::this_thread::get_id());
    mFn(mCtx, device, samples, frames, channels);
    mCallingThread.store(std::thread::id());
    return true;
}
