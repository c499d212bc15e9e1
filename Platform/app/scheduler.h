#pragma once

// Timers for the page, controller and launcher logic: a callback once after
// a delay, or again and again at an interval, until cancelled. The logic
// takes a Scheduler&, so tests drive it with a scripted scheduler over a
// virtual clock (tests/support/scripted_scheduler.h).
//
// Contract of every scheduler:
// - Called on the main thread only; callbacks run on the main thread, never
//   inside the call that scheduled them.
// - A callback may schedule and cancel timers, its own included; a cancelled
//   timer's callback is never called again (nor for the first time), and the
//   scheduler drops it (and what it captured) no later than the cancel.
// - A repeating timer's interval must be above zero.
// - Destroying the scheduler cancels every timer it holds.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QObject;

namespace platform {

class Scheduler {
public:
    using TimerID = uint64_t; // 0 names no timer
    using Callback = std::function<void()>;

    virtual ~Scheduler() = default;

    // Calls `callback` once, `delay` from now (a delay at or below zero: as
    // soon as the main thread is free).
    virtual TimerID scheduleAfter(std::chrono::nanoseconds delay, Callback callback) = 0;
    // Calls `callback` every `interval`, the first time one interval from now.
    virtual TimerID scheduleEvery(std::chrono::nanoseconds interval, Callback callback) = 0;
    // An unknown, finished or cancelled timer is ignored.
    virtual void cancel(TimerID timer) = 0;
};

// The Qt event loop's timers (precise timers, millisecond resolution).
// Needs a Qt application object on the main thread.
class QtScheduler final : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;
    QtScheduler(const QtScheduler &) = delete;
    QtScheduler &operator=(const QtScheduler &) = delete;

    TimerID scheduleAfter(std::chrono::nanoseconds delay, Callback callback) override;
    TimerID scheduleEvery(std::chrono::nanoseconds interval, Callback callback) override;
    void cancel(TimerID timer) override;

private:
    struct Timer;
    TimerID start(std::chrono::nanoseconds period, bool repeats, Callback callback);
    void fire(TimerID timer);
    void remove(TimerID timer);

    TimerID mNextTimer = 1;
    std::map<TimerID, Timer> mTimers;
    // Parent of the Qt timers: one removed while it signals is deleted
    // later, and at the latest with the scheduler.
    std::unique_ptr<QObject> mOwner;
};

} // namespace platform
