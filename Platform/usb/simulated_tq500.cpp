/*
 * Simulates a USB device with isochronous video and audio endpoints, and the bus that carries
 * their packets. Service, device and interface objects are thin handles on one SimulatedState and
 * go stale when the device is unplugged. A reader opens device and interface, picks an alternate
 * setting, makes an event source and queues reads at a bus frame. Moving the bus past a packet's
 * microframe fills it, and the last one posts the completion. Waiting readers move a virtual bus;
 * a ticker thread moves a real-time one. Control requests have their own mutex, taken only after
 * the bus mutex is let go.
 */
#include "Platform/usb/simulated_tq500.h"

#include "Platform/usb/device_left_observers.h"
#include "Platform/usb/packet_signal.h"
#include "Platform/usb/run_loop.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace platform {

namespace {

using Endpoint = SimulatedTq500::Endpoint;
using Stream = SimulatedTq500::Stream;

constexpr uint64_t kFrameOrigin = 1; // bus frame number of microframe 0, so never 0
constexpr std::chrono::nanoseconds kMicroframe(125'000);
// Real time, even with the virtual clock: how long a waiting reader stays blocked by another
// reader before it moves the bus regardless.
constexpr std::chrono::seconds kBlockedGuard(1);
constexpr int kInterfaceCount = 4;
constexpr uint16_t kControlMaxPacketSize = 64;
// A bus frame of 1 ms has eight microframes of 125 microseconds, hence the factor of 8.
constexpr uint32_t kBandwidthPerFrame = 8 * SimulatedTq500::kVideoMaxPacketSize;

// Rounds down, so 200 microseconds count as 1 microframe and 1 ms as 8. A negative duration gives
// 0, which keeps the cast to unsigned from wrapping.
uint64_t toMicroframes(std::chrono::nanoseconds duration) {
    return duration.count() <= 0 ? 0 : static_cast<uint64_t>(duration / kMicroframe);
}

enum class Carries { Nothing, Video, Audio };

// Goes by endpoint address alone, so an endpoint that setEndpoints places on another interface
// carries the same stream. Any other address gets empty packets and has no faults to inject.
Carries carriedBy(uint8_t address) {
    if (address == SimulatedTq500::kVideoEndpoint)
        return Carries::Video;
    if (address == SimulatedTq500::kAudioEndpoint)
        return Carries::Audio;
    return Carries::Nothing;
}

// One queued isochronous read.
struct Read {
    const void *device = nullptr;
    const void *interface = nullptr;
    uint8_t endpoint = 0;
    Carries carries = Carries::Nothing;
    uint16_t maxPacketSize = 0;
    // The packet list and the data buffer belong to the caller and are written as the bus moves,
    // so both must stay alive until the read has completed or been cancelled.
    IsocFrame *frames = nullptr;
    uint8_t *data = nullptr;
    uint32_t count = 0;
    uint64_t first = 0;    // microframe of packet 0
    uint32_t next = 0;     // packets whose microframe has passed
    size_t nextOffset = 0; // data offset of packet `next`
    // A hung read stays in the list even after its last slot has passed. Only endReads removes it,
    // so it posts no completion until it is cancelled, closed or unplugged.
    bool hung = false;     // a packet was left in flight
    std::shared_ptr<RunLoopSource> source;
    UsbCompletion completion = nullptr;
    void *refcon = nullptr;
    std::thread::id owner; // the thread that queued it

    uint64_t end() const { return first + count; }
    bool slotsLeft() const { return next < count; }
    // A packet is identified by its address within the caller's array, which is how a waiter that
    // has only the IsocFrame finds its read and the packet's index.
    bool holds(const IsocFrame &frame) const { return &frame >= frames && &frame < frames + count; }
};

// How far a reading thread has queued on one of its pipes. It outlives
// the reads (the reader queues the next one only after the last has
// completed) and goes when the reader cancels or closes.
struct Reservation {
    const void *device = nullptr;
    std::thread::id owner;
    // The microframe after the last one queued. It only grows while the reservation exists, as
    // readIsochPipeAsync takes the maximum.
    uint64_t end = 0;
};
using PipeKey = std::pair<const void *, uint8_t>; // interface, endpoint

// Faults to inject into one stream. `lose` counts packets still to be lost, `refuseNth` counts
// down to the read to be refused (0 is off), and `hang` stays in force until it is switched off.
struct StreamFaults {
    int lose = 0;
    int refuseNth = 0;
    bool hang = false;
};

// Indexed by interface, alternate setting, then endpoint. Alternate 0 has no endpoints on any
// interface, so nothing can be read until another one is selected.
std::vector<std::vector<std::vector<Endpoint>>> tq500Endpoints() {
    const Endpoint audio{SimulatedTq500::kAudioEndpoint, kUsbIsochronous,
                         SimulatedTq500::kDefaultAudioMaxPacketSize, 1};
    std::vector<std::vector<Endpoint>> video{{}};
    // Alternate n of the video interface offers n * 1024 bytes per packet: 1024, 2048 and 3072 for
    // alternates 1 to 3.
    for (uint16_t transactions = 1; transactions <= 3; ++transactions)
        video.push_back({{SimulatedTq500::kVideoEndpoint, kUsbIsochronous,
                          static_cast<uint16_t>(transactions * 1024), 1}});
    return {{{}}, {{}}, {{}, {audio}}, video};
}

void putLittleEndian16(uint8_t *out, int16_t value) {
    const auto bits = static_cast<uint16_t>(value);
    out[0] = static_cast<uint8_t>(bits);
    out[1] = static_cast<uint8_t>(bits >> 8);
}

// The picture source with the sync marks and, when asked, the picture
// numbers painted over it.
class MarkedPicture final : public PictureSource {
public:
    MarkedPicture(PictureSource &inner, const SyncMarks &marks, bool numbered)
        : mInner(inner), mMarks(marks), mNumbered(numbered) {}
    void fillLine(uint64_t frame, int row, uint8_t *line) override {
        // The order matters: the inner source writes the line first, or it would paint over the
        // marks, and the number goes on top of both.
        mInner.fillLine(frame, row, line);
        mMarks.paintLine(frame, line);
        if (mNumbered)
            PictureNumberStamp::paintLine(frame, row, line);
    }

private:
    // Plain references: an object of this class lives only for one copyVideo call, during which
    // the state's mutex keeps the source and the marks in place.
    PictureSource &mInner;
    const SyncMarks &mMarks;
    bool mNumbered;
};

} // namespace

// All that the handles share. They hold it by shared_ptr, so a device or interface object that
// outlives the SimulatedTq500 can still be closed.
struct SimulatedState {
    explicit SimulatedState(SimulatedTq500::Clock clock) : clock(clock) {}
    ~SimulatedState() { releaseOpenLock(); }

