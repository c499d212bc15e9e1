/*
 * Splits an isochronous read into libusb transfers, submits them and turns their callbacks into
 * packet results and one completion per read. Each pipe carries an estimated bus schedule: queue
 * places a read at the end of the one before, completed corrects the estimate and stamps packets
 * from it, and waitForPacket derives a packet's due time from it. Reads and pipes are shared
 * between callers and the event thread under mMutex. Cancelling waits for outstanding callbacks
 * before freeing a read.
 */
#include "Platform/usb/libusb_isoc_reads.h"

#include "Platform/usb/libusb_status.h"
#include "Platform/usb/run_loop.h"

#include <libusb.h>

#include <algorithm>
#include <vector>

namespace platform {

namespace libusb_isoc {

// One libusb transfer of a read: a run of the read's packets.
struct Part {
    libusb_transfer *transfer = nullptr;
    Read *read = nullptr;
    uint32_t firstPacket = 0;
    // Set after a successful submit and cleared by the callback, so cancelling picks just the
    // transfers libusb still holds.
    bool inFlight = false;
};

// A queued isochronous read; lives in LibusbIsocReads::mReads.
struct Read {
    LibusbIsocReads *owner = nullptr;
    // The device and interface pointers serve as identities to compare and are not dereferenced
    // here.
    const void *device = nullptr;
    const void *interface = nullptr;
    unsigned char endpoint = 0;
    // The caller's array, not a copy. It is written from the event thread and must outlive the
    // read.
    IsocFrame *frames = nullptr;
    uint32_t count = 0;
    std::vector<Part> parts; // sized once, before the first submission
    unsigned inFlight = 0;   // parts not yet called back
    bool cancelling = false; // the canceller frees the read, not the callback
    // Holds the first failure; later ones do not replace it.
    IOReturn result = kIOReturnSuccess;
    // May be null, in which case no completion is posted.
    std::shared_ptr<RunLoopSource> source;
    UsbCompletion completion = nullptr;
    void *refcon = nullptr;
    // When packet 0 begins on the bus, as scheduled; one packet a
    // (micro)frame. A read that starts a stream is placed by its first
    // completion.
    LibusbIsocReads::Clock::time_point start;
    LibusbIsocReads::Clock::duration packetPeriod{};
    bool placed = false;

    std::pair<const void *, unsigned char> pipe() const { return {interface, endpoint}; }
    // Also serves a half-allocated read, since libusb ignores a null transfer. Clearing the parts
    // invalidates the Part pointers held as user data, so no callback may still be due.
    void freeTransfers() {
        for (Part &part : parts)
            libusb_free_transfer(part.transfer);
        parts.clear();
    }
};

} // namespace libusb_isoc

using libusb_isoc::Part;
using libusb_isoc::Read;

void completeIsocTransfer(libusb_transfer *transfer) {
    static_cast<Part *>(transfer->user_data)->read->owner->completed(transfer);
}

namespace {

void LIBUSB_CALL onIsocTransfer(libusb_transfer *transfer) {
    completeIsocTransfer(transfer);
}

} // namespace

LibusbIsocReads::Transport LibusbIsocReads::libusbTransport() {
    return {libusb_submit_transfer, libusb_cancel_transfer, [] { return Clock::now(); }};
}

LibusbIsocReads::LibusbIsocReads(Transport transport)
    : mTransport(std::move(transport)), mOrigin(mTransport.now()) {}

// Frees without cancelling, so nothing may be in flight by now: libusb forbids freeing an active
// transfer.
LibusbIsocReads::~LibusbIsocReads() {
    for (auto &read : mReads)
        read->freeTransfers();
}

uint64_t LibusbIsocReads::microseconds() const {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(mTransport.now() - mOrigin).count());
}

