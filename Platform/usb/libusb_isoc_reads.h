#pragma once

// The isochronous reads of the libusb backend, and the schedule that tells
// when a pipe's stream broke off.
//
// A frame list goes out as libusb transfers of 32 packets each. libusb
// calls each transfer back on its event thread, which stamps the list's
// packet descriptors (each with the end of its slot as the schedule below
// places it), wakes the waiting reader and, after the last
// transfer of a read, posts the read's completion to its event source.
//
// libusb starts a transfer as soon as it can, after what is already queued
// on the endpoint, so the schedule of a pipe is its packets back to back:
// a read queued while the pipe still has one in flight follows on from it;
// one queued on an idle pipe starts a new stream, whose first completion
// fixes where the stream lies. Completions keep the schedule in step with
// the bus: one earlier than its place moves the schedule earlier at once,
// one a little later moves it on slowly (the bus clock may run slow), and
// one later than its place by more than kLateCompletion shows that the bus
// ran on without the pipe: the packets of that transfer complete with
// kIOReturnIsoTooOld (the data before them was lost), and the schedule
// carries on from there. A read that was to follow on from the one before
// it (its start frame is where that one ends: eight packets a frame at
// high speed, one at full speed) but is queued when the pipe has nothing
// left in flight is refused with kIOReturnIsoTooOld: the frame it was to
// start at has passed, and the next read starts a new stream.
//
// Threads: queue and cancel on reading threads; the completion path on
// libusb's event thread (or the thread a test completes transfers on).

#include "Platform/usb/host.h"
#include "Platform/usb/packet_signal.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>

struct libusb_transfer;
struct libusb_device_handle;

namespace platform {

class RunLoopSource;

namespace libusb_isoc {
struct Read;
}

class LibusbIsocReads {
public:
    using Clock = std::chrono::steady_clock;

    // A completion later than its place in the schedule by more than this
    // had a gap before it. Completions reach libusb's event thread a
    // millisecond or so after their packets; a loaded machine adds some.
    static constexpr std::chrono::milliseconds kLateCompletion{16};
    // How fast completions may move a schedule on without counting as
    // late, as a share of the time passed: twice what the bus clock may
    // be off by.
    static constexpr double kDriftAllowance = 0.001;
    // Packets per libusb transfer: descriptors are stamped as a transfer
    // ends, so this sets how often the reader sees progress.
    static constexpr uint32_t kPacketsPerTransfer = 32;

    // How transfers reach the bus: libusb itself unless a test drives them.
    // submit and cancel answer as libusb_submit_transfer and
    // libusb_cancel_transfer; a cancelled transfer is called back later,
    // or at once from inside cancel.
    struct Transport {
        std::function<int(libusb_transfer *)> submit;
        std::function<int(libusb_transfer *)> cancel;
        std::function<Clock::time_point()> now;
    };
    static Transport libusbTransport();

    explicit LibusbIsocReads(Transport transport = libusbTransport());
    // Every read must have completed or been cancelled.
    ~LibusbIsocReads();
    LibusbIsocReads(const LibusbIsocReads &) = delete;
    LibusbIsocReads &operator=(const LibusbIsocReads &) = delete;

    // One read, as UsbInterface::readIsochPipeAsync takes it, with the
    // objects it belongs to (compared, never dereferenced).
    struct Request {
        Request(uint8_t *data, uint64_t frameStart, uint32_t count, IsocFrame *frames,
                UsbCompletion completion, void *refcon)
            : data(data), frameStart(frameStart), count(count), frames(frames),
              completion(completion), refcon(refcon) {}

        const void *device = nullptr;
        const void *interface = nullptr;
        libusb_device_handle *handle = nullptr;
        unsigned char endpoint = 0; // address, IN
        bool highSpeed = true;      // eight packets a frame, else one
        uint8_t *data = nullptr;
        uint64_t frameStart = 0;
        uint32_t count = 0;
        IsocFrame *frames = nullptr;
        UsbCompletion completion = nullptr;
        void *refcon = nullptr;
        std::shared_ptr<RunLoopSource> source;
    };
    // Sends the read's transfers. kIOReturnIsoTooOld as above (nothing is
    // sent); kIOReturnNoMemory or libusb's refusal when nothing went out. A
    // transfer that cannot go out after others did stamps its packets with
    // the failure. Reading thread.
    IOReturn queue(const Request &request);

    // Cancels the reads of a device, of an interface, or of an interface's
    // one descriptor list (a null argument matches any), and returns once
    // libusb has called back every transfer of them. Not on the event
    // thread.
    void cancel(const void *device, const void *interface, const IsocFrame *frames = nullptr);
    // Cancels the reads as above and forgets the schedules of the pipes:
    // the interface or the device has closed.
    void close(const void *device, const void *interface);

    // UsbHost::waitForPacket for descriptors of these reads: due when the
    // packet's slot in the schedule ends.
    IOReturn waitForPacket(const IsocFrame &frame, const PacketWaitLimits &limits,
                           std::stop_token stop);

    // The time stamps of the descriptors: microseconds since construction.
    uint64_t microseconds() const;

private:
    friend void completeIsocTransfer(libusb_transfer *transfer);
    // One endpoint of one interface: where its queue ends.
    struct Pipe {
        const void *device = nullptr;
        uint64_t endFrame = 0; // the frame its last read queued ends at
        Clock::time_point end; // when that read's last packet ends, as scheduled
        Clock::time_point lastCompletion;
        unsigned inFlight = 0; // reads not yet called back whole
    };
    using PipeKey = std::pair<const void *, unsigned char>; // interface, endpoint

    void completed(libusb_transfer *transfer);
    void keepSchedule(libusb_isoc::Read &read, uint32_t endPacket, Clock::time_point at,
                      bool *late);
    void shift(const PipeKey &key, Clock::duration by);
    template <typename Match> void cancelMatching(Match match);

    const Transport mTransport;
    const Clock::time_point mOrigin;
    PacketSignal mPackets;

    std::mutex mMutex;
    std::condition_variable mReadDone;                    // a read's last transfer was called back
    std::list<std::unique_ptr<libusb_isoc::Read>> mReads; // guarded by mMutex
    std::map<PipeKey, Pipe> mPipes;                       // guarded by mMutex
};

} // namespace platform
