#pragma once

// A first-in, first-out queue of calls handed over between threads, under a
// std::mutex (a hand-over the thread checkers can see). Calls are added on
// any thread and run, outside the lock, by whichever thread drains it; a
// call may add further calls while it runs.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

class CallQueue {
public:
    void add(std::function<void()> call) {
        std::lock_guard<std::mutex> lock(mLock);
        mCalls.push_back(std::move(call));
    }

    // Runs the oldest call; false when there was none.
    bool runOldest() {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> lock(mLock);
            if (mCalls.empty())
                return false;
            call = std::move(mCalls.front());
            mCalls.pop_front();
        }
        call();
        return true;
    }

    size_t size() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mCalls.size();
    }

private:
    mutable std::mutex mLock;
    std::deque<std::function<void()>> mCalls;
};

} // namespace platform
