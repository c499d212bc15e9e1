#pragma once

// The libusb backend's isochronous reads on a bus that the test plays: the
// transfers they send wait in a queue until the test completes them, in
// order, on its own thread, at a time of a clock that moves only when the
// test moves it. The completion goes through the backend's own libusb
// callback. A transfer that is cancelled is called back at once, from
// inside the cancel.

#include "Platform/usb/libusb_isoc_reads.h"

#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace testing_support {

class ScriptedIsocTransport {
public:
    using Clock = platform::LibusbIsocReads::Clock;
    // Fills one packet of at most `room` bytes; answers the bytes written.
    using Fill = std::function<unsigned(uint8_t *packet, unsigned room)>;

    platform::LibusbIsocReads::Transport transport() {
        return {[this](libusb_transfer *transfer) { return submit(transfer); },
                [this](libusb_transfer *transfer) { return cancel(transfer); },
                [this] { return now(); }};
    }

    // Starts at the real time of construction: waits for packets give up a
    // while after their due time on the real clock.
    Clock::time_point now() const {
        std::lock_guard lock(mMutex);
        return mNow;
    }
    void advance(Clock::duration by) {
        std::lock_guard lock(mMutex);
        mNow += by;
    }

    // Transfers sent so far, and those waiting for the bus.
    size_t submitted() const {
        std::lock_guard lock(mMutex);
        return mSubmitted;
    }
    size_t queued() const {
        std::lock_guard lock(mMutex);
        return mQueue.size();
    }
    // Waits (real time) until at least `count` transfers wait for the bus.
    bool waitForQueued(size_t count,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, limit, [&] { return mQueue.size() >= count; });
    }

    // Completes the oldest waiting transfer now: every packet whole, with
    // what `fill` writes. False when none waits.
    bool completeNext(const Fill &fill) {
        libusb_transfer *transfer = nullptr;
        {
            std::lock_guard lock(mMutex);
            if (mQueue.empty())
                return false;
            transfer = mQueue.front();
            mQueue.pop_front();
        }
        uint8_t *packet = transfer->buffer;
        for (int i = 0; i < transfer->num_iso_packets; ++i) {
            libusb_iso_packet_descriptor &descriptor = transfer->iso_packet_desc[i];
            descriptor.actual_length = fill ? fill(packet, descriptor.length) : descriptor.length;
            descriptor.status = LIBUSB_TRANSFER_COMPLETED;
            packet += descriptor.length;
        }
        transfer->status = LIBUSB_TRANSFER_COMPLETED;
        transfer->callback(transfer);
        return true;
    }

private:
    int submit(libusb_transfer *transfer) {
        {
            std::lock_guard lock(mMutex);
            mQueue.push_back(transfer);
            ++mSubmitted;
        }
        mChanged.notify_all();
        return 0;
    }
    int cancel(libusb_transfer *transfer) {
        {
            std::lock_guard lock(mMutex);
            auto found = std::find(mQueue.begin(), mQueue.end(), transfer);
            if (found == mQueue.end())
                return LIBUSB_ERROR_NOT_FOUND;
            mQueue.erase(found);
        }
        for (int i = 0; i < transfer->num_iso_packets; ++i)
            transfer->iso_packet_desc[i] = {transfer->iso_packet_desc[i].length, 0,
                                            LIBUSB_TRANSFER_CANCELLED};
        transfer->status = LIBUSB_TRANSFER_CANCELLED;
        transfer->callback(transfer);
        return 0;
    }

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<libusb_transfer *> mQueue;  // guarded by mMutex
    size_t mSubmitted = 0;                 // guarded by mMutex
    Clock::time_point mNow = Clock::now(); // guarded by mMutex
};

} // namespace testing_support
