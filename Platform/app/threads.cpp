#include "Platform/app/threads.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {

// Starts to let through before the failing ones, and how many fail.
std::mutex gFailureMutex;
int gStartsBeforeFailure = 0;
int gFailingStarts = 0;

// One of the starts failThreadStart picked has come.
bool injectedFailure() {
    std::lock_guard<std::mutex> lock(gFailureMutex);
    if (gStartsBeforeFailure > 0) {
        --gStartsBeforeFailure;
        return false;
    }
    if (gFailingStarts > 0) {
        --gFailingStarts;
        return true;
    }
    return false;
}

constexpr int kNiceHighest = -20;
constexpr int kNiceLowest = 19;

int niceFor(double priority) {
    const double clamped = std::clamp(priority, 0.0, 1.0);
    return std::clamp(static_cast<int>(std::lround((0.5 - clamped) * 20.0)), kNiceHighest,
                      kNiceLowest);
}

// The highest nice value (lowest number) an unprivileged thread may set.
int niceFloor() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kNiceHighest;
    return std::clamp(20 - static_cast<int>(limit.rlim_cur), kNiceHighest, kNiceLowest + 1);
}

} // namespace

bool startDetachedThread(std::function<void()> body) {
    if (injectedFailure())
        return false;
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

bool setCurrentThreadPriority(double priority) {
    // Linux keeps a nice value per thread.
    const id_t thread = static_cast<id_t>(gettid());
    const int wanted = niceFor(priority);
    if (setpriority(PRIO_PROCESS, thread, wanted) == 0)
        return true;
    const int nearest = std::max(wanted, niceFloor());
    if (nearest != wanted && nearest <= kNiceLowest)
        setpriority(PRIO_PROCESS, thread, nearest);
    return false;
}

void failThreadStart(int nth, int count) {
    std::lock_guard<std::mutex> lock(gFailureMutex);
    gStartsBeforeFailure = std::max(0, nth - 1);
    gFailingStarts = nth > 0 ? std::max(0, count) : 0;
}

} // namespace platform