    // --- everything below is guarded by `mutex` unless said ---
    mutable std::mutex mutex;
    std::condition_variable_any changed; // bus moved, reads or waiters changed
    // Counts the notifications. A waiter notes the value under the mutex and sleeps until it
    // differs, so a change cannot slip by between its check and its sleep.
    uint64_t changes = 0;
    PacketSignal packets; // real-time waits
    const SimulatedTq500::Clock clock;
    // The real-time moment of microframe 0. The ticker and waitRealTime both count from it, which
    // keeps packet due times and bus position on one scale.
    const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    uint64_t microframe = 0;

    bool present = true;
    unsigned generation = 0; // objects of an earlier generation belong to a device that left
    const void *openedBy = nullptr;
    bool openedElsewhere = false;
    // Shared with simulators of other processes: the file whose lock the
    // device object that has the device open holds (-1 while none).
    std::string openLockPath;
    int openLockFd = -1;
    // The selected setting of each interface. It is kept here and not in the interface objects, so
    // two objects for the same interface see the same setting.
    std::array<uint8_t, kInterfaceCount> alternates{};
    std::array<int, kInterfaceCount> busFrameNumberReads{}; // answered GetBusFrameNumber calls
    std::vector<std::vector<std::vector<Endpoint>>> endpoints = tq500Endpoints();

    VideoStream video;
    std::shared_ptr<PictureSource> picture = std::make_shared<SyntheticPicture>();
    std::shared_ptr<AudioSource> audio = std::make_shared<SampleCounterAudio>();
    SyncMarks syncMarks;
    bool numberedPictures = false;
    std::set<uint64_t> droppedPictures; // their first fields are never sent
    std::list<Read> reads;
    std::map<std::thread::id, uint64_t> waiting; // waiting thread -> bus position it needs
    std::map<PipeKey, Reservation> reservations;
    // Threads that read the bus frame number and have not queued or waited
    // since: they are about to queue at a frame counted from it.
    std::set<std::thread::id> aboutToQueue;
    // Index 0 is video and 1 is audio, in faultsOf as well as in the setters that inject the
    // faults.
    StreamFaults faults[2];

    // --- the control path, guarded by `controlMutex` ---
    std::mutex controlMutex;
    std::shared_ptr<BridgeRegisters> bridge = std::make_shared<BridgeRegisters>();
    std::vector<std::shared_ptr<ControlRequestHandler>> handlers;
    std::vector<SimulatedTq500::RecordedRequest> recorded;
    int stallCount = 0;
    SimulatedTq500::RequestMatch stallMatch;
    int stallClears = 0;

    DeviceLeftObservers observers; // its own lock

