#include "Platform/usb/packet_signal.h"

#include <algorithm>

namespace platform {

void PacketSignal::notifyAll() {
    // Taking the mutex orders the stamp before a waiter's next look, so a
    // waiter between its look and its sleep cannot miss the wake-up.
    { std::lock_guard lock(mMutex); }
    mCondition.notify_all();
}

IOReturn PacketSignal::wait(const IsocFrame &frame, std::chrono::steady_clock::time_point due,
                            const PacketWaitLimits &limits, std::stop_token stop) {
    const auto done = [&] { return frame.status() != kUSBLowLatencyIsochTransferKey; };
    auto deadline = due + limits.overdue;
    std::unique_lock lock(mMutex);
    while (!done()) {
        if (stop.stop_requested())
            deadline = std::min(deadline, due + limits.overdueOnceStopped);
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        if (stop.stop_requested())
            mCondition.wait_until(lock, deadline, done);
        else
            mCondition.wait_until(lock, stop, deadline, done);
    }
    return frame.status();
}

} // namespace platform
