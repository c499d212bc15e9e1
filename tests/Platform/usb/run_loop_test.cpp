/*
 * Checks that callbacks posted to a run loop source wait in order until the loop they were added
 * to runs, on the thread that runs it. An invalidated or released source must deliver nothing.
 */
#include "Platform/usb/run_loop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using platform::RunLoop;
using platform::RunLoopSource;

TEST(RunLoopTest, CompletionsRunOnTheThreadThatRunsTheLoopInOrder) {
    auto source = std::make_shared<RunLoopSource>();
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::thread reader([&] {
        RunLoop::current().addSource(source);
        std::thread host([&] {
            for (int i = 0; i < 3; ++i)
                source->post([&, i] {
                    order.push_back(i);
                    threads.push_back(std::this_thread::get_id());
                });
        });
        // Joining first means that all three posts are queued before the loop runs, so the
        // emptiness check cannot race with them.
        host.join();
        EXPECT_TRUE(order.empty()); // nothing runs before the loop does
        // Runs until a pass reports no work.
        while (RunLoop::current().runOnce()) {
        }
        EXPECT_FALSE(RunLoop::current().runOnce());
        for (auto id : threads)
            EXPECT_EQ(id, std::this_thread::get_id());
    });
    reader.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(RunLoopTest, InvalidatedOrDroppedSourceDeliversNothing) {
    int delivered = 0;
    auto invalid = std::make_shared<RunLoopSource>();
    auto dropped = std::make_shared<RunLoopSource>();
    RunLoop::current().addSource(invalid);
    RunLoop::current().addSource(dropped);
    invalid->post([&] { ++delivered; });
    invalid->invalidate();
    invalid->post([&] { ++delivered; });
    dropped->post([&] { ++delivered; });
    // This drops the test's only reference with a callback still queued, so the loop must not
    // deliver on its behalf.
    dropped.reset();
    EXPECT_FALSE(RunLoop::current().runOnce());
    EXPECT_EQ(delivered, 0);
    EXPECT_FALSE(invalid->isValid());
}

} // namespace