    // Unplugging raises the generation, so a handle made in generation 0 stays dead after a
    // replug: the device is present again, but the generation is now 1.
    bool alive(unsigned objectGeneration) const {
        return present && objectGeneration == generation;
    }
    // Takes the lock shared with other processes' simulators (when there
    // is one); false while another holds it: it has the device open.
    bool takeOpenLock() {
        if (openLockPath.empty())
            return true;
        // O_CLOEXEC keeps a program started by this process from inheriting the descriptor and
        // with it the lock. O_NOFOLLOW makes the open fail if the path ends in a symbolic link,
        // which then counts as not getting the lock.
        const int fd =
            ::open(openLockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        int locked;
        // LOCK_NB returns at once if another holder has the lock. Only an interrupted call is
        // tried again.
        do
            locked = flock(fd, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            ::close(fd);
            return false;
        }
        // The descriptor stays open for as long as the lock is needed, since the lock lives and
        // dies with it.
        openLockFd = fd;
        return true;
    }
    // May be called when no lock is held. Setting the descriptor to -1 keeps a later call, such as
    // the one in the destructor, from closing a number that has been reused since.
    void releaseOpenLock() {
        if (openLockFd >= 0)
            ::close(openLockFd); // ends the lock
        openLockFd = -1;
    }
    // Microframes 16 to 23 all belong to bus frame 3, as 16 / 8 + 1 = 3 and 23 / 8 + 1 = 3.
    // readIsochPipeAsync does the reverse.
    uint64_t busFrame() const { return microframe / 8 + kFrameOrigin; }
    StreamFaults *faultsOf(Carries carries) {
        if (carries == Carries::Video)
            return &faults[0];
        if (carries == Carries::Audio)
            return &faults[1];
        return nullptr;
    }

    void notifyChanged() {
        ++changes;
        changed.notify_all();
    }

    // Handles the read's next packet, whose microframe m is now over. Stream content is computed
    // from m and not from what was sent before, so a lost packet leaves a gap and does not delay
    // what follows.
    void producePacket(Read &read) {
        const uint32_t j = read.next;
        const uint64_t m = read.first + j;
        IsocFrame &frame = read.frames[j];
        uint8_t *out = read.data + read.nextOffset;
        // Bounded both by what the caller asked for and by the endpoint's packet size, so the
        // packet cannot run past its place in the buffer.
        const size_t room = std::min<size_t>(frame.frReqCount, read.maxPacketSize);
        const uint64_t stamp = (m + 1) * 125; // microseconds at the end of the slot
        // Each packet starts where the requested sizes before it end, whatever was really sent:
        // with 3072 bytes requested per packet the offsets are 0, 3072, 6144. This moves on before
        // the faults are looked at, so that lost and hung packets use up their place too.
        read.nextOffset += frame.frReqCount;
        ++read.next;

        StreamFaults *fault = faultsOf(read.carries);
        // Tested before `lose`, so a hanging stream does not use up the count of packets to lose.
        // The packet's status is left as it is, which means still in flight.
        if (fault && fault->hang) {
            read.hung = true;
            return;
        }
        if (fault && fault->lose > 0) {
            --fault->lose;
            frame.complete(kIOUSBNotSent2Err, 0, stamp);
            return;
        }
        size_t length = 0;
        if (read.carries == Carries::Video) {
            // The video bytes of microframe m run from bytesBefore(m) up to bytesBefore(m + 1).
            // Should they exceed `room`, the rest is lost, since the next packet starts at its own
            // position.
            length = copyVideo(video.bytesBefore(m), video.bytesBefore(m + 1), room, out);
        } else if (read.carries == Carries::Audio) {
            // An audio frame is two 16-bit samples, 4 bytes, and only whole frames are sent: a
            // room of 10 bytes takes 2 frames, 8 bytes.
            const size_t frames = std::min<size_t>(kAudioFramesPerMicroframe, room / 4);
            int16_t samples[2 * kAudioFramesPerMicroframe];
            audio->fillFrames(m * kAudioFramesPerMicroframe, frames, samples);
            syncMarks.addClicks(m * kAudioFramesPerMicroframe, frames, samples);
            for (size_t i = 0; i < 2 * frames; ++i)
                putLittleEndian16(out + 2 * i, samples[i]);
            length = 4 * frames;
        }
        // A packet shorter than requested is reported as an underrun, though its bytes are valid.
        // That is the usual outcome when the request is larger than what the stream has for one
        // microframe.
        frame.complete(length < frame.frReqCount ? kIOReturnUnderrun : kIOReturnSuccess,
                       static_cast<uint16_t>(length), stamp);
    }

    // Writes what is sent of stream bytes `begin` to `end` - 1, at most
    // `room` bytes, leaving out the first fields of the dropped pictures;
    // returns the bytes written.
    size_t copyVideo(uint64_t begin, uint64_t end, size_t room, uint8_t *out) {
        // Also keeps `end - 1` below from wrapping when `end` is 0.
        if (begin >= end)
            return 0;
        MarkedPicture marked(*picture, syncMarks, numberedPictures);
        size_t written = 0;
        const auto send = [&](uint64_t from, uint64_t to) {
            // Once the room is used up this becomes 0, so later calls for the same packet write
            // nothing.
            const size_t take = static_cast<size_t>(std::min<uint64_t>(to - from, room - written));
            video.copy(from, take, marked, out + written);
            written += take;
        };
        // `at` is the first stream byte not yet dealt with. For bytes 900 to 1099 and a dropped
        // field covering 1000 to 1499, the loop sends 900 to 999 and sets `at` to 1100, so 100
        // bytes are written. If the field ends within the packet, the bytes after it follow
        // directly in the output.
        uint64_t at = begin;
        for (uint64_t frame = begin / video.bytesPerFrame();
             frame <= (end - 1) / video.bytesPerFrame(); ++frame) {
            uint64_t first = 0, last = 0;
            video.firstFieldOf(frame, &first, &last);
            // `last` is one past the field's end. Fields that lie wholly before or behind the
            // packet's bytes are passed over, and so are pictures that are not dropped.
            if (!droppedPictures.contains(frame) || last <= at || first >= end)
                continue;
            if (first > at)
                send(at, first);
            at = std::min(last, end);
        }
        if (at < end)
            send(at, end);
        return written;
    }

    // The lambda holds copies, because both callers erase the Read right afterwards. Without an
    // event source or a completion function nothing is posted.
    void postCompletion(const Read &read, IOReturn result) {
        if (read.source && read.completion)
            read.source->post([completion = read.completion, refcon = read.refcon, result,
                               frames = read.frames] { completion(refcon, result, frames); });
    }

    // Moves the bus to `target`, completing every packet whose slot passes.
    void advanceTo(uint64_t target) {
        // The bus never moves back, so a caller whose target has been overtaken by another thread
        // does no harm.
        if (target <= microframe)
            return;
        for (auto it = reads.begin(); it != reads.end();) {
            Read &read = *it;
            // A slot has passed once the bus stands beyond it: for a read starting at microframe
            // 16, moving to 20 finishes packets 0 to 3 and leaves packet 4 next.
            while (read.slotsLeft() && read.first + read.next < target)
                producePacket(read);
            if (!read.slotsLeft() && !read.hung) {
                postCompletion(read, kIOReturnSuccess);
                it = reads.erase(it);
            } else {
                ++it;
            }
        }
        microframe = target;
        notifyChanged();
        // Two kinds of waiters need waking: notifyChanged reaches those in waitVirtual and the
        // packet signal those in waitRealTime.
        packets.notifyAll();
    }

    // Ends the matching reads: packets still in flight complete with
    // `status`. Then the reservations that `releases` names and that have
    // no read left go: the reader has let go of those pipes.
    template <typename Match, typename Releases>
    void endReads(Match match, IOReturn status, Releases releases) {
        const uint64_t stamp = microframe * 125;
        for (auto it = reads.begin(); it != reads.end();) {
            if (!match(*it)) {
                ++it;
                continue;
            }
            // Packets that have already completed keep their result. Those left hanging still
            // carry the in-flight status, so they are ended here too.
            for (uint32_t j = 0; j < it->count; ++j)
                if (it->frames[j].status() == kUSBLowLatencyIsochTransferKey)
                    it->frames[j].complete(status, 0, stamp);
            postCompletion(*it, status);
            it = reads.erase(it);
        }
        // Must come after the reads are erased, because a reservation stays while its pipe has a
        // read left. Cancelling one of two reads on a pipe therefore keeps the reservation.
        std::erase_if(reservations, [&](const auto &entry) {
            const PipeKey &pipe = entry.first;
            return releases(pipe, entry.second) &&
                   std::none_of(reads.begin(), reads.end(), [&](const Read &read) {
                       return PipeKey{read.interface, read.endpoint} == pipe;
                   });
        });
        notifyChanged();
        packets.notifyAll();
    }

    // Returns null once the read has completed or been ended, since it has left the list by then.
    // The pointer is good only while the mutex is held.
    const Read *findRead(const IsocFrame &frame) const {
        for (const Read &read : reads)
            if (read.holds(frame))
                return &read;
        return nullptr;
    }

    // How far the bus may move for `waiter` without passing the end of
    // what another reading thread has queued on one of its pipes.
    uint64_t limitFor(std::thread::id waiter) const {
        // Another thread has read the bus frame number and will count its start frame from it.
        // Moving now could make that frame too old before the read is queued, so the bus stands
        // still.
        if (std::any_of(aboutToQueue.begin(), aboutToQueue.end(),
                        [&](std::thread::id thread) { return thread != waiter; }))
            return microframe;
        // With no other reader there is no limit. If another thread has queued up to microframe
        // 24, a waiter that needs 40 may move the bus only to 24.
        uint64_t limit = UINT64_MAX;
        for (const auto &[pipe, reservation] : reservations)
            if (reservation.owner != waiter)
                limit = std::min(limit, reservation.end);
        return limit;
    }

    // Every reading thread is waiting: the nearest need among them may be
    // served, whatever it passes.
    bool everyReaderWaiting() const {
        return aboutToQueue.empty() &&
               std::all_of(reservations.begin(), reservations.end(),
                           [&](const auto &entry) { return waiting.contains(entry.second.owner); });
    }

    // A reader that stays away that long has given up its pipes.
    void forgetIdleReaders() {
        aboutToQueue.clear();
        std::erase_if(reservations,
                      [&](const auto &entry) { return !waiting.contains(entry.second.owner); });
    }
    uint64_t nearestNeed() const {
        uint64_t nearest = UINT64_MAX;
        for (const auto &[thread, need] : waiting)
            nearest = std::min(nearest, need);
        return nearest;
    }

    IOReturn waitVirtual(const IsocFrame &frame, const PacketWaitLimits &limits,
                         std::stop_token stop);
    IOReturn waitRealTime(const IsocFrame &frame, const PacketWaitLimits &limits,
                          std::stop_token stop);
};

// The virtual bus has no thread of its own: each waiter moves it as far as its packet needs and
// the other readers allow, and otherwise sleeps until something changes. Time limits are counted
// in microframes of the bus, not in real time.
IOReturn SimulatedState::waitVirtual(const IsocFrame &frame, const PacketWaitLimits &limits,
                                     std::stop_token stop) {
    std::unique_lock lock(mutex);
    const auto inFlight = [&] { return frame.status() == kUSBLowLatencyIsochTransferKey; };
    const Read *read = findRead(frame);
    // The packet is due when its slot has ended: packet 3 of a read starting at microframe 16 is
    // due at 16 + 3 + 1 = 20. A packet that belongs to no read counts as due now.
    const uint64_t due = read ? read->first + (&frame - read->frames) + 1 : microframe;
    uint64_t deadline = due + toMicroframes(limits.overdue);
    const auto me = std::this_thread::get_id();
    // Waiting ends the promise to queue, so other waiters held up by this thread may go on.
    if (aboutToQueue.erase(me))
        notifyChanged();
    auto blockedSince = std::chrono::steady_clock::now();

    while (inFlight()) {
        if (stop.stop_requested())
            deadline = std::min(deadline, due + toMicroframes(limits.overdueOnceStopped));
        if (microframe >= deadline)
            break;
        // A packet that no read will complete can only run out its time.
        read = findRead(frame);
        const StreamFaults *fault = read ? faultsOf(read->carries) : nullptr;
        const bool completes = read && !(fault && fault->hang);
        const uint64_t need =
            completes ? std::min(read->first + (&frame - read->frames) + 1, deadline) : deadline;
        // Set again on each turn, as the need can change when a stop comes or the hang fault is
        // switched. Other waiters use it to find the nearest need.
        auto [entry, added] = waiting.insert_or_assign(me, need);
        if (added)
            notifyChanged(); // may be the last reader the others wait for

        uint64_t limit = limitFor(me);
        // Without this, readers that all wait beyond each other's reservations would block one
        // another. If A needs 40 and B needs 30 and both have queued to 24, the limit rises to 30:
        // B is served first, and A then looks again.
        if (everyReaderWaiting())
            limit = std::max(limit, nearestNeed());
        const uint64_t to = std::min(need, limit);
        if (to > microframe) {
            advanceTo(to);
            blockedSince = std::chrono::steady_clock::now();
            continue;
        }
        const auto blockedFor = std::chrono::steady_clock::now() - blockedSince;
        if (blockedFor >= kBlockedGuard) {
            // The bus has to go on without the stuck reader. Its reservation is dropped and `need`
            // is used without a limit, so it may find its next start frame too old.
            forgetIdleReaders(); // the other reader is stuck elsewhere
            advanceTo(need);
            blockedSince = std::chrono::steady_clock::now();
            continue;
        }
        const uint64_t seen = changes;
        const auto somethingChanged = [&] { return changes != seen; };
        // With a stop already requested, the wait that takes the token would return at once and
        // this loop would spin. The plain wait still sleeps until a change or the guard time.
        if (stop.stop_requested())
            changed.wait_for(lock, kBlockedGuard - blockedFor, somethingChanged);
        else
            changed.wait_for(lock, stop, kBlockedGuard - blockedFor, somethingChanged);
    }
    // The thread no longer counts as waiting, which changes what everyReaderWaiting and
    // nearestNeed tell the others.
    if (waiting.erase(me))
        notifyChanged();
    // If the time ran out, this is still the in-flight status, and that is how the caller
    // recognises a timeout.
    return frame.status();
}

IOReturn SimulatedState::waitRealTime(const IsocFrame &frame, const PacketWaitLimits &limits,
                                      std::stop_token stop) {
    uint64_t due = 0;
    {
        // The lock covers only the lookup. The ticker needs the same mutex to move the bus, so
        // holding it while waiting would keep the packet from ever completing.
        std::lock_guard lock(mutex);
        const Read *read = findRead(frame);
        due = read ? read->first + (&frame - read->frames) + 1 : microframe;
    }
    // The due microframe turned into a time: microframe 80 is due 80 * 125 microseconds = 10 ms
    // after the origin.
    return packets.wait(frame, origin + kMicroframe * due, limits, std::move(stop));
}

namespace {

class SimulatedDevice;

class SimulatedInterface final : public UsbInterface {
public:
    SimulatedInterface(std::shared_ptr<SimulatedState> state, unsigned generation,
                       std::shared_ptr<const SimulatedDevice> device, uint8_t number)
        : mState(std::move(state)), mGeneration(generation), mDevice(std::move(device)),
          mNumber(number) {}
    ~SimulatedInterface() override { close(); }

