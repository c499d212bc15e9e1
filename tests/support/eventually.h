#pragma once

// Waiting in a test for what other threads do.

#include <chrono>
#include <thread>

namespace testing_support {

// On the main thread of a Qt application: runs the events posted to it.
// Elsewhere (another thread, no application) nothing.
void runMainThreadEvents();

// Polls `done` until it holds or `limit` of real time has passed. On the
// main thread of a Qt application it runs the posted events meanwhile, so
// that notices posted for the main thread arrive.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        runMainThreadEvents();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace testing_support