IOReturn LibusbIsocReads::queue(const Request &request) {
    if (request.count == 0 || !request.frames)
        return kIOReturnBadArgument;
    auto read = std::make_unique<Read>();
    read->owner = this;
    read->device = request.device;
    read->interface = request.interface;
    read->endpoint = request.endpoint;
    read->frames = request.frames;
    read->count = request.count;
    read->source = request.source;
    read->completion = request.completion;
    read->refcon = request.refcon;
    read->packetPeriod = request.highSpeed ? Clock::duration(std::chrono::microseconds(125))
                                           : Clock::duration(std::chrono::milliseconds(1));

    // Rounds up: with 32 packets a transfer, 100 frames make 4 parts, the last carrying packets 96
    // to 99. The vector must not grow afterwards, because each transfer keeps a pointer to its
    // Part.
    read->parts.resize((request.count + kPacketsPerTransfer - 1) / kPacketsPerTransfer);
    size_t offset = 0;
    for (size_t p = 0; p < read->parts.size(); ++p) {
        Part &part = read->parts[p];
        part.read = read.get();
        part.firstPacket = static_cast<uint32_t>(p * kPacketsPerTransfer);
        const int packets =
            static_cast<int>(std::min(kPacketsPerTransfer, request.count - part.firstPacket));
        part.transfer = libusb_alloc_transfer(packets);
        if (!part.transfer) {
            read->freeTransfers();
            return kIOReturnNoMemory;
        }
        size_t length = 0;
        for (int i = 0; i < packets; ++i)
            length += request.frames[part.firstPacket + i].frReqCount;
        // Packets lie back to back in the caller's buffer, each part starting where the previous
        // one's requested bytes end. The final 0 means no timeout.
        libusb_fill_iso_transfer(part.transfer, request.handle, request.endpoint,
                                 request.data + offset, static_cast<int>(length), packets,
                                 onIsocTransfer, &part, 0);
        for (int i = 0; i < packets; ++i)
            part.transfer->iso_packet_desc[i].length =
                request.frames[part.firstPacket + i].frReqCount;
        offset += length;
    }

    // Held across submission: a transfer may complete at once, and its callback must wait until
    // the read is in mReads and the pipe counts it.
    std::lock_guard lock(mMutex);
    const PipeKey key = read->pipe();
    const auto known = mPipes.find(key);
    // Reads still in flight leave the bus no gap, so this one begins where the pipe's schedule
    // ends, whatever frame was asked for.
    const bool followsOn = known != mPipes.end() && known->second.inFlight > 0;
    if (known != mPipes.end() && !followsOn && request.frameStart == known->second.endFrame) {
        // It was to follow on, but the pipe ran dry first. The stream has
        // ended: whatever is queued next starts a new one.
        mPipes.erase(known);
        read->freeTransfers();
        return kIOReturnIsoTooOld;
    }
    const Clock::time_point now = mTransport.now();
    // For a new stream this is provisional; the first whole completion moves it to where the
    // packets really lay.
    read->start = followsOn ? known->second.end : now;
    read->placed = followsOn;

    IOReturn failure = kIOReturnSuccess;
    for (Part &part : read->parts) {
        if (failure == kIOReturnSuccess) {
            const int error = mTransport.submit(part.transfer);
            if (error == 0) {
                part.inFlight = true;
                ++read->inFlight;
                continue;
            }
            failure = ioReturnFromLibusbError(error);
            // The pipe's record is still untouched here, so the caller gets the error directly and
            // no completion follows.
            if (read->inFlight == 0) { // nothing went out: the read was not queued
                read->freeTransfers();
                return failure;
            }
            // Earlier parts are already out, so the read stays queued and reports this failure
            // through its completion once they return. The remaining parts are not submitted,
            // which would leave a hole in the stream.
            read->result = failure;
        }
        // A part that could not go out stamps every packet it carried.
        for (int i = 0; i < part.transfer->num_iso_packets; ++i)
            request.frames[part.firstPacket + i].complete(failure, 0, microseconds());
    }
    Pipe &pipe = mPipes[key];
    if (!followsOn)
        pipe.lastCompletion = now;
    pipe.device = request.device;
    // A frame is 1 ms, or 8 packets at high speed: 64 packets from frame 1000 end at frame 1008. A
    // later read starting there is taken as meant to follow on.
    pipe.endFrame = request.frameStart + (request.highSpeed ? request.count / 8 : request.count);
    pipe.end = read->start + read->packetPeriod * request.count;
    ++pipe.inFlight;
    mReads.push_back(std::move(read));
    return kIOReturnSuccess;
}

