#pragma once

// Waiting, in real time, for packet descriptors that a host thread
// completes: the host stamps descriptors and then calls notifyAll().

#include "Platform/usb/host.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class PacketSignal {
public:
    // Wakes every waiter to look at its descriptor again. Host thread,
    // after stamping.
    void notifyAll();

    // Blocks until the descriptor's status is no longer
    // kUSBLowLatencyIsochTransferKey or the limits, counted from `due`,
    // expire; returns the status then. Reading thread.
    IOReturn wait(const IsocFrame &frame, std::chrono::steady_clock::time_point due,
                  const PacketWaitLimits &limits, std::stop_token stop);

private:
    std::mutex mMutex;
    std::condition_variable_any mCondition;
};

} // namespace platform
