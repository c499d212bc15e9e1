/*
 * Checks the virtual clock, the scoped replacement of the current clock and the real system clock.
 * Code that asks for the current clock gets the system clock unless a scoped installation is
 * alive, and gets it back when that scope ends.
 */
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

} // namespace
