#include "Platform/app/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

TEST(Threads, DetachedStartRunsTheBodyUnlessMadeToFail) {
    std::atomic<int> ran{0};
    const auto start = [&] { return platform::startDetachedThread([&] { ran.fetch_add(1); }); };
    platform::failThreadStart(2, 2);
    EXPECT_TRUE(start());
    EXPECT_FALSE(start());
    EXPECT_FALSE(start());
    EXPECT_TRUE(start());
    platform::failThreadStart(1);
    platform::failThreadStart(0); // cleared
    EXPECT_TRUE(start());
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (ran.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(ran.load(), 3);
}

// The thread's nice value for a priority, read back on that thread.
int niceAfter(double priority, bool *set) {
    return std::async(std::launch::async,
                      [=] {
                          *set = platform::setCurrentThreadPriority(priority);
                          return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
                      })
        .get();
}

TEST(Threads, PriorityMapsToTheThreadsNiceValue) {
    bool set = false;
    // Lowering is always allowed.
    EXPECT_EQ(niceAfter(0.2, &set), 6);
    EXPECT_TRUE(set);
    EXPECT_EQ(niceAfter(0.0, &set), 10);
    EXPECT_EQ(niceAfter(0.5, &set), 0);
    // Raising needs the right to; without it the nearest allowed is taken.
    const int raised = niceAfter(0.9, &set);
    if (set) {
        EXPECT_EQ(raised, -8);
    } else {
        EXPECT_GT(raised, -8);
    }
    // The calling thread is untouched.
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), 0);
}

} // namespace
