#include "Platform/usb/libusb_isoc_reads.h"

#include "Platform/usb/run_loop.h"
#include "tests/support/scripted_isoc_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::IsocFrame;
using platform::LibusbIsocReads;
using testing_support::ScriptedIsocTransport;
using Clock = LibusbIsocReads::Clock;

constexpr uint32_t kPackets = 256;                    // a list of the driver's readers
constexpr uint32_t kTransfers = kPackets / 32;        // sent as 32-packet transfers
constexpr Clock::duration kTransferTime = 32 * 125us; // at high speed
constexpr uint16_t kPacketBytes = 24;

// Reads of one audio pipe on a bus the test plays, as the driver's reader
// queues them: two lists, each queued again at its next frame.
class IsocReadsTest : public ::testing::Test {
protected:
    struct List {
        std::vector<IsocFrame> frames = std::vector<IsocFrame>(kPackets);
        std::vector<uint8_t> data = std::vector<uint8_t>(kPackets * kPacketBytes);
    };

    void TearDown() override { reads.cancel(nullptr, nullptr); }

    IOReturn queue(List &list, uint64_t frameStart) {
        for (IsocFrame &frame : list.frames) {
            frame.frReqCount = kPacketBytes;
            frame.mark(kUSBLowLatencyIsochTransferKey, 0);
        }
        LibusbIsocReads::Request request(
            list.data.data(), frameStart, kPackets, list.frames.data(),
            [](void *, IOReturn, void *) {}, nullptr);
        request.interface = this;
        request.endpoint = 0x83;
        request.source = source;
        return reads.queue(request);
    }
    // The next transfer, completed at `at` of the bus (never before the one
    // before it).
    void completeAt(Clock::time_point at) {
        bus.advance(std::max(Clock::duration::zero(), at - bus.now()));
        ASSERT_TRUE(bus.completeNext(nullptr));
    }
    // Lists 0 and 1 of a stream that starts at `frame`: list 0 placed by its
    // first transfer, completed now.
    Clock::time_point startStream(uint64_t frame) {
        EXPECT_EQ(queue(lists[0], frame), kIOReturnSuccess);
        EXPECT_EQ(queue(lists[1], frame + 32), kIOReturnSuccess);
        bus.advance(kTransferTime);
        const Clock::time_point end = bus.now();
        EXPECT_TRUE(bus.completeNext(nullptr));
        return end;
    }
    static int packetsWith(const List &list, IOReturn status) {
        return static_cast<int>(
            std::count_if(list.frames.begin(), list.frames.end(),
                          [&](const IsocFrame &f) { return f.status() == status; }));
    }

    ScriptedIsocTransport bus;
    LibusbIsocReads reads{bus.transport()};
    std::shared_ptr<platform::RunLoopSource> source = std::make_shared<platform::RunLoopSource>();
    List lists[2];
};

// Completions a few milliseconds late now and then, on a bus clock that runs
// slow or fast by the most the bus allows, for a minute: nothing counts as
// late.
TEST_F(IsocReadsTest, StreamOnTimeKeepsEveryPacket) {
    for (const double busRate : {1 - 500e-6, 1 + 500e-6}) {
        SCOPED_TRACE(busRate);
        const std::chrono::duration<double, std::nano> transfer =
            std::chrono::duration<double, std::nano>(kTransferTime) / busRate;
        const Clock::duration latencies[] = {0ms, 3ms, 1ms, 10ms, 0ms, 2ms};
        std::chrono::duration<double, std::nano> busTime{0};
        const Clock::time_point origin = startStream(1000);
        uint64_t nextFrame[2] = {1064, 1096};
        int tooOld = 0;
        for (int list = 0; list < 2000; ++list) {
            List &done = lists[list % 2];
            for (uint32_t t = list == 0 ? 1 : 0; t < kTransfers; ++t) {
                busTime += transfer;
                completeAt(origin + std::chrono::duration_cast<Clock::duration>(busTime) +
                           latencies[(list * kTransfers + t) % std::size(latencies)]);
            }
            tooOld += packetsWith(done, kIOReturnIsoTooOld);
            ASSERT_EQ(queue(done, nextFrame[list % 2]), kIOReturnSuccess);
            nextFrame[list % 2] += 64;
        }
        EXPECT_EQ(tooOld, 0);
        reads.close(nullptr, this);
    }
}

