#pragma once

// Ending the process on purpose (the wizard's Finish buttons), replaceable
// so that tests can see the exit without losing the test process.
//
// Real use: standard output and error are flushed and the process ends at
// once with the status, without running destructors or exit handlers (the
// caller has torn down what matters; the windows, the sound server
// connection and the like go with the process).
// With a hook installed: the hook is called with the status and exitProcess
// returns; callers therefore return right after calling it.
//
// Main thread.

#include <functional>

namespace platform {

using ExitHook = std::function<void(int status)>;

void exitProcess(int status);

// Installs a hook for the object's lifetime.
class ScopedExitHook {
public:
    explicit ScopedExitHook(ExitHook hook);
    ~ScopedExitHook();
    ScopedExitHook(const ScopedExitHook &) = delete;
    ScopedExitHook &operator=(const ScopedExitHook &) = delete;

private:
    ExitHook mPrevious;
};

} // namespace platform
