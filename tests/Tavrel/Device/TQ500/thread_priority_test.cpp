#include "Tavrel/Device/TQ500/thread_priority.h"

#include "Platform/app/threads.h"
#include "tests/support/program_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

// Raising is best effort: where the process may not, the first failure is
// logged and no other (it may have been logged before this test).
TEST(ThreadPriority, AFailureToRaiseIsLoggedOnce) {
    testing_support::ProgramLogCapture log;
    bool allowed = false;
    std::thread([&] {
        allowed = platform::setCurrentThreadPriority(0.9);
        platform::setCurrentThreadPriority(0.5);
    }).join();
    for (int i = 0; i < 3; ++i) {
        std::thread([] {
            thread_raise_priority();
            thread_normal_priority();
        }).join();
    }
    const std::vector<std::string> lines = log.messages();
    const auto logged = std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
        return line.find("thread priority 0.9") != std::string::npos;
    });
    EXPECT_LE(logged, allowed ? 0 : 1);
}

} // namespace