// A transfer that completes later than its place by more than a little: the
// bus ran on without the pipe; its packets come without data as too old,
// and the stream carries on from there. Packets are stamped with the end
// of their slot as the schedule places it, so the stamps after the gap
// show how long it was.
TEST_F(IsocReadsTest, LateTransferComesAsTooOldAndTheStreamCarriesOn) {
    struct Case {
        Clock::duration late;
        bool tooOld;
    };
    const Case cases[] = {{12ms, false}, {40ms, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.late.count());
        Clock::time_point at = startStream(500);
        for (uint32_t t = 1; t < 4; ++t)
            completeAt(at += kTransferTime);
        completeAt(at += kTransferTime + c.late);
        for (uint32_t t = 5; t < kTransfers; ++t)
            completeAt(at += kTransferTime);
        EXPECT_EQ(packetsWith(lists[0], kIOReturnIsoTooOld), c.tooOld ? 32 : 0);
        EXPECT_EQ(lists[0].frames[4 * 32].frActCount, c.tooOld ? 0 : kPacketBytes);
        for (uint32_t j = 1; j < 4 * 32; ++j)
            ASSERT_EQ(lists[0].frames[j].frTimeStamp - lists[0].frames[j - 1].frTimeStamp, 125u)
                << j;
        const double across =
            double(lists[0].frames[5 * 32].frTimeStamp - lists[0].frames[4 * 32 - 1].frTimeStamp);
        const double gap =
            c.tooOld ? double(std::chrono::duration_cast<std::chrono::microseconds>(c.late).count())
                     : 0.0;
        EXPECT_NEAR(across, 33 * 125 + gap, 20.0);
        for (uint32_t t = 0; t < kTransfers; ++t)
            completeAt(at += kTransferTime);
        EXPECT_EQ(packetsWith(lists[1], kIOReturnIsoTooOld), 0);
        reads.close(nullptr, this);
    }
}

// The reader was held up until its other list had ended: the list it queues
// to follow on is refused and nothing goes out. A read at a new frame then
// starts a new stream, placed where its first transfer completes.
TEST_F(IsocReadsTest, ReadToFollowOnAfterThePipeRanDryIsRefused) {
    Clock::time_point at = startStream(700);
    for (uint32_t t = 1; t < 2 * kTransfers; ++t)
        completeAt(at += kTransferTime);
    const size_t sent = bus.submitted();
    EXPECT_EQ(queue(lists[0], 764), kIOReturnIsoTooOld);
    EXPECT_EQ(bus.submitted(), sent);

    ASSERT_EQ(queue(lists[0], 900), kIOReturnSuccess);
    ASSERT_EQ(queue(lists[1], 932), kIOReturnSuccess);
    at += 50ms; // the bus started it late: no gap in the new stream yet
    for (uint32_t t = 0; t < 2 * kTransfers; ++t)
        completeAt(at += kTransferTime);
    EXPECT_EQ(packetsWith(lists[0], kIOReturnIsoTooOld) + packetsWith(lists[1], kIOReturnIsoTooOld),
              0);
}

TEST_F(IsocReadsTest, CancelTakesBackTheListAndAbortsItsPackets) {
    startStream(300);
    reads.cancel(nullptr, this, lists[1].frames.data());
    EXPECT_EQ(packetsWith(lists[1], kIOReturnAborted), static_cast<int>(kPackets));
    EXPECT_EQ(bus.queued(), kTransfers - 1); // list 0's rest
    EXPECT_EQ(packetsWith(lists[0], kUSBLowLatencyIsochTransferKey),
              static_cast<int>(kPackets - 32));
}

} // namespace