    IOReturn open() override {
        std::lock_guard lock(mState->mutex);
        if (!mState->alive(mGeneration))
            return kIOReturnNoDevice;
        // The device object this interface came from must be open first. Another device object
        // having it open is not enough.
        if (mState->openedBy != mDevice.get())
            return kIOReturnNotOpen;
        mOpen = true;
        return kIOReturnSuccess;
    }

    // Can be called at any time and more than once, also after an unplug; the destructor relies on
    // that. Ending the reads keeps the state from holding the address of an interface that is
    // gone.
    IOReturn close() override {
        std::lock_guard lock(mState->mutex);
        mState->endReads(
            [this](const Read &read) { return read.interface == this; }, kIOReturnAborted,
            [this](const PipeKey &pipe, const Reservation &) { return pipe.first == this; });
        mOpen = false;
        return kIOReturnSuccess;
    }

    IOReturn setAlternateInterface(uint8_t alternate) override {
        std::lock_guard lock(mState->mutex);
        if (const IOReturn status = usable(); status != kIOReturnSuccess)
            return status;
        // currentEndpoints indexes without a check and depends on this test. It stays true
        // afterwards because setEndpoints never shortens the list of settings.
        if (alternate >= mState->endpoints[mNumber].size())
            return kIOReturnBadArgument;
        // Changing the setting ends the transfers of the old one.
        mState->endReads(
            [this](const Read &read) { return read.interface == this; }, kIOReturnAborted,
            [this](const PipeKey &pipe, const Reservation &) { return pipe.first == this; });
        mState->alternates[mNumber] = alternate;
        return kIOReturnSuccess;
    }

