/*
 * Checks the bring-up of the chips behind the USB bridge from the device's side: which control
 * requests arrive, in what order, with what values and when. sessionEvents turns the simulator's
 * record into bridge and chip events, bringUpMilestones lists those a bring-up must contain, and
 * findMilestones looks for them in sequence. Other tests change the signal in mid-session, make
 * the front end fail or pull the device out, and a second fixture calls the bring-up and teardown
 * without a session. Requests and log lines pile up, so a test that runs several sessions clears
 * the records or sets a mark before each.
 */
#include "Tavrel/Device/TQ500/chip_stack.h"

#include "Tavrel/Device/TQ500/core/DirectIF.h"
#include "Tavrel/Device/TQ500/core/DriverI2C.h"
#include "Tavrel/Device/TQ500/core/Flatrion.h"
#include "Tavrel/Device/TQ500/core/Kestrin.h"
#include "Tavrel/Device/TQ500/core/OrsinoUsbInterface.h"
#include "Tavrel/Device/TQ500/core/SyncRegIo.h"
#include "Tavrel/Device/TQ500/core/Tamsel.h"
#include "Tavrel/Device/TQ500/core/UsbI2cInterface.h"
#include "Tavrel/Device/TQ500/core/Varnel.h"
#include "Tavrel/Device/TQ500/io_strerror.h"
#include "tests/Tavrel/Device/TQ500/session_fixture.h"

#include <functional>
#include <set>
#include <string_view>

