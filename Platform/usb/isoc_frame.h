#pragma once

// One packet descriptor of an isochronous frame list: what the host layer
// reports for one packet of a low-latency isochronous read.
//
// The reader thread marks a descriptor before queueing the read; the host
// layer completes it from its own thread. complete() writes the counts and
// time first and publishes the status last (release), and status() reads it
// with acquire, so a reader that sees a final status also sees the counts.

#include "Platform/usb/io_return.h"

#include <atomic>
#include <cstdint>

namespace platform {

struct IsocFrame {
    // Status of the packet: kUSBLowLatencyIsochTransferKey while in flight.
    IOReturn status() const { return frStatus.load(std::memory_order_acquire); }

    // Reader side, before the read is queued (no completion can race it).
    void mark(IOReturn status, uint16_t actualCount) {
        frActCount = actualCount;
        frStatus.store(status, std::memory_order_release);
    }

    // Host side: the packet is done.
    void complete(IOReturn status, uint16_t actualCount, uint64_t timeStamp) {
        frActCount = actualCount;
        frTimeStamp = timeStamp;
        frStatus.store(status, std::memory_order_release);
    }

    std::atomic<IOReturn> frStatus{kIOReturnInvalid};
    uint16_t frReqCount = 0; // bytes asked for: the pipe's maximum packet size
    uint16_t frActCount = 0; // bytes received; valid once status() is final
    // When the packet's slot on the bus ended, in microseconds from an
    // origin the host's pipes share (so the two readers' packets compare);
    // for a packet that did not complete, when the host gave it up.
    uint64_t frTimeStamp = 0;
};

} // namespace platform