    IOReturn getNumEndpoints(uint8_t *count) override {
        std::lock_guard lock(mState->mutex);
        if (!mState->alive(mGeneration))
            return kIOReturnNoDevice;
        *count = static_cast<uint8_t>(currentEndpoints().size());
        return kIOReturnSuccess;
    }

    IOReturn getPipeProperties(uint8_t pipe, UsbPipeProperties *properties) override {
        std::lock_guard lock(mState->mutex);
        if (!mState->alive(mGeneration))
            return kIOReturnNoDevice;
        if (pipe == 0) {
            *properties = {kUsbAnyDirection, 0, kUsbControl, kControlMaxPacketSize, 0};
            return kIOReturnSuccess;
        }
        // Pipe 0 is the control pipe, so pipe n is entry n - 1 of the current setting. Pipe
        // numbers therefore change meaning with the alternate setting.
        const auto &endpoints = currentEndpoints();
        if (pipe > endpoints.size())
            return kIOUSBUnknownPipeErr;
        const Endpoint &endpoint = endpoints[pipe - 1];
        *properties = {static_cast<uint8_t>((endpoint.address & 0x80) ? kUsbIn : kUsbOut),
                       static_cast<uint8_t>(endpoint.address & 0x0F), endpoint.transferType,
                       endpoint.maxPacketSize, endpoint.interval};
        return kIOReturnSuccess;
    }

    IOReturn getBandwidthAvailable(uint32_t *bytesPerFrame) override {
        std::lock_guard lock(mState->mutex);
        if (!mState->alive(mGeneration))
            return kIOReturnNoDevice;
        *bytesPerFrame = kBandwidthPerFrame;
        return kIOReturnSuccess;
    }

    IOReturn getBusFrameNumber(uint64_t *frame) override {
        std::lock_guard lock(mState->mutex);
        if (!mState->alive(mGeneration))
            return kIOReturnNoDevice;
        *frame = mState->busFrame();
        ++mState->busFrameNumberReads[mNumber];
        // From here the virtual bus stands still for the other waiters until this thread queues,
        // waits or cancels, or the guard time runs out. In real time the ticker moves on
        // regardless.
        if (mState->clock == SimulatedTq500::Clock::Virtual)
            mState->aboutToQueue.insert(std::this_thread::get_id());
        return kIOReturnSuccess;
    }

    IOReturn controlRequest(uint8_t pipe, UsbDeviceRequest &request) override;

    IOReturn clearPipeStallBothEnds(uint8_t) override {
        {
            std::lock_guard lock(mState->mutex);
            if (const IOReturn status = usable(); status != kIOReturnSuccess)
                return status;
        }
        std::lock_guard control(mState->controlMutex);
        ++mState->stallClears;
        return kIOReturnSuccess;
    }

    // The one place where mSource can be set. readIsochPipeAsync refuses to queue without a valid
    // source, so this call has to come first.
    IOReturn createInterfaceAsyncEventSource(std::shared_ptr<RunLoopSource> *source) override {
        std::lock_guard lock(mState->mutex);
        *source = heldOrNewSource(mSource);
        return kIOReturnSuccess;
    }

    IOReturn readIsochPipeAsync(uint8_t pipe, uint8_t *data, uint64_t frameStart, uint32_t count,
                                uint32_t updateFrequency, IsocFrame *frames,
                                UsbCompletion completion, void *refcon) override;

    // The read is named by its packet array, the same pointer it was queued with. Packets in
    // flight complete as aborted and the completion is still posted, so the caller must expect it.
    IOReturn cancelIsochReads(const IsocFrame *frames) override {
        std::lock_guard lock(mState->mutex);
        mState->aboutToQueue.erase(std::this_thread::get_id()); // it gives up instead
        mState->endReads(
            [this, frames](const Read &read) {
                return read.interface == this && read.frames == frames;
            },
            kIOReturnAborted,
            [this](const PipeKey &pipe, const Reservation &) { return pipe.first == this; });
        return kIOReturnSuccess;
    }

private:
    // mState->mutex held.
    IOReturn usable() const {
        // Checked first, so that an unplugged device is reported as gone and not as closed,
        // although unplugging also clears openedBy.
        if (!mState->alive(mGeneration))
            return kIOReturnNoDevice;
        // Checking the device as well means that closing the device makes its interfaces unusable
        // without touching their own flags.
        if (!mOpen || mState->openedBy != mDevice.get())
            return kIOReturnNotOpen;
        return kIOReturnSuccess;
    }
    const std::vector<Endpoint> &currentEndpoints() const {
        return mState->endpoints[mNumber][mState->alternates[mNumber]];
    }

