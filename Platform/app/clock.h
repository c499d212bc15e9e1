#pragma once

// The clock behind the system's own waits (chip sequence delays, pacing).
// Programs run on the system clock; tests install a VirtualClock so that
// sequences with hundreds of milliseconds of waits run instantly.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic time since an arbitrary origin. Any thread.
    virtual std::chrono::nanoseconds now() const = 0;
    // Waits for the duration (a virtual clock only advances its time).
    // Any thread; a negative duration does not wait.
    virtual void sleepFor(std::chrono::nanoseconds duration) = 0;
    // Waits for the duration, or less once `done` holds: `lock` (of the
    // mutex that guards what `done` reads) is held on entry and on return
    // and released meanwhile; whoever makes `done` hold notifies
    // `condition`. True when `done` holds. Any thread. This clock's sleep
    // cannot be cut short, so the default sleeps its whole duration unless
    // `done` holds already; the system clock wakes as soon as it is told.
    virtual bool waitFor(std::unique_lock<std::mutex> &lock, std::condition_variable &condition,
                         std::chrono::nanoseconds duration, const std::function<bool()> &done);
};

// Real time: steady_clock and std::this_thread::sleep_for.
class SystemClock final : public Clock {
public:
    std::chrono::nanoseconds now() const override;
    void sleepFor(std::chrono::nanoseconds duration) override;
    bool waitFor(std::unique_lock<std::mutex> &lock, std::condition_variable &condition,
                 std::chrono::nanoseconds duration, const std::function<bool()> &done) override;
};

// Time that moves only when someone sleeps on it or advances it.
class VirtualClock final : public Clock {
public:
    std::chrono::nanoseconds now() const override;
    void sleepFor(std::chrono::nanoseconds duration) override;
    void advance(std::chrono::nanoseconds duration);
    // Total time slept on this clock.
    std::chrono::nanoseconds slept() const;

private:
    std::atomic<long long> mNow{0};
    std::atomic<long long> mSlept{0};
};

SystemClock &systemClock();

// The clock in use: the system clock unless one was installed.
Clock &currentClock();

// Installs a clock for the whole process; nullptr restores the system clock.
// The clock must outlive its installation.
void setCurrentClock(Clock *clock);

// Installs a clock for the lifetime of the object (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock &clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;

private:
    Clock *mPrevious;
};

} // namespace platform