// Runs in libusb's callback. The schedule is corrected before packets are stamped, so the stamps
// use the corrected start.
void LibusbIsocReads::completed(libusb_transfer *transfer) {
    auto *part = static_cast<Part *>(transfer->user_data);
    Read *read = part->read;
    const Clock::time_point at = mTransport.now();
    const auto stamp = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(at - mOrigin).count());
    {
        std::lock_guard lock(mMutex);
        const bool whole = transfer->status == LIBUSB_TRANSFER_COMPLETED;
        bool late = false;
        if (whole && !read->cancelling)
            keepSchedule(*read, part->firstPacket + transfer->num_iso_packets, at, &late);
        const IOReturn failure = ioReturnFromTransferStatus(transfer->status);
        for (int i = 0; i < transfer->num_iso_packets; ++i) {
            const libusb_iso_packet_descriptor &packet = transfer->iso_packet_desc[i];
            const uint32_t index = part->firstPacket + uint32_t(i);
            IsocFrame &frame = read->frames[index];
            if (late) {
                // The data is given up with a length of 0, but the read's own result is left
                // alone: lateness shows in the packets.
                frame.complete(kIOReturnIsoTooOld, 0, stamp);
            } else if (whole) {
                // Stamped with where the schedule puts the end of its slot,
                // so that packets of the two pipes compare in bus time.
                const auto end = std::chrono::duration_cast<std::chrono::microseconds>(
                    read->start + read->packetPeriod * (index + 1) - mOrigin);
                const IOReturn status =
                    ioReturnFromIsocPacket(packet.status, packet.actual_length, packet.length);
                frame.complete(status, static_cast<uint16_t>(packet.actual_length),
                               static_cast<uint64_t>(std::max<int64_t>(0, end.count())));
            } else {
                frame.complete(failure, 0, stamp);
            }
        }
        if (!whole && read->result == kIOReturnSuccess)
            read->result = failure;
        part->inFlight = false;
        if (--read->inFlight == 0) {
            if (read->source) {
                // Captures copies because the read may be freed below before the run loop gets to
                // the completion.
                read->source->post([completion = read->completion, refcon = read->refcon,
                                    result = read->result,
                                    frames = read->frames] { completion(refcon, result, frames); });
            }
            if (auto pipe = mPipes.find(read->pipe());
                pipe != mPipes.end() && pipe->second.inFlight)
                --pipe->second.inFlight;
            // Removing the read destroys its parts too, so read, part and transfer must not be
            // touched afterwards. libusb allows freeing a transfer inside its own callback.
            if (!read->cancelling) {
                read->freeTransfers();
                mReads.remove_if([&](const auto &owned) { return owned.get() == read; });
            }
            mReadDone.notify_all();
        }
    }
    mPackets.notifyAll();
}

// Call with mMutex held. Compares a completion with the scheduled end of its last packet: for a
// high-speed read starting at 0, packet 32 ends at 4 ms, so a callback at 4.3 ms is 0.3 ms late.
// On a read not yet placed, that moves the start to 0.3 ms.
void LibusbIsocReads::keepSchedule(Read &read, uint32_t endPacket, Clock::time_point at,
                                   bool *late) {
    const auto pipe = mPipes.find(read.pipe());
    if (pipe == mPipes.end())
        return;
    const Clock::duration lateness = at - (read.start + read.packetPeriod * endPacket);
    if (!read.placed) {
        // The bus started the stream when it could: this is where it lies.
        read.placed = true;
        shift(pipe->first, lateness);
    } else if (lateness < Clock::duration::zero()) {
        // Packets cannot complete before they end on the bus, so an early callback proves the
        // estimate too late; it is pulled forward in full.
        shift(pipe->first, lateness);
    } else if (lateness > kLateCompletion) {
        *late = true;
        shift(pipe->first, lateness);
    } else {
        // Small lateness may be callback delay or clock drift. Following it by no more than a
        // share of the time since the last completion tracks drift without letting one slow
        // callback move the schedule far.
        const auto allowance = std::chrono::duration_cast<Clock::duration>(
            (at - pipe->second.lastCompletion) * kDriftAllowance);
        shift(pipe->first, std::min(lateness, allowance));
    }
    pipe->second.lastCompletion = at;
}