    std::shared_ptr<SimulatedState> mState;
    const unsigned mGeneration;
    // Keeps the device object alive as long as the interface, so its address, which is compared
    // with openedBy, cannot be taken by another object.
    std::shared_ptr<const SimulatedDevice> mDevice;
    const uint8_t mNumber;
    bool mOpen = false;                     // guarded by mState->mutex
    std::shared_ptr<RunLoopSource> mSource; // guarded by mState->mutex
};

// Answers in a fixed order: an injected stall, then the bridge registers, then the added handlers
// in the order they were added. Requests refused by the checks at the top are not recorded;
// stalled ones are.
IOReturn SimulatedInterface::controlRequest(uint8_t pipe, UsbDeviceRequest &request) {
    request.wLenDone = 0;
    if (pipe != 0)
        return kIOReturnBadArgument;
    {
        std::lock_guard lock(mState->mutex);
        if (const IOReturn status = usable(); status != kIOReturnSuccess)
            return status;
    }
    // Held while the bridge and the handlers run, so neither a handler nor the stall match may
    // call a function here that takes this mutex again.
    std::lock_guard control(mState->controlMutex);
    const bool toHost = request.bmRequestType & 0x80;
    auto *bytes = static_cast<uint8_t *>(request.pData);
    SimulatedTq500::RecordedRequest record{request.bmRequestType, request.bRequest, request.wValue,
                                           request.wIndex,        request.wLength,  {},
                                           kIOReturnSuccess};
    // Data sent to the device is copied before anyone handles the request. Data read from the
    // device is recorded further down, after a successful answer and only as far as it was filled.
    if (!toHost && bytes)
        record.data.assign(bytes, bytes + request.wLength);

    ControlReply reply{kIOUSBPipeStalled, 0}; // what nobody answers is stalled
    // An empty match fits every request. Requests that do not match leave the count alone.
    if (mState->stallCount > 0 && (!mState->stallMatch || mState->stallMatch(request))) {
        --mState->stallCount;
    } else if (auto answer = mState->bridge->handleControlRequest(request)) {
        reply = *answer;
    } else {
        for (const auto &handler : mState->handlers) {
            if (auto handled = handler->handleControlRequest(request)) {
                reply = *handled;
                break;
            }
        }
    }
    if (reply.status == kIOReturnSuccess) {
        // Cut to what the caller asked for, so that the copy below stays within the caller's
        // buffer.
        request.wLenDone = std::min(reply.lengthDone, request.wLength);
        if (toHost && bytes)
            record.data.assign(bytes, bytes + request.wLenDone);
    }
    record.status = reply.status;
    mState->recorded.push_back(std::move(record));
    return reply.status;
}

// Checks and stores the read without producing anything; the packets are filled when the bus
// moves. Their status is not set here, so the caller must already have marked them as in flight
// for waiting and cancelling to work.
IOReturn SimulatedInterface::readIsochPipeAsync(uint8_t pipe, uint8_t *data, uint64_t frameStart,
                                                uint32_t count, uint32_t /*updateFrequency*/,
                                                IsocFrame *frames, UsbCompletion completion,
                                                void *refcon) {
    std::lock_guard lock(mState->mutex);
    // Done before any check, so that a refused read frees the bus for the other readers as well.
    if (mState->aboutToQueue.erase(std::this_thread::get_id()))
        mState->notifyChanged();
    if (const IOReturn status = usable(); status != kIOReturnSuccess)
        return status;
    const auto &endpoints = currentEndpoints();
    if (pipe == 0 || pipe > endpoints.size())
        return kIOUSBUnknownPipeErr;
    const Endpoint &endpoint = endpoints[pipe - 1];
    if (endpoint.transferType != kUsbIsochronous || !(endpoint.address & 0x80) || count == 0)
        return kIOReturnBadArgument;
    if (!mSource || !mSource->isValid())
        return kIOUSBNoAsyncPortErr;

    const Carries carries = carriedBy(endpoint.address);
    // Only reads that pass the checks above are counted. With refuseNth at 3, two reads get past
    // this test, the third is refused and the count is back at 0, which is off.
    if (StreamFaults *fault = mState->faultsOf(carries); fault && fault->refuseNth > 0) {
        if (--fault->refuseNth == 0)
            return kIOReturnIsoTooOld;
    }
    // The first test keeps the subtraction from wrapping. The start must not lie behind the bus:
    // at microframe 17 frame 3 starts at 16 and is too old, while frame 4 starts at 24 and is
    // accepted.
    if (frameStart < kFrameOrigin || (frameStart - kFrameOrigin) * 8 < mState->microframe)
        return kIOReturnIsoTooOld;

    Read read;
    read.device = mDevice.get();
    read.interface = this;
    read.endpoint = endpoint.address;
    read.carries = carries;
    // Copied now, so a later change of the endpoints does not affect reads already queued.
    read.maxPacketSize = endpoint.maxPacketSize;
    read.frames = frames;
    read.data = data;
    read.count = count;
    read.first = (frameStart - kFrameOrigin) * 8;
    read.source = mSource;
    read.completion = completion;
    read.refcon = refcon;
    read.owner = std::this_thread::get_id();
    // The first read on a pipe creates the entry with an end of 0. The thread that queued last is
    // the owner, and must be the one that goes on reading for the limits to work.
    Reservation &reservation = mState->reservations[{this, endpoint.address}];
    reservation.device = mDevice.get();
    reservation.owner = read.owner;
    reservation.end = std::max(reservation.end, read.end());
    mState->reads.push_back(std::move(read));
    mState->notifyChanged();
    return kIOReturnSuccess;
}

class SimulatedDevice final : public UsbDevice,
                              public std::enable_shared_from_this<SimulatedDevice> {
public:
    SimulatedDevice(std::shared_ptr<SimulatedState> state, unsigned generation)
        : mState(std::move(state)), mGeneration(generation) {}
    ~SimulatedDevice() override { close(); }

    IOReturn open() override {
        std::lock_guard lock(mState->mutex);
        if (!mState->alive(mGeneration))
            return kIOReturnNoDevice;
        if (mState->openedElsewhere || (mState->openedBy && mState->openedBy != this))
            return kIOReturnExclusiveAccess;
        // An object that has the device open already must not take the lock again: a second
        // descriptor for the same file would be refused even within this process.
        if (mState->openedBy != this && !mState->takeOpenLock())
            return kIOReturnExclusiveAccess;
        mState->openedBy = this;
        return kIOReturnSuccess;
    }

    IOReturn close() override {
        std::lock_guard lock(mState->mutex);
        endMyReads();
        // An object that does not have the device open, such as one from before an unplug, must
        // not end the opening or release the lock of another.
        if (mState->openedBy == this) {
            mState->openedBy = nullptr;
            mState->releaseOpenLock();
        }
        return kIOReturnSuccess;
    }

    // The generation stays the same, so existing device and interface objects remain usable, but
    // every interface is back at alternate 0 and has to select its setting again.
    IOReturn resetDevice() override {
        {
            std::lock_guard lock(mState->mutex);
            if (const IOReturn status = usable(); status != kIOReturnSuccess)
                return status;
            endMyReads();
            mState->alternates.fill(0);
        }
        resetHandlers(*mState);
        return kIOReturnSuccess;
    }

    IOReturn getConfigurationDescriptor(uint8_t index,
                                        UsbConfigurationDescriptor *descriptor) override {
        std::lock_guard lock(mState->mutex);
        if (!mState->alive(mGeneration))
            return kIOReturnNoDevice;
        if (index != 0)
            return kIOUSBConfigNotFound;
        // 9 bytes for the configuration, 9 per alternate setting, 7 per endpoint.
        size_t length = 9;
        // With the default endpoints this gives 9 + 9 + 9 + 25 + 57 = 109: two interfaces with a
        // single empty setting, audio with 9 + 16, and video with 9 + 3 * 16.
        for (const auto &interface : mState->endpoints)
            for (const auto &alternate : interface)
                length += 9 + 7 * alternate.size();
        *descriptor = {static_cast<uint16_t>(length), kInterfaceCount, 1, 0, 0x80, 250};
        return kIOReturnSuccess;
    }

    IOReturn setConfiguration(uint8_t value) override {
        std::lock_guard lock(mState->mutex);
        if (const IOReturn status = usable(); status != kIOReturnSuccess)
            return status;
        // Nothing is stored and no alternate setting changes; the call only tells whether the
        // value exists.
        return value == 1 ? kIOReturnSuccess : kIOUSBConfigNotFound;
    }

    IOReturn
    createInterfaceIterator(std::vector<std::shared_ptr<UsbInterface>> *interfaces) override {
        std::lock_guard lock(mState->mutex);
        if (!mState->alive(mGeneration))
            return kIOReturnNoDevice;
        // Each call makes new interface objects, which start closed. shared_from_this needs the
        // device to be owned by a shared_ptr, as createDeviceInterface arranges.
        interfaces->clear();
        for (uint8_t number = 0; number < kInterfaceCount; ++number)
            interfaces->push_back(std::make_shared<SimulatedInterface>(mState, mGeneration,
                                                                       shared_from_this(), number));
        return kIOReturnSuccess;
    }

    // Static because replug calls it without a device object. Both callers have let go of the bus
    // mutex by then.
    static void resetHandlers(SimulatedState &state) {
        std::lock_guard control(state.controlMutex);
        state.bridge->deviceReset();
        for (const auto &handler : state.handlers)
            handler->deviceReset();
    }

private:
    IOReturn usable() const {
        if (!mState->alive(mGeneration))
            return kIOReturnNoDevice;
        return mState->openedBy == this ? kIOReturnSuccess : kIOReturnNotOpen;
    }
    // mState->mutex held.
    void endMyReads() {
        mState->endReads([this](const Read &read) { return read.device == this; }, kIOReturnAborted,
                         [this](const PipeKey &, const Reservation &reservation) {
                             return reservation.device == this;
                         });
    }

    std::shared_ptr<SimulatedState> mState;
    const unsigned mGeneration;
};

class SimulatedService final : public UsbService {
public:
    SimulatedService(std::shared_ptr<SimulatedState> state, unsigned generation)
        : mState(std::move(state)), mGeneration(generation) {}

