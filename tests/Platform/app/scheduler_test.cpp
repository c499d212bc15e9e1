/*
 * Tests two schedulers with the same interface. The scripted one fires callbacks inside advance(),
 * moving a virtual clock to each due time, so that order and times can be compared exactly. The Qt
 * one depends on a running event loop, so its tests spin one until a condition holds and then a
 * little longer to catch surplus calls. In both, callbacks may cancel timers, including their own.
 */
#include "Platform/app/scheduler.h"

#include "tests/support/qt_application.h"
#include "tests/support/scripted_scheduler.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::QtScheduler;
using platform::Scheduler;
using platform::VirtualClock;
using testing_support::ScriptedScheduler;

TEST(ScriptedScheduler, FiresDueCallbacksInTimeOrderAtTheirTimes) {
    VirtualClock clock;
    ScriptedScheduler scheduler(clock);
    std::vector<std::string> fired;
    // Makes a callback that records its label with the virtual time in milliseconds at which it
    // fires, such as "meter@150".
    auto note = [&](std::string what) {
        return [&, what] { fired.push_back(what + "@" + std::to_string(clock.now() / 1ms)); };
    };
    // At 300 ms "late" comes before the meter's second tick: it was
    // scheduled first.
    scheduler.scheduleAfter(300ms, note("late"));
    scheduler.scheduleEvery(150ms, note("meter"));
    scheduler.scheduleAfter(150ms, note("same instant, scheduled later"));
    // A negative delay counts as due at once: it fires with the clock still at 0.
    scheduler.scheduleAfter(-5ms, note("overdue"));

    scheduler.advance(100ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"overdue@0"}));
    // Goes from 100 to 350 ms. The meter and its neighbour fire at 150, "late" and the second tick
    // at 300, and the clock then moves on to the end of the span.
    scheduler.advance(250ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"overdue@0", "meter@150",
                                               "same instant, scheduled later@150", "late@300",
                                               "meter@300"}));
    EXPECT_EQ(clock.now(), 350ms);
    EXPECT_EQ(scheduler.pendingCount(), 1u); // the meter
}

TEST(ScriptedScheduler, CallbacksMayScheduleAndCancel) {
    VirtualClock clock;
    ScriptedScheduler scheduler(clock);
    std::vector<std::string> fired;
    // Callbacks capture these by reference, since the identifiers are assigned only after the
    // callbacks are made.
    Scheduler::TimerID status = 0, doomed = 0;
    int ticks = 0;
    // A status timer that stops itself at its third tick and, at its
    // first, cancels a timer due later and starts a new one inside the span.
    status = scheduler.scheduleEvery(1s, [&] {
        ++ticks;
        fired.push_back("tick" + std::to_string(ticks));
        // Tick 1 comes at 1000 ms, before the doomed timer's 1200. The new timers fall due at 1000
        // and 1500, both ahead of tick 2 at 2000.
        if (ticks == 1) {
            scheduler.cancel(doomed);
            scheduler.scheduleAfter(500ms, [&] { fired.push_back("started by tick1"); });
            scheduler.scheduleAfter(0ms, [&] { fired.push_back("right after tick1"); });
        }
        if (ticks == 3)
            scheduler.cancel(status);
    });
    doomed = scheduler.scheduleAfter(1200ms, [&] { fired.push_back("cancelled"); });
    scheduler.advance(10s);
    EXPECT_EQ(fired, (std::vector<std::string>{"tick1", "right after tick1", "started by tick1",
                                               "tick2", "tick3"}));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    scheduler.cancel(status); // finished: ignored
}

// Runs the event loop until `done` or a generous limit (a hung timer fails
// the test instead of blocking it).
void runUntil(const std::function<bool()> &done) {
    // Reaching the limit is not reported; callers notice it from their own expectations.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    poll.start(1);
    loop.exec();
}

using QtSchedulerTest = testing_support::WithCoreApplication;

TEST_F(QtSchedulerTest, RunsOneShotAndRepeatingTimersOnTheEventLoop) {
    QtScheduler scheduler;

    int once = 0, repeated = 0, cancelled = 0, immediate = 0;
    scheduler.scheduleAfter(20ms, [&] { ++once; });
    const Scheduler::TimerID never = scheduler.scheduleAfter(5ms, [&] { ++cancelled; });
    scheduler.cancel(never);
    Scheduler::TimerID meter = 0;
    // The identifier is filled in after this call, which works because the callback first runs
    // from the event loop.
    meter = scheduler.scheduleEvery(5ms, [&] {
        if (++repeated == 3)
            scheduler.cancel(meter); // from inside its own callback
    });
    scheduler.scheduleAfter(0ms, [&] { ++immediate; });
    EXPECT_EQ(immediate, 0) << "never inside the call that scheduled it";

    // At least three, not exactly three: a surplus tick should end the wait and fail the exact
    // check below, not run into the time limit.
    runUntil([&] { return once == 1 && repeated >= 3 && immediate == 1; });
    // A little longer: nothing more may come.
    QEventLoop settle;
    QTimer::singleShot(50ms, &settle, &QEventLoop::quit);
    settle.exec();
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeated, 3);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(immediate, 1);
}

TEST_F(QtSchedulerTest, DestroyingItCancelsEverything) {
    int fired = 0;
    {
        QtScheduler scheduler;
        scheduler.scheduleAfter(1ms, [&] { ++fired; });
        scheduler.scheduleEvery(1ms, [&] { ++fired; });
    }
    // Timers fire only while a loop runs, so one is needed to show that none survived the
    // scheduler.
    QEventLoop settle;
    QTimer::singleShot(30ms, &settle, &QEventLoop::quit);
    settle.exec();
    EXPECT_EQ(fired, 0);
}

} // namespace