namespace {

using namespace std::chrono_literals;
using platform::BridgeRegisters;
using platform::SimulatedTq500;
using testing_support::eventually;
using testing_support::SessionTest;
using Chips = platform::SimulatedChipRegisters;
using Fault = Chips::Fault;

constexpr uint8_t kMain = Chips::kMainChip;
constexpr uint8_t kFront = Chips::kFrontEnd;
constexpr uint8_t kSwitch = Chips::kAudioSwitch;

// The decoder's status register 0x40C: bits 8-11 the format code, bit 20
// lock, bit 21 video present; the sound system in bits 8-15 of 0x804.
constexpr uint16_t kDecoderStatus = 0x40C;
constexpr uint16_t kSoundStatus = 0x804;
// Bits 20 and 21 together, lock and video present; kPresentOnly has bit 21 alone.
constexpr uint32_t kLocked = 0x300000;
constexpr uint32_t kPresentOnly = 0x200000;
uint32_t lockedOn(uint32_t code) {
    // The shift binds before the or: lockedOn(4) is 0x300400. The code must fit in four bits, or
    // it would spill into the bits above the format field.
    return kLocked | code << 8;
}

// A control request of the session as the bridge or a chip received it.
struct Event {
    // Other takes what fits none of the four kinds, among them the later pieces of split
    // transfers.
    enum Kind { BridgeRead, BridgeWrite, ChipRead, ChipWrite, Other };
    Kind kind = Other;
    uint8_t address = 0; // chips: I2C address
    uint16_t reg = 0;
    uint32_t value = 0; // the first four bytes, least significant first
    uint16_t length = 0;
};

// The requests that went through; with `failed`, also those that did not.
std::vector<Event> sessionEvents(const SimulatedTq500 &sim, bool failed = false) {
    std::vector<Event> events;
    for (const auto &r : sim.controlRequests()) {
        // By default a refused request leaves no event, so one that was retried with success shows
        // up once.
        if (r.status != kIOReturnSuccess && !failed)
            continue;
        Event e;
        e.reg = r.wIndex;
        e.length = r.wLength;
        // The bytes 0C 00 00 04 give 0x0400000C. Shorter data leaves the upper bits 0, and bytes
        // after the fourth are ignored.
        for (size_t i = 0; i < r.data.size() && i < 4; ++i)
            e.value |= static_cast<uint32_t>(r.data[i]) << (8 * i);
        const bool in = r.bmRequestType == platform::kUsbVendorIn;
        // Continuation pieces stay Other, so a long transfer such as the program upload counts as
        // one chip access and not as one per piece.
        const bool continuation = r.wValue & 0x40; // a piece of a split transfer
        if (r.bRequest == BridgeRegisters::kReadRequest && in)
            e.kind = Event::BridgeRead;
        else if (r.bRequest == BridgeRegisters::kWriteRequest && !in)
            e.kind = Event::BridgeWrite;
        else if (!continuation && ((in && r.bRequest == 4) || (!in && r.bRequest == 0)))
            e.kind = in ? Event::ChipRead : Event::ChipWrite;
        // The seven-bit I2C address sits in bits 9 to 15: a wValue of 0x8800 gives 0x44. It is
        // also computed for bridge requests, where it is no chip address, so users of the event
        // have to look at kind first.
        e.address = static_cast<uint8_t>(r.wValue >> 9);
        events.push_back(e);
    }
    return events;
}

using Match = std::function<bool(const Event &)>;

Match bridgeRead(uint16_t reg) {
    // Captured by value, since the matcher is called long after the arguments of this function are
    // gone.
    return [=](const Event &e) { return e.kind == Event::BridgeRead && e.reg == reg; };
}
Match bridgeWrite(uint16_t reg, uint32_t value) {
    return [=](const Event &e) {
        return e.kind == Event::BridgeWrite && e.reg == reg && e.value == value && e.length == 4;
    };
}
Match chipRead(uint8_t address, uint16_t reg) {
    return [=](const Event &e) {
        return e.kind == Event::ChipRead && e.address == address && e.reg == reg;
    };
}
Match chipWrite(uint8_t address, uint16_t reg, std::function<bool(uint32_t)> value = {},
                uint16_t length = 0) {
    // An empty value function accepts any value and length 0 any length. The value test sees no
    // more than the first four bytes of a transfer.
    return [=](const Event &e) {
        return e.kind == Event::ChipWrite && e.address == address && e.reg == reg &&
               (!value || value(e.value)) && (length == 0 || e.length == length);
    };
}
std::function<bool(uint32_t)> is(uint32_t expected) {
    return [=](uint32_t v) { return v == expected; };
}
std::function<bool(uint32_t)> bits(int low, int high, uint32_t expected) {
    // Bits low to high, both included: bits(20, 21, 1) computes (v >> 20) & 3 and wants bit 20 set
    // and bit 21 clear. The field must be narrower than 32 bits, because 1u << 32 is undefined.
    return [=](uint32_t v) { return ((v >> low) & ((1u << (high - low + 1)) - 1)) == expected; };
}

struct Milestone {
    // Begins with the step's number. The bring-up test finds the detection by the prefix "19:", so
    // renumbering here has to be followed there.
    const char *step;
    Match match;
};

// The bring-up's steps as the device sees them, in their order. Each entry
// is a request its step must make: its bridge register values, the first
// transfer of a block's operation, or a value the step's block programs.
std::vector<Milestone> bringUpMilestones(bool sVideo, bool ntsc) {
    // Equal entries next to each other are no slip: the two of step 13 for register 0x8F8 demand
    // two separate writes of the same value, because the search goes on behind each hit.
    std::vector<Milestone> m = {
        {"2: bridge register 0x00 read", bridgeRead(0x00)},
        {"3: 0x78 to bridge register 0x74", bridgeWrite(0x74, 0x78)},
        {"6: register access halts the audio processor",
         chipWrite(kMain, 0x800, is(0x03000000), 4)},
        {"6: register access reads the chip revision", chipRead(kMain, 0x100)},
        {"8: front end starts its control block (0x210)", chipWrite(kFront, 0x01, is(0x10), 1)},
        {"9: audio switch sets bit 7 of 0x0E", chipWrite(kSwitch, 0x0E, bits(7, 7, 1))},
        {"9: audio switch powered", chipWrite(kSwitch, 0x0F, is(0))},
        {"10: audio processor program upload", chipWrite(kMain, Chips::kProgramPort)},
        {"11: decoder built with brightness 5000", chipWrite(kMain, 0x414, is(0x00), 1)},
        {"12: no blue screen on lost video", chipWrite(kMain, 0x404, bits(7, 7, 0), 4)},
        {"12: decoder's fixed settings", chipWrite(kMain, 0x414, bits(20, 21, 1), 4)},
        {"13: audio switch on the line input: power", chipWrite(kSwitch, 0x0F, is(0))},
        {"13: audio switch on the line input: select", chipWrite(kSwitch, 0x0E, is(0x80))},
        {"13: TV audio processor mutes for the line input",
         chipWrite(kMain, 0x8D0, [](uint32_t v) { return (v & 0x1F000000) == 0x1F000000; })},
        {"13: line input at the stored rate", chipWrite(kMain, 0x8F8, is(0x0801867C))},
        {"13: 48,000 Hz", chipWrite(kMain, 0x8F8, is(0x0801867C))},
    };
    // S-Video needs two front end channels, both on input 1, while composite needs one channel on
    // input 2. Bits 9 and 10 of register 0x400 have to agree with that choice.
    if (sVideo) {
        m.push_back({"14: front end channel 1 on input 1", chipWrite(kFront, 0x28, is(0x00), 1)});
        m.push_back({"14: front end channel 2 on input 1", chipWrite(kFront, 0x48, is(0x00), 1)});
        m.push_back({"14: decoder on the S-Video path", chipWrite(kMain, 0x400, bits(9, 10, 1))});
    } else {
        m.push_back({"14: front end channel 1 on input 2", chipWrite(kFront, 0x28, is(0x10), 1)});
        m.push_back({"14: decoder on the composite path", chipWrite(kMain, 0x400, bits(9, 10, 0))});
    }
    // The standard changes two values here, the mode word in 0x42C and the line setting in 0x41C;
    // the other entries are the same for NTSC and PAL.
    const std::vector<Milestone> rest = {
        {"15: 0x100 to bridge register 0x04", bridgeWrite(0x04, 0x100)},
        {"16: 0x0400000C to bridge register 0x18", bridgeWrite(0x18, 0x0400000C)},
        {"17: unmute 0x63073", chipWrite(kMain, 0x8D0, is(0x63073))},
        {"19: detection reads the decoder status", chipRead(kMain, kDecoderStatus)},
        {ntsc ? "20: NTSC mode" : "20: PAL mode",
         chipWrite(kMain, 0x42C, is(ntsc ? 0x66000000 : 0))},
        {"21: 720 pixels", chipWrite(kMain, 0x418, is(0))},
        {"21: 480 lines", chipWrite(kMain, 0x41C, is(ntsc ? 0 : 0x1F9A))},
    };
    m.insert(m.end(), rest.begin(), rest.end());
    return m;
}

// Where the milestones are, each searched after the one before; the end
// for one that is missing.
std::vector<size_t> findMilestones(const std::vector<Event> &events,
                                   const std::vector<Milestone> &milestones) {
    std::vector<size_t> at;
    size_t from = 0;
    for (const Milestone &milestone : milestones) {
        // A missing milestone yields events.size(), which makes from one larger than the list. The
        // clamp keeps the iterator in range, and the milestones after it come out missing as well,
        // so the first one reported is the one to look at.
        auto found = std::find_if(events.begin() + std::min(from, events.size()), events.end(),
                                  milestone.match);
        at.push_back(static_cast<size_t>(found - events.begin()));
        // Steps past the hit, so one request cannot serve as two milestones.
        from = at.back() + 1;
    }
    return at;
}

int countOf(const std::vector<Event> &events, const Match &match, size_t from = 0) {
    // The same clamp as above: a caller may pass the position after the last event, or one more
    // when a milestone was missing, and gets 0.
    return static_cast<int>(
        std::count_if(events.begin() + std::min(from, events.size()), events.end(), match));
}

class ChipStackSessionTest : public SessionTest {
protected:
    ChipStackSessionTest() { makeEngine(); }

