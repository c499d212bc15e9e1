#include "Platform/capture/serial_queue.h"

namespace platform {

SerialQueue::SerialQueue() : mThread([this] { run(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEnding = true;
    }
    mWake.notify_all();
    mThread.join();
}

void SerialQueue::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mJobs.push_back(std::move(job));
    }
    mWake.notify_one();
}

void SerialQueue::postLazily(std::function<void()> job) {
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mJobs.push_back(std::move(job));
        wake = !mTimedWait;
    }
    if (wake)
        mWake.notify_one();
}

void SerialQueue::drain() {
    mWake.notify_one(); // lazy jobs need not wait for their delay
    std::unique_lock<std::mutex> lock(mMutex);
    mIdle.wait(lock, [this] { return mJobs.empty() && !mRunning; });
}

void SerialQueue::run() {
    std::unique_lock<std::mutex> lock(mMutex);
    // When the last job began; none yet: as if long ago.
    auto lastJob = std::chrono::steady_clock::now() - 2 * kLazyDelay;
    for (;;) {
        // A queue that ran a job lately looks again after the lazy delay
        // without being woken; an idle one waits for a wake.
        const auto now = std::chrono::steady_clock::now();
        if (mJobs.empty() && !mEnding && now - lastJob < kLazyDelay) {
            mTimedWait = true;
            mWake.wait_until(lock, now + kLazyDelay, [this] { return mEnding || !mJobs.empty(); });
            mTimedWait = false;
            if (mJobs.empty() && !mEnding)
                continue;
        }
        mWake.wait(lock, [this] { return mEnding || !mJobs.empty(); });
        if (mJobs.empty())
            return; // ending, with nothing left
        lastJob = std::chrono::steady_clock::now();
        std::function<void()> job = std::move(mJobs.front());
        mJobs.pop_front();
        mRunning = true;
        lock.unlock();
        job();
        job = nullptr; // what the job held goes before the queue counts as idle
        lock.lock();
        mRunning = false;
        if (mJobs.empty())
            mIdle.notify_all();
    }
}

} // namespace platform
