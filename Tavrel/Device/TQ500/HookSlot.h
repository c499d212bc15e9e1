#pragma once

// A callback and its context, kept as one unit. The calling thread calls the
// pair with the slot's mutex held, so once set() has returned no call with
// the previous pair is still running and the previous context may be freed.
//
// A hook that calls set() on the slot that is calling it would wait for
// itself: that call is refused. A hook must not wait for a lock that a
// caller of set() holds while it calls set() either.

#include "Tavrel/Device/TQ500/alog.h"

#include <atomic>
#include <mutex>
#include <thread>

template <typename... Args> class HookSlot {
public:
    using Hook = void (*)(void *ctx, Args... args);

    // Any thread. A null fn stops delivery. From inside a hook of this slot
    // it changes nothing, logs one line and answers false.
    bool set(Hook fn, void *ctx) {
        if (mCallingThread.load() == std::this_thread::get_id()) {
            alogf("a hook must not set the hook that calls it; refused\n");
            return false;
        }
        std::lock_guard<std::mutex> lock(mLock);
        mFn = fn;
        mCtx = ctx;
        return true;
    }

    // Calls the hook when one is set; false when none is.
    bool call(Args... args) {
        std::lock_guard<std::mutex> lock(mLock);
        if (!mFn)
            return false;
        mCallingThread.store(std::this_thread::get_id());
        mFn(mCtx, args...);
        mCallingThread.store(std::thread::id());
        return true;
    }

private:
    std::mutex mLock;
    Hook mFn = nullptr; // mFn and mCtx: under mLock
    void *mCtx = nullptr;
    // The thread inside call(), so that set() from within a hook is caught.
    std::atomic<std::thread::id> mCallingThread{};
};
