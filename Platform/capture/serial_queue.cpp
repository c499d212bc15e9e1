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

void SerialQueue::drain() {
    std::unique_lock<std::mutex> lock(mMutex);
    mIdle.wait(lock, [this] { return mJobs.empty() && !mRunning; });
}

void SerialQueue::run() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mWake.wait(lock, [this] { return mEnding || !mJobs.empty(); });
        if (mJobs.empty())
            return; // ending, with nothing left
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
