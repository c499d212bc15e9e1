/*
 * Sets the calling thread's priority through the platform layer, logging only the first refused
 * raise in the process, whichever thread meets it.
 */
#include "Tavrel/Device/TQ500/thread_priority.h"

#include "Platform/app/threads.h"
#include "Tavrel/Device/TQ500/alog.h"

#include <atomic>

namespace {

constexpr double kRaisedPriority = 0.9;
constexpr double kNormalPriority = 0.5;

std::atomic<bool> gRaiseFailureLogged{false};

} // namespace

void thread_raise_priority() {
    // The flag is touched only after a refusal, so successful raises do not use up the one
    // message.
    if (!platform::setCurrentThreadPriority(kRaisedPriority) &&
        !gRaiseFailureLogged.exchange(true, std::memory_order_relaxed))
        alogf("thread priority %.1f not allowed, the reader runs at the nearest one\n",
              kRaisedPriority);
}

void thread_normal_priority() {
    platform::setCurrentThreadPriority(kNormalPriority);
}
