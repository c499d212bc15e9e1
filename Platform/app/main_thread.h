#pragma once

// Calls for the program's main thread, from any thread: what the platform's
// main queue is to its timers and observers.

#include <functional>

namespace platform {

// Hands `call` to the Qt main thread's event loop when a Qt application
// object exists, and returns at once (from the main thread too: the call
// runs later); runs it on the calling thread at once when there is none.
// Calls handed over run in the order they were given. Any thread.
void runOnMainThread(std::function<void()> call);

} // namespace platform
