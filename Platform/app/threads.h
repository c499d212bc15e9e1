#pragma once

// Threads for the system's own workers: detached starts whose failure is
// reported instead of thrown, and the calling thread's scheduling priority
// on a scale from 0.0 (the lowest) through 0.5 (a normal thread) to 1.0
// (the highest).

#include <functional>

namespace platform {

// Runs `body` on a new detached thread. False, and `body` is not run, when
// the system cannot create a thread. Any thread.
bool startDetachedThread(std::function<void()> body);

// Sets the calling thread's priority: 0.5 is the normal priority, 1.0 the
// highest, 0.0 the lowest (on Linux the thread's nice value, 0.5 -> 0,
// 0.9 -> -8). When the process may not go that far, the thread gets the
// nearest priority it may have and the answer is false. Any thread.
bool setCurrentThreadPriority(double priority);

// Tests: `count` starts from the `nth` one from now on (1 = the next) fail
// as if the system had no thread left; nth 0 clears it.
void failThreadStart(int nth, int count = 1);

} // namespace platform
