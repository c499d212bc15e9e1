#include "Platform/app/clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(Clock, VirtualClockAdvancesOnlyWhenAsked) {
    platform::VirtualClock clock;
    EXPECT_EQ(clock.now(), 0ns);
    clock.sleepFor(5ms);
    clock.sleepFor(-3ms);
    clock.advance(2ms);
    // 5 ms slept plus 2 ms advanced; the negative sleep neither moves time back nor counts as
    // slept.
    EXPECT_EQ(clock.now(), 7ms);
    EXPECT_EQ(clock.slept(), 5ms);
}

TEST(Clock, ScopedInstallationRestoresTheSystemClock) {
    EXPECT_EQ(&platform::currentClock(), &platform::systemClock());
    {
        platform::VirtualClock clock;
        platform::ScopedClock installed(clock);
        EXPECT_EQ(&platform::currentClock(), &clock);
        platform::currentClock().sleepFor(1h); // returns at once
        EXPECT_EQ(clock.now(), 1h);
    }
    EXPECT_EQ(&platform::currentClock(), &platform::systemClock());
}

TEST(Clock, SystemClockSleepsForReal) {
    const auto before = platform::systemClock().now();
    platform::systemClock().sleepFor(2ms);
    EXPECT_GE(platform::systemClock().now() - before, 2ms);
}

// A wait ends when its condition comes to hold: at once on the system
// clock (the hour is never waited out); a virtual clock passes the whole
// duration unless the condition holds already.
TEST(Clock, AWaitEndsWhenItsConditionHolds) {
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    std::thread waker([&] {
        std::this_thread::sleep_for(5ms);
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        condition.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(platform::systemClock().waitFor(lock, condition, 1h, [&] { return done; }));
    EXPECT_TRUE(lock.owns_lock());
    lock.unlock();
    waker.join();

    platform::VirtualClock clock;
    lock.lock();
    done = false;
    EXPECT_FALSE(clock.waitFor(lock, condition, 3ms, [&] { return done; }));
    done = true;
    EXPECT_TRUE(clock.waitFor(lock, condition, 3ms, [&] { return done; }));
    EXPECT_EQ(clock.now(), 3ms);
}

} // namespace
