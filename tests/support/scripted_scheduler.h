#pragma once

// A scheduler for tests of the page, controller and launcher logic: nothing
// fires until the test moves time on with advance(), which runs every
// callback that falls due in time order (timers due at the same instant in
// the order they were scheduled), moving the virtual clock to each one's
// time before calling it. Callbacks may schedule and cancel timers; a
// cancelled timer never fires. Same thread as the test.

#include "Platform/app/clock.h"
#include "Platform/app/scheduler.h"

#include <chrono>
#include <map>
#include <memory>

namespace testing_support {

class ScriptedScheduler final : public platform::Scheduler {
public:
    explicit ScriptedScheduler(platform::VirtualClock &clock) : mClock(clock) {}

    TimerID scheduleAfter(std::chrono::nanoseconds delay, Callback callback) override;
    TimerID scheduleEvery(std::chrono::nanoseconds interval, Callback callback) override;
    void cancel(TimerID timer) override;

    // Moves the clock on by `duration`, firing what falls due on the way
    // (also what those callbacks schedule inside the span).
    void advance(std::chrono::nanoseconds duration);
    // Fires what is due now without moving the clock.
    void runDue() { advance(std::chrono::nanoseconds(0)); }

    // Timers scheduled and neither finished nor cancelled.
    size_t pendingCount() const { return mTimers.size(); }
    bool isPending(TimerID timer) const { return mTimers.count(timer) != 0; }

private:
    struct Timer {
        std::chrono::nanoseconds due;
        std::chrono::nanoseconds interval; // 0 for a one-shot timer
        std::shared_ptr<Callback> callback;
    };
    TimerID add(std::chrono::nanoseconds due, std::chrono::nanoseconds interval, Callback callback);

    platform::VirtualClock &mClock;
    TimerID mNextTimer = 1; // also the order of scheduling
    std::map<TimerID, Timer> mTimers;
};

} // namespace testing_support
