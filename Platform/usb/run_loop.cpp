/*
 * Hands completions from posting threads to the thread that runs the loop. post() queues under the
 * source's mutex, and runOnce() gets one through take() and calls it. mSources needs no lock
 * because current() gives each thread its own loop.
 */
#include "Platform/usb/run_loop.h"

#include <algorithm>

namespace platform {

void RunLoopSource::post(std::function<void()> completion) {
    std::lock_guard lock(mMutex);
    if (mValid)
        mQueue.push_back(std::move(completion));
}

void RunLoopSource::invalidate() {
    std::lock_guard lock(mMutex);
    mValid = false;
    mQueue.clear();
}

bool RunLoopSource::isValid() const {
    std::lock_guard lock(mMutex);
    return mValid;
}

std::function<void()> RunLoopSource::take() {
    std::lock_guard lock(mMutex);
    if (!mValid || mQueue.empty())
        return {};
    std::function<void()> completion = std::move(mQueue.front());
    mQueue.pop_front();
    return completion;
}

std::shared_ptr<RunLoopSource> heldOrNewSource(std::shared_ptr<RunLoopSource> &held) {
    if (!held || !held->isValid())
        held = std::make_shared<RunLoopSource>();
    return held;
}

RunLoop &RunLoop::current() {
    thread_local RunLoop loop;
    return loop;
}

void RunLoop::addSource(const std::shared_ptr<RunLoopSource> &source) {
    // Expired entries are pruned only here; runOnce() merely skips them.
    std::erase_if(mSources, [](const auto &weak) { return weak.expired(); });
    const bool attached = std::any_of(mSources.begin(), mSources.end(),
                                      [&](const auto &weak) { return weak.lock() == source; });
    if (!attached)
        mSources.push_back(source);
}

bool RunLoop::runOnce() {
    for (const auto &weak : mSources) {
        if (auto source = weak.lock()) {
            if (auto completion = source->take()) {
                // take() has released the mutex, so the completion may post to its own source or
                // invalidate it. The return follows at once because a completion that calls
                // addSource() can invalidate this loop's iterators.
                completion();
                return true;
            }
        }
    }
    return false;
}

} // namespace platform