// Moves all queued reads of the pipe and its end together, so they stay adjoining and the next
// read lands behind them. Needs mMutex.
void LibusbIsocReads::shift(const PipeKey &key, Clock::duration by) {
    if (by == Clock::duration::zero())
        return;
    for (const auto &read : mReads)
        if (read->pipe() == key)
            read->start += by;
    mPipes[key].end += by;
}

// Blocks until the callbacks of the matching reads have run, so it must not be called on the event
// thread, which delivers them. Completions are still posted for reads with a source.
template <typename Match> void LibusbIsocReads::cancelMatching(Match match) {
    std::unique_lock lock(mMutex);
    std::vector<Read *> cancelled;
    std::vector<libusb_transfer *> inFlight;
    for (const auto &read : mReads) {
        if (!match(*read))
            continue;
        read->cancelling = true;
        cancelled.push_back(read.get());
        for (const Part &part : read->parts)
            if (part.inFlight)
                inFlight.push_back(part.transfer);
    }
    if (cancelled.empty())
        return;
    // libusb calls back on the event thread, which takes mMutex; the
    // transfers stay allocated because their reads are marked cancelling.
    lock.unlock();
    // The lock is released, so a transfer may finish before its turn; cancelling it then merely
    // returns an error, which is ignored.
    for (libusb_transfer *transfer : inFlight)
        mTransport.cancel(transfer);
    lock.lock();
    mReadDone.wait(lock, [&] {
        return std::all_of(cancelled.begin(), cancelled.end(),
                           [](const Read *read) { return read->inFlight == 0; });
    });
    for (Read *read : cancelled) {
        read->freeTransfers();
        mReads.remove_if([&](const auto &owned) { return owned.get() == read; });
    }
}

// A null argument matches anything, so three nulls cancel all reads. The pipe's record stays: a
// read starting at its old end frame is then refused as too old.
void LibusbIsocReads::cancel(const void *device, const void *interface, const IsocFrame *frames) {
    cancelMatching([&](const Read &read) {
        return (!device || read.device == device) && (!interface || read.interface == interface) &&
               (!frames || read.frames == frames);
    });
}

void LibusbIsocReads::close(const void *device, const void *interface) {
    // Comes first so that no read is in flight when the pipes are forgotten. Without a record, the
    // next read starts a new stream whatever its start frame.
    cancel(device, interface);
    std::lock_guard lock(mMutex);
    std::erase_if(mPipes, [&](const auto &entry) {
        return (!device || entry.second.device == device) &&
               (!interface || entry.first.first == interface);
    });
}

IOReturn LibusbIsocReads::waitForPacket(const IsocFrame &frame, const PacketWaitLimits &limits,
                                        std::stop_token stop) {
    // Stays at the current time when no queued read holds the frame, for instance because its read
    // has already finished.
    Clock::time_point due = mTransport.now();
    {
        std::lock_guard lock(mMutex);
        for (const auto &read : mReads) {
            if (&frame >= read->frames && &frame < read->frames + read->count) {
                // The end of the packet's slot: for index 3 at high speed, 500 microseconds after
                // the start. It is a snapshot, and later schedule shifts do not alter it.
                due = read->start + read->packetPeriod * (&frame - read->frames + 1);
                break;
            }
        }
    }
    // Waits without mMutex, which the event thread needs to record completions.
    return mPackets.wait(frame, due, limits, std::move(stop));
}

} // namespace platform
