#pragma once

// Calls for the program's main thread, from any thread: what the platform's
// main queue is to its timers and observers.

#include <functional>

namespace platform {

// Hands `call` to the Qt main thread's event loop when a Qt application
// object exists, and returns at once; runs it on the calling thread at once
// when there is none (or the caller is the main thread and `queue` is
// false). Calls handed over run in the order they were given. Any thread.
void runOnMainThread(std::function<void()> call, bool queue = true);

} // namespace platform