    IOReturn createDeviceInterface(std::shared_ptr<UsbDevice> *device) override {
        std::lock_guard lock(mState->mutex);
        if (!mState->alive(mGeneration))
            return kIOReturnNoDevice;
        *device = std::make_shared<SimulatedDevice>(mState, mGeneration);
        return kIOReturnSuccess;
    }

private:
    std::shared_ptr<SimulatedState> mState;
    const unsigned mGeneration;
};

} // namespace

// The real-time bus: one thread moving it every millisecond.
class SimulatedBusTicker {
public:
    // The thread keeps a plain reference, so the state must outlive the ticker. Destroying the
    // jthread requests the stop and joins.
    explicit SimulatedBusTicker(SimulatedState &state)
        : mThread([&state](std::stop_token stop) { run(state, stop); }) {}

private:
    static void run(SimulatedState &state, std::stop_token stop) {
        // Named, so that the simulator's own share of the program's time
        // can be told apart (benchmarks).
        pthread_setname_np(pthread_self(), kSimulatedBusThreadName);
        auto tick = std::chrono::steady_clock::now();
        std::unique_lock lock(state.mutex);
        while (!stop.stop_requested()) {
            tick += std::chrono::milliseconds(1);
            // The predicate is always false, so bus notifications do not end the wait early; only
            // the tick time or a stop does. The mutex is free during the wait, which is when the
            // other threads get their turn.
            state.changed.wait_until(lock, stop, tick, [] { return false; });
            // The position comes from the time since the origin and not from counting ticks, so a
            // late wake-up catches up: 2.6 ms after the origin the bus is at 2600 / 125, rounded
            // down to 20.
            const auto elapsed = std::chrono::steady_clock::now() - state.origin;
            state.advanceTo(static_cast<uint64_t>(elapsed / kMicroframe));
        }
    }

