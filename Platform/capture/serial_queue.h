#pragma once

// A thread of its own that runs posted jobs one after the other, in the
// order posted: the capture layer's queues for sample delivery, recording
// events and error handling.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class SerialQueue {
public:
    SerialQueue();
    // Runs the jobs still queued, then ends the thread. Not from a job.
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    // Queues a job; never blocks. Any thread, a job included.
    void post(std::function<void()> job);
    // Queues a job that may wait up to kLazyDelay for the queue's next wake
    // (a post, or the timer of a queue that ran a job lately), so that a
    // steady flow of small jobs does not wake the thread once each.
    static constexpr std::chrono::milliseconds kLazyDelay{40};
    void postLazily(std::function<void()> job);
    // Waits until every job posted before the call has run. Not from a job.
    void drain();
    // The caller is the queue's thread.
    bool onQueue() const { return std::this_thread::get_id() == mThread.get_id(); }

private:
    void run();

    std::mutex mMutex; // guards the fields below
    std::condition_variable mWake;
    std::condition_variable mIdle;
    std::deque<std::function<void()>> mJobs;
    bool mRunning = false; // a job is running
    bool mEnding = false;
    // The thread waits with the lazy timer: lazy jobs need not wake it.
    bool mTimedWait = false;
    std::thread mThread;
};

} // namespace platform
