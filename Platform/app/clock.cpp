/*
 * Implements real and virtual time, and the process-wide pointer through which currentClock()
 * picks one; null stands for the system clock. VirtualClock counts nanoseconds in atomics, so a
 * sleep on it returns at once.
 */
#include "Platform/app/clock.h"

#include <thread>

namespace platform {

namespace {
std::atomic<Clock *> gCurrentClock{nullptr};
}

// `done` is called only with the lock held. The lock is released for the sleep so that other
// threads can change what `done` reads.
bool Clock::waitFor(std::unique_lock<std::mutex> &lock, std::condition_variable &,
                    std::chrono::nanoseconds duration, const std::function<bool()> &done) {
    if (done())
        return true;
    lock.unlock();
    sleepFor(duration);
    lock.lock();
    return done();
}

std::chrono::nanoseconds SystemClock::now() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

void SystemClock::sleepFor(std::chrono::nanoseconds duration) {
    if (duration.count() > 0)
        std::this_thread::sleep_for(duration);
}

bool SystemClock::waitFor(std::unique_lock<std::mutex> &lock, std::condition_variable &condition,
                          std::chrono::nanoseconds duration, const std::function<bool()> &done) {
    // The predicate form goes back to waiting after a spurious wake-up and returns what `done`
    // gives at the end.
    return condition.wait_for(lock, duration, done);
}

std::chrono::nanoseconds VirtualClock::now() const {
    return std::chrono::nanoseconds(mNow.load(std::memory_order_acquire));
}

void VirtualClock::sleepFor(std::chrono::nanoseconds duration) {
    if (duration.count() <= 0)
        return;
    // A sleep of 5 ms adds 5,000,000 to both counters, while advance() alone leaves slept()
    // unchanged.
    mSlept.fetch_add(duration.count(), std::memory_order_acq_rel);
    advance(duration);
}

void VirtualClock::advance(std::chrono::nanoseconds duration) {
    if (duration.count() > 0)
        mNow.fetch_add(duration.count(), std::memory_order_acq_rel);
}

std::chrono::nanoseconds VirtualClock::slept() const {
    return std::chrono::nanoseconds(mSlept.load(std::memory_order_acquire));
}

SystemClock &systemClock() {
    static SystemClock clock;
    return clock;
}

Clock &currentClock() {
    Clock *clock = gCurrentClock.load(std::memory_order_acquire);
    return clock ? *clock : systemClock();
}

void setCurrentClock(Clock *clock) {
    // Release pairs with the acquire in currentClock(), so a thread that sees the pointer also
    // sees the clock fully constructed.
    gCurrentClock.store(clock, std::memory_order_release);
}

ScopedClock::ScopedClock(Clock &clock)
    : mPrevious(gCurrentClock.exchange(&clock, std::memory_order_acq_rel)) {}

ScopedClock::~ScopedClock() {
    // Puts back the clock found at construction, so nested scopes must end in reverse order.
    gCurrentClock.store(mPrevious, std::memory_order_release);
}

} // namespace platform