    std::jthread mThread;
};

SimulatedTq500::SimulatedTq500(Clock clock) : mState(std::make_shared<SimulatedState>(clock)) {
    if (clock == Clock::RealTime)
        mTicker = std::make_unique<SimulatedBusTicker>(*mState);
}

SimulatedTq500::~SimulatedTq500() = default;

void SimulatedTq500::setPictureSource(std::shared_ptr<PictureSource> picture) {
    std::lock_guard lock(mState->mutex);
    // A null source brings back the default picture, so producePacket can use the pointer without
    // a check.
    mState->picture = picture ? std::move(picture) : std::make_shared<SyntheticPicture>();
}

void SimulatedTq500::setAudioSource(std::shared_ptr<AudioSource> audio) {
    std::lock_guard lock(mState->mutex);
    mState->audio = audio ? std::move(audio) : std::make_shared<SampleCounterAudio>();
}

void SimulatedTq500::markSyncPicture(uint64_t picture) {
    std::lock_guard lock(mState->mutex);
    mState->syncMarks.add(picture);
}

void SimulatedTq500::setPictureNumbers(bool numbered) {
    std::lock_guard lock(mState->mutex);
    mState->numberedPictures = numbered;
}

void SimulatedTq500::dropPicture(uint64_t picture) {
    std::lock_guard lock(mState->mutex);
    mState->droppedPictures.insert(picture);
}

void SimulatedTq500::setBlankingLines(int linesPerField) {
    std::lock_guard lock(mState->mutex);
    // Packets produced from now on take their byte range from the new layout; completed ones keep
    // what they hold.
    mState->video = VideoStream(linesPerField);
}

void SimulatedTq500::setAudioMaxPacketSize(uint16_t bytes) {
    std::lock_guard lock(mState->mutex);
    for (auto &alternate : mState->endpoints[kAudioInterface])
        for (Endpoint &endpoint : alternate)
            if (endpoint.address == kAudioEndpoint)
                endpoint.maxPacketSize = bytes;
}

void SimulatedTq500::setEndpoints(uint8_t interfaceNumber, uint8_t alternate,
                                  std::vector<Endpoint> endpoints) {
    std::lock_guard lock(mState->mutex);
    // An unknown interface number is ignored without a report.
    if (interfaceNumber >= kInterfaceCount)
        return;
    auto &alternates = mState->endpoints[interfaceNumber];
    // Settings in between are created empty: setting alternate 4 where only 0 and 1 exist also
    // adds 2 and 3 without endpoints. The list is never shortened, so a selected alternate stays
    // valid.
    if (alternates.size() <= alternate)
        alternates.resize(alternate + 1u);
    alternates[alternate] = std::move(endpoints);
}

void SimulatedTq500::addControlRequestHandler(std::shared_ptr<ControlRequestHandler> handler) {
    std::lock_guard control(mState->controlMutex);
    mState->handlers.push_back(std::move(handler));
}

BridgeRegisters &SimulatedTq500::bridgeRegisters() {
    // The object is made once with the state and only reset afterwards, so the reference stays
    // good across a device reset or a replug.
    return *mState->bridge;
}

std::vector<SimulatedTq500::RecordedRequest> SimulatedTq500::controlRequests() const {
    std::lock_guard control(mState->controlMutex);
    // Returns a copy made under the lock, so the caller's list does not change while requests go
    // on.
    return mState->recorded;
}

void SimulatedTq500::clearControlRequests() {
    std::lock_guard control(mState->controlMutex);
    mState->recorded.clear();
}

int SimulatedTq500::pipeStallClears() const {
    std::lock_guard control(mState->controlMutex);
    return mState->stallClears;
}

int SimulatedTq500::busFrameNumberReads(uint8_t interfaceNumber) const {
    std::lock_guard lock(mState->mutex);
    return interfaceNumber < kInterfaceCount ? mState->busFrameNumberReads[interfaceNumber] : 0;
}

void SimulatedTq500::stallControlRequests(int count, RequestMatch match) {
    std::lock_guard control(mState->controlMutex);
    // Replaces what was left of an earlier call and does not add to it. A negative count means
    // none.
    mState->stallCount = std::max(0, count);
    mState->stallMatch = std::move(match);
}

void SimulatedTq500::losePackets(Stream stream, int count) {
    std::lock_guard lock(mState->mutex);
    mState->faults[stream == Stream::Video ? 0 : 1].lose = std::max(0, count);
}

void SimulatedTq500::refuseReadAsTooOld(Stream stream, int nth) {
    std::lock_guard lock(mState->mutex);
    mState->faults[stream == Stream::Video ? 0 : 1].refuseNth = std::max(0, nth);
}

void SimulatedTq500::holdUpReaders(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mState->mutex);
    // Moves the bus past all reservations, unlike a waiter. Queued packets complete on the way,
    // and a start frame that a reader worked out earlier may now be too old. Has no effect on a
    // real-time bus.
    if (mState->clock == Clock::Virtual)
        mState->advanceTo(mState->microframe + toMicroframes(duration));
}

void SimulatedTq500::hangPackets(Stream stream, bool hang) {
    std::lock_guard lock(mState->mutex);
    mState->faults[stream == Stream::Video ? 0 : 1].hang = hang;
    // What a waiter needs depends on this flag, so sleeping waiters must look again. Switching it
    // off does not finish packets whose slot has already passed; those stay in flight until their
    // read is ended.
    mState->notifyChanged();
}

void SimulatedTq500::setOpenedByAnotherProgram(bool opened) {
    std::lock_guard lock(mState->mutex);
    mState->openedElsewhere = opened;
}

void SimulatedTq500::shareOpenAcrossProcesses(std::string lockPath) {
    std::lock_guard lock(mState->mutex);
    // The path is read when a device object opens, so it has to be set before that to have an
    // effect on the opening.
    mState->openLockPath = std::move(lockPath);
}

void SimulatedTq500::unplug() {
    {
        std::lock_guard lock(mState->mutex);
        // A second unplug does nothing, so the observers hear of each departure once.
        if (!mState->present)
            return;
        mState->present = false;
        ++mState->generation;
        mState->openedBy = nullptr;
        mState->releaseOpenLock();
        // Every read on every interface ends with the no-device status, and all reservations go
        // with them, so no waiter is held up by a reader of the old device.
        mState->endReads([](const Read &) { return true; }, kIOReturnNoDevice,
                         [](const PipeKey &, const Reservation &) { return true; });
        mState->notifyChanged();
    }
    // Called after the mutex is released, so that an observer may call back into the simulator,
    // for instance to look for the device again.
    mState->observers.notify(kVendorId, kProductId);
}

void SimulatedTq500::replug() {
    {
        std::lock_guard lock(mState->mutex);
        if (mState->present)
            return;
        mState->present = true;
        // The device comes back with default settings but must be found and opened anew, as unplug
        // has already raised the generation. The bus position is not reset.
        mState->alternates.fill(0);
    }
    SimulatedDevice::resetHandlers(*mState);
}

SimulatedTq500::Clock SimulatedTq500::clock() const {
    return mState->clock;
}

uint64_t SimulatedTq500::busMicroframe() const {
    std::lock_guard lock(mState->mutex);
    return mState->microframe;
}

IOReturn SimulatedTq500::findDevice(uint16_t vendor, uint16_t product,
                                    std::shared_ptr<UsbService> *service) {
    std::lock_guard lock(mState->mutex);
    if (!mState->present || vendor != kVendorId || product != kProductId)
        return kIOReturnNoDevice;
    *service = std::make_shared<SimulatedService>(mState, mState->generation);
    return kIOReturnSuccess;
}

IOReturn SimulatedTq500::waitForPacket(const IsocFrame &frame, const PacketWaitLimits &limits,
                                       std::stop_token stop) {
    // A packet that has already completed is answered without the mutex and without moving the
    // bus.
    if (frame.status() != kUSBLowLatencyIsochTransferKey)
        return frame.status();
    if (mState->clock == Clock::Virtual)
        return mState->waitVirtual(frame, limits, std::move(stop));
    return mState->waitRealTime(frame, limits, std::move(stop));
}

int SimulatedTq500::addDeviceLeftObserver(DeviceLeftObserver observer) {
    return mState->observers.add(std::move(observer));
}

void SimulatedTq500::removeDeviceLeftObserver(int handle) {
    mState->observers.remove(handle);
}

} // namespace platform
