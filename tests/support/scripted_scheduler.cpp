/*
 * Runs timers on a clock that moves only in advance(), so callbacks run on the caller's thread, in
 * order of due time. Both schedule methods store an entry through add(), and advance() steps the
 * clock from one due time to the next.
 */
#include "tests/support/scripted_scheduler.h"

#include <algorithm>
#include <stdexcept>

namespace testing_support {

platform::Scheduler::TimerID ScriptedScheduler::scheduleAfter(std::chrono::nanoseconds delay,
                                                              Callback callback) {
    const std::chrono::nanoseconds now = mClock.now();
    // A negative delay counts as zero; the callback still waits for the next advance(), and
    // advance(0) is enough.
    return add(delay.count() > 0 ? now + delay : now, std::chrono::nanoseconds(0),
               std::move(callback));
}

platform::Scheduler::TimerID ScriptedScheduler::scheduleEvery(std::chrono::nanoseconds interval,
                                                              Callback callback) {
    // With a zero interval the due time would never move on, and advance() would loop without end.
    if (interval.count() <= 0)
        throw std::invalid_argument("a repeating timer needs an interval above zero");
    return add(mClock.now() + interval, interval, std::move(callback));
}

platform::Scheduler::TimerID ScriptedScheduler::add(std::chrono::nanoseconds due,
                                                    std::chrono::nanoseconds interval,
                                                    Callback callback) {
    const TimerID id = mNextTimer++;
    mTimers.emplace(id, Timer{due, interval, std::make_shared<Callback>(std::move(callback))});
    return id;
}

void ScriptedScheduler::cancel(TimerID timer) {
    mTimers.erase(timer);
}

void ScriptedScheduler::advance(std::chrono::nanoseconds duration) {
    const std::chrono::nanoseconds end =
        mClock.now() + std::max(duration, std::chrono::nanoseconds(0));
    // Searches afresh each round, since a callback may add or cancel timers.
    for (;;) {
        // The earliest due timer; the lowest identifier among equals.
        auto next = mTimers.end();
        for (auto it = mTimers.begin(); it != mTimers.end(); ++it)
            if (it->second.due <= end &&
                (next == mTimers.end() || it->second.due < next->second.due))
                next = it;
        if (next == mTimers.end())
            break;
        mClock.advance(next->second.due - mClock.now());
        // This shared pointer keeps the callable alive when its entry is erased, below or by its
        // own cancel().
        std::shared_ptr<Callback> callback = next->second.callback;
        // Updated before the call, so a callback can cancel its own repeat. Every 4 ms, advanced
        // by 10 from 0: runs at 4 and 8, next due 12.
        if (next->second.interval.count() > 0)
            next->second.due += next->second.interval;
        else
            mTimers.erase(next);
        (*callback)();
    }
    mClock.advance(end - mClock.now());
}

} // namespace testing_support