    // The decoder status the chips report from now on (no lock: 0).
    void showSignal(uint32_t decoderStatus, uint32_t soundSystem = 0) {
        chips->setStatus(kMain, kDecoderStatus, decoderStatus);
        // The sound system goes into the second byte: 7 is stored as 0x0700, written as two bytes.
        chips->setStatus(kMain, kSoundStatus, soundSystem << 8, 2);
    }
    void clearRecords() {
        // Requests and I2C accesses are cleared together, so that both records cover the same
        // session.
        sim.clearControlRequests();
        chips->clearTranscript();
    }
    // A transcript entry's index: the first write to the main chip's reg of
    // value, from `from` on.
    size_t mainWrite(const std::vector<Chips::I2cAccess> &t, uint16_t reg, uint32_t value,
                     size_t from = 0) {
        // Refused writes are passed over. When nothing matches, the result is t.size(), so callers
        // have to compare it with the size before using it as an index.
        for (size_t i = from; i < t.size(); ++i) {
            if (t[i].address == kMain && !t[i].read && t[i].reg == reg && t[i].value() == value &&
                t[i].status == kIOReturnSuccess)
                return i;
        }
        return t.size();
    }
    // The log's non-empty lines between two lines (exclusive), from line
    // `from` on; none when either is missing.
    std::vector<std::string> linesBetween(const std::string &first, const std::string &last,
                                          size_t from) {
        const std::vector<std::string> lines = messages();
        const auto begin =
            std::find(lines.begin() + std::min(from, lines.size()), lines.end(), first);
        // Searched from the first line on, so a last line that stands before it does not count. If
        // the first is missing, begin is already the end and so is this.
        const auto end = std::find(begin, lines.end(), last);
        std::vector<std::string> between;
        // Empty lines are left out because a message that ends in a newline leaves one in the log.
        if (begin != lines.end() && end != lines.end())
            std::copy_if(begin + 1, end, std::back_inserter(between),
                         [](const std::string &line) { return !line.empty(); });
        return between;
    }
};

TEST_F(ChipStackSessionTest, BringUpProgramsTheChipsInOrderForEachInputAndPicture) {
    struct Case {
        const char *name;
        int format; // setFormat: 0 composite, 1 S-Video
        uint32_t decoderStatus, soundSystem;
        const char *detection;
        KS_AnalogVideoStandard standard;
        bool ntsc;
    };
    // The third case is 0x200400: it carries the same format code as PAL-B but no lock, so the
    // detection must answer None and fall back to NTSC-M. With lock, code 4 and sound system 3
    // give PAL-B.
    const Case cases[] = {
        {"composite, no lock", 0, 0, 0,
         "Detected video standard is KS_AnalogVideo_None; using KS_AnalogVideo_NTSC_M",
         KS_AnalogVideo_NTSC_M, true},
        {"S-Video, no lock", 1, 0, 0,
         "Detected video standard is KS_AnalogVideo_None; using KS_AnalogVideo_NTSC_M",
         KS_AnalogVideo_NTSC_M, true},
        {"composite, a picture without lock", 0, kPresentOnly | 4 << 8, 3,
         "Detected video standard is KS_AnalogVideo_None; using KS_AnalogVideo_NTSC_M",
         KS_AnalogVideo_NTSC_M, true},
        {"composite, PAL-B", 0, lockedOn(4), 3,
         "Detected video standard is KS_AnalogVideo_PAL_B; using KS_AnalogVideo_PAL_B",
         KS_AnalogVideo_PAL_B, false},
        {"S-Video, NTSC-M", 1, lockedOn(1), 0,
         "Detected video standard is KS_AnalogVideo_NTSC_M; using KS_AnalogVideo_NTSC_M",
         KS_AnalogVideo_NTSC_M, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same engine serves all cases, so the format and the signal have to be set before the
        // start; the bring-up reads both.
        engine->setFormat(c.format);
        showSignal(c.decoderStatus, c.soundSystem);
        clearRecords();
        const size_t mark = messages().size();
        // Simulated time, which is why the delays below can be compared exactly, however slow the
        // machine is.
        const auto start = clock.now();
        engine->startPlayback();
        ASSERT_TRUE(waitForFrames(2));
        ASSERT_TRUE(waitForBlocks(10));
        engine->stopPlayback();

        // Taken after the stop, when the session sends no more requests.
        const std::vector<Event> events = sessionEvents(sim);
        const std::vector<Milestone> milestones = bringUpMilestones(c.format == 1, c.ntsc);
        const std::vector<size_t> at = findMilestones(events, milestones);
        for (size_t i = 0; i < milestones.size(); ++i)
            EXPECT_LT(at[i], events.size()) << "missing or out of order: " << milestones[i].step;
        // The bridge registers are written once each; the mode is programmed
        // once after the detection, and the output size is the last thing
        // written to the main chip.
        for (uint16_t reg : {0x74, 0x04, 0x18}) {
            EXPECT_EQ(countOf(events,
                              [&](const Event &e) {
                                  return e.kind == Event::BridgeWrite && e.reg == reg;
                              }),
                      1)
                << reg;
        }
        // Index of the detection among the milestones; at[] holds the position of its request
        // under the same index.
        const auto detection =
            std::find_if(milestones.begin(), milestones.end(), [](const Milestone &m) {
                return std::string_view(m.step).starts_with("19:");
            });
        ASSERT_NE(detection, milestones.end());
        // Counts mode writes of any value from the detection on. More than one would mean that a
        // later check of the standard had reprogrammed an unchanged mode.
        EXPECT_EQ(countOf(events, chipWrite(kMain, 0x42C), at[detection - milestones.begin()]), 1);
        // Only writes count: the decoder's status may still be read after the output size, since
        // the standard goes on being checked.
        EXPECT_EQ(
            countOf(
                events,
                [](const Event &e) { return e.kind == Event::ChipWrite && e.address == kMain; },
                at.back() + 1),
            0);

        // 1 ms after the bridge set-up, the register access; the standard is
        // asked for 100 ms after the unmute.
        const std::vector<Chips::I2cAccess> t = chips->transcript();
        ASSERT_FALSE(t.empty());
        // The transcript holds I2C accesses and no bridge register requests, so its first entry is
        // the first access to a chip.
        EXPECT_EQ(t.front().time - start, 1ms);
        const size_t unmute = mainWrite(t, 0x8D0, 0x63073);
        // Covers both failures at once: a missing unmute gives t.size(), and an unmute that is the
        // last entry has no successor to look at.
        ASSERT_LT(unmute + 1, t.size());
        EXPECT_EQ(t[unmute + 1].reg, kDecoderStatus);
        EXPECT_EQ(t[unmute + 1].time - t[unmute].time, 100ms);

        // The standard is still readable after the stop, so no race with a running session is
        // possible here.
        EXPECT_EQ(engine->standard.load(), c.standard);
        EXPECT_EQ(countMessages(c.detection, mark), 1);
        const std::vector<std::string> lines = messages();
        const auto detected = std::find(lines.begin() + mark, lines.end(), c.detection);
        EXPECT_LT(std::find(lines.begin() + mark, lines.end(), "initializing device...!"),
                  detected);
        EXPECT_LT(detected, std::find(lines.begin() + mark, lines.end(),
                                      "bandwidth available kIOReturnSuccess, 24576"));
        for (const char *file :
             {"chip_stack.cpp", "thread_run.cpp", "hw.cpp", "OrsinoUsbInterface.cpp"})
            EXPECT_EQ(locationLines(file, mark), 0) << file;
        IOReturn status = kIOReturnError;
        ASSERT_TRUE(engine->sessionEnded(&status));
        EXPECT_EQ(status, kIOReturnSuccess);
    }
}

TEST_F(ChipStackSessionTest, SignalChangeToPalReprogramsTheDecoderAndResynchronises) {
    engine->startPlayback();
    ASSERT_TRUE(waitForFrames(2));
    ASSERT_EQ(engine->standard.load(), KS_AnalogVideo_NTSC_M);
    // The video reader's resynchronisation reads the bus frame number, so the growth of this count
    // shows how often it happened. The bring-up's own reads are in the starting value.
    const int resyncs = sim.busFrameNumberReads(SimulatedTq500::kVideoInterface);
    // Keeps the NTSC mode write of the bring-up out of the search for mode writes below.
    const size_t mark = chips->transcript().size();

    showSignal(lockedOn(4), 7); // PAL-I
    ASSERT_TRUE(eventually([&] { return engine->standard.load() == KS_AnalogVideo_PAL_I; }));
    // The video reader resynchronises once. The frames cut by the parser
    // reset and by the bus frames it skips can come out torn; then whole
    // pictures stream on.
    EXPECT_TRUE(eventually(
        [&] { return sim.busFrameNumberReads(SimulatedTq500::kVideoInterface) == resyncs + 1; }));
    // Allows up to eight more frames and stops at the first whole one, because the number of torn
    // ones depends on where the reset falls.
    for (int publications = 0; publications < 8 && !shownFrameIsAWholePicture(); ++publications)
        ASSERT_TRUE(waitForFrames(1));
    EXPECT_TRUE(shownFrameIsAWholePicture());
    // Two more publications make sure that a later picture is judged and not the same one again.
    ASSERT_TRUE(waitForFrames(2));
    EXPECT_TRUE(shownFrameIsAWholePicture());
    ASSERT_TRUE(waitForBlocks(20));

    // Later checks find the same standard: PAL programmed once.
    const std::vector<Chips::I2cAccess> t = chips->transcript();
    std::vector<uint32_t> modeWrites;
    // Takes writes of any value, so a return to NTSC or a second PAL write would show up as an
    // extra element.
    for (size_t i = mark; i < t.size(); ++i) {
        if (t[i].address == kMain && !t[i].read && t[i].reg == 0x42C)
            modeWrites.push_back(t[i].value());
    }
    EXPECT_EQ(modeWrites, std::vector<uint32_t>{0});
    EXPECT_EQ(sim.busFrameNumberReads(SimulatedTq500::kVideoInterface), resyncs + 1);
    // The resynchronisation is a planned step and must not come about through a read refused as
    // too old.
    EXPECT_EQ(countMessages("dropping packets"), 0);

    engine->stopPlayback();
    IOReturn status = kIOReturnError;
    ASSERT_TRUE(engine->sessionEnded(&status));
    EXPECT_EQ(status, kIOReturnSuccess);
    EXPECT_EQ(countMessages("video thread ending kIOReturnSuccess"), 1);
}

TEST_F(ChipStackSessionTest, FrontEndFailureEndsTheSessionBeforeTheLaterBlocks) {
    struct Case {
        const char *name;
        std::function<void()> inject;
        IOReturn status;
        const char *frontEndLine; // the front end's own location line, or nullptr
    };
    // The first fault makes accesses to the front end fail. The second lets them pass but has
    // register 0x08 answer 0 for as many reads as the set-up tries, so the wait for the
    // confirmation runs out and the status is a timeout.
    const Case cases[] = {
        {"front end not answering",
         [this] { chips->injectFault(Fault{.address = kFront, .count = Fault::kEvery}); },
         kIOReturnError, nullptr},
        {"front end never confirming its set-up",
         [this] {
             chips->scriptReads(kFront, 0x08,
                                std::vector<uint32_t>(Kestrin::kSetupConfirmTries, 0));
         },
         kIOReturnTimeout, "Kestrin.cpp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An injected fault outlives its session, so the previous case's has to be removed first.
        chips->clearFaults();
        c.inject();
        clearRecords();
        const size_t mark = messages().size();
        engine->startPlayback();
        IOReturn status = kIOReturnSuccess;
        ASSERT_TRUE(waitForSessionEnd(&status));
        EXPECT_EQ(status, c.status);
        engine->stopPlayback();

        // Failed requests are included, because in the first case the front end's requests are
        // themselves the ones that fail.
        const std::vector<Event> events = sessionEvents(sim, true);
        // The kind is tested before the address, since a bridge request's address field does not
        // name a chip.
        const auto frontEnd = std::find_if(events.begin(), events.end(), [](const Event &e) {
            return e.kind != Event::BridgeRead && e.kind != Event::BridgeWrite &&
                   e.address == kFront;
        });
        ASSERT_NE(frontEnd, events.end());
        const size_t first = static_cast<size_t>(frontEnd - events.begin());
        EXPECT_EQ(countOf(events, chipRead(kMain, 0x100)), 1); // the register access exists
        // Nothing but the front end from its first request on.
        EXPECT_EQ(countOf(
                      events,
                      [](const Event &e) {
                          return e.kind != Event::Other && e.kind != Event::BridgeRead &&
                                 e.address != kFront;
                      },
                      first),
                  0);
        EXPECT_EQ(countOf(events, bridgeWrite(0x04, 0x100)), 0);
        // The program upload comes after the front end, so the chip must not have received any of
        // it.
        EXPECT_TRUE(chips->program().empty());

        EXPECT_EQ(countMessages("run thread ending " + std::string(io_status_name(c.status)), mark),
                  1);
        // One location line from the bring-up and none from the run thread: the failure is logged
        // where the bring-up stopped and not again further up.
        EXPECT_EQ(locationLines("chip_stack.cpp", mark), 1);
        EXPECT_EQ(locationLines("thread_run.cpp", mark), 0);
        if (c.frontEndLine) {
            EXPECT_EQ(locationLines(c.frontEndLine, mark), 1);
        }
        for (const std::string &line : messages())
            EXPECT_EQ(line.find("Detected video standard"), std::string::npos);
        EXPECT_EQ(countMessages("bandwidth available kIOReturnSuccess, 24576", mark), 0);
    }
    // A working front end again: the next session runs.
    chips->clearFaults();
    engine->startPlayback();
    EXPECT_TRUE(waitForFrames(2));
}

// A device pulled out during the bring-up: the step it happens in ends the
// bring-up, nothing more goes out, and the session ends with
// kIOReturnNoDevice after one failed request.
TEST_F(ChipStackSessionTest, UnplugDuringBringUpEndsItAtOnceWithOneFailure) {
    using Request = platform::UsbDeviceRequest;
    // Matches the first piece of a transfer only, by chip address, register and direction. With
    // the continuation bit excluded, the unplug falls on the beginning of the operation.
    const auto chipAccess = [](uint8_t address, uint16_t reg, bool read) {
        return [=](const Request &r) {
            return (r.wValue >> 9) == address && r.wIndex == reg && !(r.wValue & 0x40) &&
                   (r.bmRequestType == platform::kUsbVendorIn) == read;
        };
    };
    struct Case {
        const char *name;
        testing_support::UnplugOnRequest::Match at;
        const char *failure; // the bridge's line for the failed request
    };
    const Case cases[] = {
        {"register access halting the audio processor", chipAccess(kMain, 0x800, false),
         "orsino write error kIOReturnNoDevice"},
        {"front end start", chipAccess(kFront, 0x01, false),
         "orsino write error kIOReturnNoDevice"},
        {"program upload", chipAccess(kMain, Chips::kProgramPort, false),
         "orsino write error kIOReturnNoDevice"},
        {"decoder set-up", chipAccess(kMain, 0x414, false), "orsino write error kIOReturnNoDevice"},
        {"standard detection", chipAccess(kMain, kDecoderStatus, true),
         "orsino read error kIOReturnNoDevice"},
    };
    std::set<std::string> stoppedAt; // the bring-up's location line of each case
    std::atomic<int> disconnects{0};
    engine->setDisconnectHook([](void *ctx, void *) { ++*static_cast<std::atomic<int> *>(ctx); },
                              &disconnects);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        disconnects = 0;
        // Armed before the start, because the run thread may reach the request at any moment after
        // it.
        unplugOn->arm(c.at);
        const size_t mark = messages().size();
        engine->startPlayback();
        IOReturn status = kIOReturnSuccess;
        ASSERT_TRUE(waitForSessionEnd(&status));
        EXPECT_EQ(status, kIOReturnNoDevice);
        // The disconnect is reported once even though no reader had been started when the device
        // went away.
        EXPECT_EQ(disconnects.load(), 1);
        // Between the start of the bring-up and the end of the session: the
        // failed request's location and error line, and where the bring-up
        // stopped; nothing from later steps.
        const std::vector<std::string> lines =
            linesBetween("initializing device...!", "run thread ending kIOReturnNoDevice", mark);
        ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
        // Any line number is accepted, so edits to hw.cpp do not break the test.
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(hw\.cpp:\d+)"))) << lines[0];
        EXPECT_EQ(lines[1], c.failure);
        EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(chip_stack\.cpp:\d+)"))) << lines[2];
        // insert reports false for a line already in the set, that is when two cases stopped at
        // the same place in the bring-up.
        EXPECT_TRUE(stoppedAt.insert(lines[2]).second) << "not in its own step: " << lines[2];
        EXPECT_EQ(countMessages("run thread ending kIOReturnNoDevice", mark), 1);
        engine->stopPlayback();
        // The engine's device object does not come back with the replug, so the engine is ended
        // and a new one is made for the next case.
        endEngine();

        // Back on the bus, a new device object.
        sim.replug();
        makeEngine();
        // The hook belongs to the engine, so the new one has to be given it again.
        engine->setDisconnectHook(
            [](void *ctx, void *) { ++*static_cast<std::atomic<int> *>(ctx); }, &disconnects);
    }
}

// The bring-up on its own: what it builds and what the teardown takes away.
class ChipStackBringUpTest : public SessionTest {
protected:
    // Does by hand what precedes the bring-up in a session, opening the device and its video
    // interface, so that the bring-up can be called on the test's own thread.
    ChipStackBringUpTest() {
        device = simulatedDevice();
        EXPECT_EQ(device->open(), kIOReturnSuccess);
        EXPECT_EQ(usbd_interface_open(device.get(), SimulatedTq500::kVideoInterface, &video),
                  kIOReturnSuccess);
        // Needs no USB device of its own: the bring-up takes the chosen input from it, and the
        // tests read the detected standard back from it.
        owner = new Device;
        EXPECT_TRUE(owner->init());
    }
    ~ChipStackBringUpTest() override {
        // Tears the stack down before the owner it was built with is released. Calling it with a
        // null stack is allowed, so tests that have already torn down need nothing special.
        chip_stack_tear_down(&stack);
        owner->release();
    }

    // Which of the session's objects exist, in their order of creation.
    static std::vector<bool> existing(const ChipStack &s) {
        // The bring-up creates the objects in this order, so a run of true followed by false tells
        // how far it got.
        return {bool(s.orsino),  bool(s.usbI2c),   bool(s.i2c),    bool(s.regs),  bool(s.dif),
                bool(s.kestrin), bool(s.flatrion), bool(s.tamsel), bool(s.varnel)};
    }

    UsbDeviceRef device;
    UsbInterfaceRef video;
    Device *owner = nullptr;
    ChipStack *stack = nullptr;
    Varnel *decoder = nullptr;
};

TEST_F(ChipStackBringUpTest, FullBringUpHandsOutTheDecoderAndTeardownSendsNothing) {
    ASSERT_EQ(chip_stack_bring_up(owner, video.get(), &stack, &decoder), kIOReturnSuccess);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(existing(*stack), std::vector<bool>(9, true));
    // The decoder is a borrowed pointer into the stack. It ends with the teardown and must not be
    // used afterwards.
    EXPECT_EQ(decoder, stack->varnel.get());
    EXPECT_EQ(decoder->input(), Varnel::kInputComposite);
    EXPECT_EQ(decoder->mux(), Varnel::kMuxComposite);
    EXPECT_EQ(decoder->mode(), STANDARD_MODE_NTSC);
    unsigned int width = 0, height = 0;
    decoder->getResolution(&width, &height);
    EXPECT_EQ(width, 720u);
    EXPECT_EQ(height, 480u);
    EXPECT_EQ(stack->tamsel->sampleRate(), 48000u);
    EXPECT_EQ(stack->tamsel->getAudioInput(), Tamsel::AUDIO_INPUT_LINE);
    EXPECT_EQ(chips->registerValue(kMain, 0x8D0), 0x63073u);
    EXPECT_EQ(chips->program(), testing_support::generatedAudioFirmwareImage());

    // The standard check's two calls reach the decoder.
    EXPECT_EQ(chip_stack_detected_standard(decoder), KS_AnalogVideo_None);
    chips->setStatus(kMain, kDecoderStatus, lockedOn(4));
    chips->setStatus(kMain, kSoundStatus, 7 << 8, 2);
    EXPECT_EQ(chip_stack_detected_standard(decoder), KS_AnalogVideo_PAL_I);
    // Detecting PAL does not by itself change the mode; the caller sets it with this second call.
    chip_stack_set_standard_mode(decoder, STANDARD_MODE_PAL);
    EXPECT_EQ(decoder->mode(), STANDARD_MODE_PAL);

    // Emptied after the bring-up, so that a request found below could only come from the teardown.
    sim.clearControlRequests();
    chip_stack_tear_down(&stack);
    EXPECT_EQ(stack, nullptr);
    EXPECT_TRUE(sim.controlRequests().empty());
    chip_stack_tear_down(&stack); // nothing left: nothing to do
}

TEST_F(ChipStackBringUpTest, SVideoInputGoesToTheDecoderWithBothChannels) {
    // The input is taken from the owner during the bring-up, so the format has to be set before
    // it.
    owner->setFormat(1);
    ASSERT_EQ(chip_stack_bring_up(owner, video.get(), &stack, &decoder), kIOReturnSuccess);
    EXPECT_EQ(decoder->input(), Varnel::kInputSVideo);
    EXPECT_EQ(decoder->mux(), Varnel::kMuxSVideo);
}

TEST_F(ChipStackBringUpTest, FrontEndFailureLeavesOnlyTheObjectsBeforeIt) {
    chips->injectFault(Fault{.address = kFront, .count = Fault::kEvery});
    EXPECT_EQ(chip_stack_bring_up(owner, video.get(), &stack, &decoder), kIOReturnError);
    // A failed bring-up still hands out what it has built, so the caller has to tear it down.
    ASSERT_NE(stack, nullptr);
    // The sixth object, kestrin, exists although its chip fails: it is created first and started
    // afterwards. The three behind it are not reached.
    EXPECT_EQ(existing(*stack),
              (std::vector<bool>{true, true, true, true, true, true, false, false, false}));
    EXPECT_EQ(decoder, nullptr);
    EXPECT_EQ(owner->standard.load(), KS_AnalogVideo_None);
    sim.clearControlRequests();
    chip_stack_tear_down(&stack);
    EXPECT_EQ(stack, nullptr);
    EXPECT_TRUE(sim.controlRequests().empty());
}

TEST_F(ChipStackBringUpTest, FailedBridgeStepsEndTheBringUpWithTheirStatus) {
    struct Case {
        const char *name;
        platform::SimulatedTq500::RequestMatch match;
        int stalls;
        std::vector<bool> existing;
    };
    const auto bridgeRequest = [](uint8_t request, uint16_t reg) {
        return [=](const platform::UsbDeviceRequest &r) {
            return r.bRequest == request && r.wIndex == reg;
        };
    };
    const std::vector<bool> bridgeOnly = {true,  false, false, false, false,
                                          false, false, false, false};
    // The first two requests fail when only the bridge object exists. Register 0x18 is written
    // late, when all nine objects are there, and even then no decoder is handed out, because that
    // needs the whole bring-up to succeed.
    const Case cases[] = {
        {"read of 0x00", bridgeRequest(BridgeRegisters::kReadRequest, 0x00), 2, bridgeOnly},
        {"write of 0x74", bridgeRequest(BridgeRegisters::kWriteRequest, 0x74), 2, bridgeOnly},
        {"write of 0x18", bridgeRequest(BridgeRegisters::kWriteRequest, 0x18), 2,
         std::vector<bool>(9, true)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A single stall would be hidden by the second try, so two are needed for the status to
        // reach the caller.
        sim.stallControlRequests(c.stalls, c.match); // refused on both tries
        EXPECT_EQ(chip_stack_bring_up(owner, video.get(), &stack, &decoder), kIOUSBPipeStalled);
        EXPECT_EQ(existing(*stack), c.existing);
        EXPECT_EQ(decoder, nullptr);
        // Sets the pointer back to null, so that the next case starts without a stack.
        chip_stack_tear_down(&stack);
    }
}

} // namespace

// The simulator the programs get with TQ500_SIMULATOR brings the chips up
// like the device: every request of the bring-up is answered.
TEST(SimulatorForProgramsTest, AnswersEveryRequestOfTheBringUp) {
    testing_support::ProgramLogCapture log;
    testing_support::ScopedAudioFirmwareImage firmware;
    const std::unique_ptr<SimulatedTq500> sim = usb_simulated_tq500(SimulatedTq500::Clock::Virtual);
    ScopedUsbHost host(*sim);
    platform::VirtualClock clock;
    // Installed before the engine is made, so that the session's waits run on virtual time.
    platform::ScopedClock installed(clock);

    UsbServiceRef service;
    ASSERT_EQ(usb_find(kTQ500VendorID, kTQ500ProductID, &service), kIOReturnSuccess);
    UsbDeviceRef device;
    ASSERT_EQ(usb_device_get(service, &device), kIOReturnSuccess);
    // Taken before the reference is moved into the engine. It does not keep the device alive and
    // so shows when the engine has let it go.
    const std::weak_ptr<platform::UsbDevice> held = device;
    auto *engine = new Device;
    ASSERT_TRUE(engine->init(std::move(device)));
    testing_support::AudioBlocks blocks;
    engine->setAudioHook(testing_support::AudioBlocks::hook, &blocks);
    engine->startPlayback();
    // Audio blocks arrive only after the bring-up, so ten of them show that it went through.
    EXPECT_TRUE(eventually([&] { return blocks.count() >= 10; }));
    engine->stopPlayback();
    engine->release();
    EXPECT_TRUE(eventually([&] { return held.expired(); }));

    const auto requests = sim->controlRequests();
    EXPECT_GT(requests.size(), 4097u); // the program upload among them
    // Goes through the raw record, refused requests included, so a failure that a retry had
    // covered up would be found too.
    for (const auto &r : requests) {
        ASSERT_EQ(r.status, kIOReturnSuccess)
            << std::hex << "request 0x" << int(r.bmRequestType) << "/" << int(r.bRequest)
            << " value 0x" << r.wValue << " index 0x" << r.wIndex;
    }
    const std::vector<std::string> lines = log.messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Detected video standard is KS_AnalogVideo_None; using "
                         "KS_AnalogVideo_NTSC_M"),
              1);
    // Failed checks log their file and line number, so no such line may come from any source file.
    for (const std::string &line : lines)
        EXPECT_FALSE(std::regex_match(line, std::regex(R"(\S+\.cpp:\d+)"))) << line;
}
