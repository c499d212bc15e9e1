#pragma once

// A callback and its context, kept as one unit. The calling thread calls the
// pair with the slot's mutex held, so once set() has returned no call with
// the previous pair is still running and the previous context may be freed.
//
// A hook must not call set() on the slot that is calling it (it would wait
// for itself; asserted), nor wait for a lock that a caller of set() holds
// while it calls set().

#include <atomic>
#include <cassert>
#include <mutex>
#include <thread>

template <typename... Args> class HookSlot {
public:
    using Hook = void (*)(void *ctx, Args... args);

    // Any thread. A null fn stops delivery.
    void set(Hook fn, void *ctx) {
        assert(mCallingThread.load() != std::this_thread::get_id() &&
               "a hook must not set the hook that calls it");
        std::lock_guard<std::mutex> lock(mLock);
        mFn = fn;
        mCtx = ctx;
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
