/*
 * Runs the USB helpers for finding, opening, reading and controlling a TQ500 against a simulated
 * one, and checks status codes, output parameters, log lines and the bytes streamed. HwTest puts
 * the simulator in place as the USB host and hands out opened interfaces; a Reader then cycles two
 * frame lists over one pipe and passes packets to a sink, which may be a counter, RawStreamCheck
 * or the packet parser. A Reader's first two passes only queue its lists, so 14 passes yield 12
 * lists of data, and tests that wait by hand run two passes first. Timing is counted in the
 * simulator's microframes, eight to a bus frame, except in the one test that uses a real-time
 * simulator.
 */
#include "Tavrel/Device/TQ500/hw.h"

#include "Platform/usb/simulated_tq500.h"
#include "Tavrel/Device/TQ500/Device.h"
#include "Tavrel/Device/TQ500/alog.h"
#include "Tavrel/Device/TQ500/packet_parse.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <thread>

namespace {

using platform::IsocFrame;
using platform::SampleCounterAudio;
using platform::SimulatedTq500;
using platform::SyntheticPicture;
using testing_support::readFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using Stream = SimulatedTq500::Stream;

class HwTest : public ::testing::Test {
protected:
    void SetUp() override { alog_reset(); }
    void TearDown() override { alog_reset(); }

    // The log's path hangs off HOME, which homeEnv points at the temporary directory, so a test
    // sees only lines logged under its own home.
    std::string log() const {
        return readFile(home.path() / "Library" / "Logs" / "ZAVRIK_KTW.log");
    }
    // Counts the log lines that end in a source location in hw.cpp. The regex wants the newline
    // straight after the line number, so a message that merely mentions the file does not count.
    // Tests compare the total since SetUp, not the number added by the last call.
    int locationLines() const {
        static const std::regex location(R"( hw\.cpp:\d+\n)");
        const std::string text = log();
        return static_cast<int>(std::distance(
            std::sregex_iterator(text.begin(), text.end(), location), std::sregex_iterator()));
    }

    // Finds and opens the device the way a capture session does.
    UsbDeviceRef openDevice() {
        // These checks are EXPECT because an ASSERT returns without a value and so compiles only
        // in void functions. After a failure the caller may therefore get a null device.
        UsbServiceRef service;
        EXPECT_EQ(usb_find(kTQ500VendorID, kTQ500ProductID, &service), kIOReturnSuccess);
        UsbDeviceRef device;
        EXPECT_EQ(usb_device_get(service, &device), kIOReturnSuccess);
        if (device) {
            EXPECT_EQ(device->open(), kIOReturnSuccess);
        }
        return device;
    }
    // The audio interface at its streaming setting, and its pipe.
    static UsbInterfaceRef openAudio(const UsbDeviceRef &device, unsigned char *pipe) {
        // Interface 2, alternate setting 1. The search opens the interface itself, so the caller
        // must not open it first; on failure the returned reference is null, which callers check
        // before reading.
        UsbInterfaceRef audio;
        EXPECT_EQ(usbd_find_pipe(device.get(), 2, 1, platform::kUsbIsochronous, platform::kUsbIn,
                                 &audio, pipe),
                  kIOReturnSuccess);
        return audio;
    }
    // Interface 3 has to be switched to alternate setting 3 before it is read: in setting 0 it has
    // no isochronous pipe. The tests then read pipe 1, the one PipeSearch finds there.
    UsbInterfaceRef openVideo(const UsbDeviceRef &device) {
        UsbInterfaceRef video;
        EXPECT_EQ(usbd_interface_open(device.get(), 3, &video), kIOReturnSuccess);
        EXPECT_EQ(usbi_set_alt_interface(video.get(), 3), kIOReturnSuccess);
        return video;
    }

    // The order of these members matters: homeEnv takes its value from home, and host refers to
    // sim. Destruction runs backwards, so the host goes before the simulator and HOME is restored
    // before the directory object ends.
    TempDir home;
    ScopedEnv homeEnv{"HOME", home.path().string()};
    SimulatedTq500 sim;
    ScopedUsbHost host{sim};
};

// Two frame lists of 256 packets on one pipe, read the way the capture
// engine's readers do: wait for each packet, hand it on, resynchronise with
// the bus frame number when the frame number is 0, queue the list again.
class Reader {
public:
    using PacketSink = std::function<void(const IsocFrame &, const uint8_t *)>;

    // margin is the number of bus frames added to the current frame number when the reader
    // synchronises, a head start that keeps the first read from being due already.
    Reader(platform::UsbInterface *interface, unsigned char pipe, unsigned long long margin)
        : mInterface(interface), mPipe(pipe), mMargin(margin) {
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(usbi_framelist_create(interface, pipe, kPackets, &mFrames[k], &mData[k],
                                            &mSources[k]),
                      kIOReturnSuccess);
        // The packet size is also the stride of the data buffer: packet j of a list starts at j *
        // mMaxPacket, however few bytes actually arrived in the one before.
        EXPECT_EQ(usbi_pipe_max_packet_size(interface, pipe, &mMaxPacket), kIOReturnSuccess);
    }
    // Lists may still be queued at this point; destroying them takes them back from the host, as
    // DestroyTakesBackAListStillInFlight checks.
    ~Reader() {
        for (int k = 0; k < 2; ++k)
            usbi_framelist_destroy(mInterface, &mFrames[k], &mData[k], kPackets, &mSources[k]);
    }

    // Runs `lists` passes; a packet whose status is neither 0 nor
    // kIOReturnUnderrun still goes to the sink.
    IOReturn run(int lists, const PacketSink &sink, std::stop_token stop = {}) {
        // On a new reader passes 1 and 2 meet packets with status kIOReturnInvalid, since neither
        // list has been queued; the sink must skip them. Data begins with pass 3. The list index
        // and frame number outlive the call, so a later run carries on where this one ended.
        for (int pass = 0; pass < lists; ++pass) {
            for (unsigned j = 0; j < kPackets; ++j) {
                IsocFrame *frame = usb_frame_wait(&mFrames[mList][j], stop);
                sink(*frame, mData[mList] + size_t{j} * mMaxPacket);
            }
            // Zero means not synchronised: it is the starting value, and usbi_pipe_read sets it
            // again when it drops a read whose start has passed. Otherwise the number carries over
            // from the last read, so that lists follow each other without a gap.
            if (mFrame == 0) {
                if (const IOReturn status = usbi_get_bus_frame_number(mInterface, &mFrame))
                    return status;
                mFrame += mMargin;
            }
            // The read takes the frame number by address and moves it on by the list's 32 frames
            // (256 packets at 8 a frame). From bus frame 1 with margin 100, the first list starts
            // at 133 and the second at 165. On an error the list index stays as it is.
            if (const IOReturn status = usbi_pipe_read(mInterface, mPipe, mFrames[mList],
                                                       mData[mList], kPackets, &mFrame))
                return status;
            mList = 1 - mList;
        }
        return kIOReturnSuccess;
    }

    // Gives direct access to list k for tests that wait themselves. After run(2) both lists are
    // queued and list 0 is due first.
    IsocFrame *frames(int k) { return mFrames[k]; }
    static constexpr unsigned kPackets = 256;

private:
    // Not owned: the caller's UsbInterfaceRef must outlive the reader, whose destructor still uses
    // this pointer. Declaring the reference before the reader ensures that.
    platform::UsbInterface *mInterface;
    unsigned char mPipe;
    unsigned long long mMargin;
    unsigned short mMaxPacket = 0;
    IsocFrame *mFrames[2] = {};
    unsigned char *mData[2] = {};
    RunLoopSourceRef mSources[2];
    unsigned long long mFrame = 0;
    int mList = 0;
};

// An underrun is a normal delivery here: the packet brought fewer bytes than the pipe's maximum,
// and frActCount tells how many.
bool delivered(const IsocFrame &frame) {
    return frame.status() == kIOReturnSuccess || frame.status() == kIOReturnUnderrun;
}

// A refused search must leave the output reference alone, which is why it starts as a sentinel
// rather than as null.
TEST_F(HwTest, FindsOnlyAnAttachedTq500) {
    struct Case {
        const char *name;
        unsigned vendor, product;
        bool unplugged;
        IOReturn expected;
    };
    // The id 0x10572 cut to 16 bits would be 0x0572 and match the device, so that row shows the
    // ids are compared at full width.
    const Case cases[] = {
        {"attached", 0x0572, 0x8B30, false, kIOReturnSuccess},
        {"other vendor", 0x1234, 0x8B30, false, kIOReturnNoDevice},
        {"other product", 0x0572, 0x8B31, false, kIOReturnNoDevice},
        {"ids beyond 16 bits", 0x10572, 0x8B30, false, kIOReturnNoDevice},
        {"unplugged", 0x0572, 0x8B30, true, kIOReturnNoDevice},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unplugged)
            sim.unplug();
        UsbServiceRef sentinel;
        // Asks the simulator directly instead of calling usb_find, so that setting up the sentinel
        // does not go through the helper under test.
        sim.findDevice(0x0572, 0x8B30, &sentinel);
        UsbServiceRef out = sentinel;
        EXPECT_EQ(usb_find(c.vendor, c.product, &out), c.expected);
        if (c.expected == kIOReturnSuccess)
            EXPECT_NE(out, nullptr);
        else
            EXPECT_EQ(out, sentinel); // unchanged
        sim.replug();
    }
    // One location line for each of the four refused searches and none for the successful one.
    EXPECT_EQ(locationLines(), 4);
}

// The service reference is obtained while the device is present and used after it has left, so
// holding the reference must not be enough to get a device.
TEST_F(HwTest, DeviceOfAServiceThatLeftIsRefused) {
    UsbServiceRef service;
    ASSERT_EQ(usb_find(kTQ500VendorID, kTQ500ProductID, &service), kIOReturnSuccess);
    sim.unplug();
    UsbDeviceRef device;
    EXPECT_EQ(usb_device_get(service, &device), kIOReturnNoDevice);
    EXPECT_EQ(device, nullptr);
}

// The device has interfaces 0 to 3, so 4 is the first index past the end; it must leave the
// reference null and log exactly one location line.
TEST_F(HwTest, InterfaceOpenCountsFromZeroAndEndsAtTheLast) {
    UsbDeviceRef device = openDevice();
    UsbInterfaceRef interface;
    EXPECT_EQ(usbd_interface_open(device.get(), 4, &interface), kIOUSBInterfaceNotFound);
    EXPECT_EQ(interface, nullptr);
    EXPECT_EQ(locationLines(), 1);
    ASSERT_EQ(usbd_interface_open(device.get(), 3, &interface), kIOReturnSuccess);
    // It is open: selecting a setting works.
    EXPECT_EQ(usbi_set_alt_interface(interface.get(), 3), kIOReturnSuccess);
    EXPECT_EQ(usbi_set_alt_interface(nullptr, 3), kIOReturnSuccess);

    // Index 3 was valid a moment ago, so the refusal comes from the closed device and not from the
    // interface number.
    device->close();
    EXPECT_EQ(usbd_interface_open(device.get(), 3, &interface), kIOReturnNotOpen);
}

// Direction, type and packet size are both input and output: they go in as what is wanted, with
// the size as a minimum, and come back as what the pipe found has.
TEST_F(HwTest, PipeSearch) {
    using platform::kUsbAnyDirection, platform::kUsbAnyType, platform::kUsbBulk, platform::kUsbIn,
        platform::kUsbIsochronous, platform::kUsbOut;
    // pipe and maxPacket are compared only in rows that expect success; elsewhere their zeros are
    // fillers.
    struct Case {
        const char *name;
        unsigned char interface, alternate;
        std::vector<SimulatedTq500::Endpoint> endpoints; // empty: the TQ500's own
        unsigned char direction, type;
        unsigned short minimum;
        IOReturn expected;
        unsigned char pipe;
        unsigned short maxPacket;
    };
    // The two rows with too small a pipe differ in what comes after it. If the small pipe is the
    // last one, the result is kIOReturnNoBandwidth; if a later pipe fails to match, here a bulk
    // one, the result is kIOReturnNotFound. The status thus reflects the last pipe looked at.
    const std::vector<Case> cases = {
        {"video pipe", 3, 3, {}, kUsbIn, kUsbIsochronous, 1, kIOReturnSuccess, 1, 3072},
        {"any pipe is the control pipe",
         3,
         3,
         {},
         kUsbAnyDirection,
         kUsbAnyType,
         1,
         kIOReturnSuccess,
         0,
         64},
        {"too small, last pipe",
         2,
         1,
         {},
         kUsbIn,
         kUsbIsochronous,
         257,
         kIOReturnNoBandwidth,
         0,
         0},
        {"too small, a later pipe did not match",
         3,
         3,
         {{0x82, kUsbIsochronous, 3072, 1}, {0x84, kUsbBulk, 512, 0}},
         kUsbIn,
         kUsbIsochronous,
         4096,
         kIOReturnNotFound,
         0,
         0},
        {"no pipe that way", 3, 3, {}, kUsbOut, kUsbIsochronous, 1, kIOReturnNotFound, 0, 0},
        {"no endpoints", 3, 0, {}, kUsbIn, kUsbIsochronous, 1, kIOReturnNotFound, 0, 0},
    };
    UsbDeviceRef device = openDevice();
    // All four interfaces are opened up front so that a row can pick its own by number.
    UsbInterfaceRef interfaces[4];
    for (unsigned i = 0; i < 4; ++i)
        ASSERT_EQ(usbd_interface_open(device.get(), i, &interfaces[i]), kIOReturnSuccess);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.endpoints.empty())
            sim.setEndpoints(c.interface, c.alternate, c.endpoints);
        platform::UsbInterface *interface = interfaces[c.interface].get();
        ASSERT_EQ(usbi_set_alt_interface(interface, c.alternate), kIOReturnSuccess);
        // 99 is no pipe of this device, so finding it unchanged after a refusal proves that
        // nothing was stored.
        unsigned char direction = c.direction, type = c.type, interval = 0, pipe = 99;
        unsigned short maxPacket = c.minimum;
        EXPECT_EQ(usbi_pipe_search(interface, &direction, &type, &maxPacket, &interval, &pipe),
                  c.expected);
        if (c.expected == kIOReturnSuccess) {
            EXPECT_EQ(pipe, c.pipe);
            EXPECT_EQ(maxPacket, c.maxPacket);
        } else {
            EXPECT_EQ(pipe, 99); // nothing written back
        }
    }
}

// A failed search must not leave an interface behind: after the endpoint shrinks to size 0 the
// output reference stays null, although the same interface and setting worked before.
TEST_F(HwTest, FindPipeOpensTheInterfaceOrGivesItUp) {
    UsbDeviceRef device = openDevice();
    unsigned char pipe = 0;
    UsbInterfaceRef audio = openAudio(device, &pipe);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(pipe, 1);
    unsigned short maxPacket = 0;
    EXPECT_EQ(usbi_pipe_max_packet_size(audio.get(), pipe, &maxPacket), kIOReturnSuccess);
    EXPECT_EQ(maxPacket, SimulatedTq500::kDefaultAudioMaxPacketSize);

    // An audio endpoint of size 0 is no pipe to read from.
    sim.setAudioMaxPacketSize(0);
    EXPECT_EQ(usbi_pipe_max_packet_size(audio.get(), pipe, &maxPacket), kIOReturnNoBandwidth);
    UsbInterfaceRef none;
    EXPECT_EQ(usbd_find_pipe(device.get(), 2, 1, platform::kUsbIsochronous, platform::kUsbIn, &none,
                             &pipe),
              kIOReturnNoBandwidth);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(usbd_find_pipe(device.get(), 2, 5, platform::kUsbIsochronous, platform::kUsbIn, &none,
                             &pipe),
              kIOReturnBadArgument); // no such alternate setting
}

// kIOReturnInvalid marks a packet that has not been queued yet; readers rely on it to tell a new
// list from a received one. Each request count equals the pipe's maximum packet size.
TEST_F(HwTest, NewFrameListIsUnfilledAndSized) {
    UsbDeviceRef device = openDevice();
    UsbInterfaceRef video = openVideo(device);
    IsocFrame *frames = nullptr;
    unsigned char *packets = nullptr;
    RunLoopSourceRef source;
    ASSERT_EQ(usbi_framelist_create(video.get(), 1, 256, &frames, &packets, &source),
              kIOReturnSuccess);
    for (unsigned j = 0; j < 256; ++j) {
        EXPECT_EQ(frames[j].status(), kIOReturnInvalid);
        EXPECT_EQ(frames[j].frReqCount, 3072);
    }
    packets[256 * 3072 - 1] = 1; // the whole buffer is there
    EXPECT_TRUE(source && source->isValid());
    // Destroy takes the addresses of the handles and nulls them, so a stale pointer is not left
    // with the caller.
    EXPECT_EQ(usbi_framelist_destroy(video.get(), &frames, &packets, 256, &source),
              kIOReturnSuccess);
    EXPECT_EQ(frames, nullptr);
    EXPECT_EQ(packets, nullptr);
    EXPECT_EQ(source, nullptr);

    // A pipe the setting does not have makes no list.
    EXPECT_EQ(usbi_framelist_create(video.get(), 2, 256, &frames, &packets, &source),
              kIOUSBUnknownPipeErr);
    EXPECT_EQ(frames, nullptr);
}

// A read that comes too late is not an error to the caller: it returns success, sets the frame
// number to 0 and leaves the packets unqueued. The zero is what makes Reader fetch the bus frame
// number again before its next read.
TEST_F(HwTest, ReadWhoseStartHasPassedIsDroppedAndResynchronises) {
    struct Case {
        const char *name;
        bool injected; // refused by the host on this call, whatever the frame
    };
    UsbDeviceRef device = openDevice();
    UsbInterfaceRef video = openVideo(device);
    {
        // The first two passes only queue; passes 3 and 4 wait through both lists, which fill bus
        // frames 133 to 196. That leaves the bus well beyond the frame the first case asks for.
        Reader reader(video.get(), 1, 100); // moves the bus well past frame 32
        ASSERT_EQ(reader.run(4, [](const IsocFrame &, const uint8_t *) {}), kIOReturnSuccess);
    }
    for (const Case &c : {Case{"start frame passed", false}, Case{"host says too old", true}}) {
        SCOPED_TRACE(c.name);
        IsocFrame *frames = nullptr;
        unsigned char *data = nullptr;
        RunLoopSourceRef source;
        ASSERT_EQ(usbi_framelist_create(video.get(), 1, 256, &frames, &data, &source),
                  kIOReturnSuccess);
        unsigned long long frame = 0; // frame 0 + 32 is long gone
        // This start lies in the future, so only the host's refusal can cause the drop; the other
        // case depends on the frame number alone.
        if (c.injected) {
            ASSERT_EQ(usbi_get_bus_frame_number(video.get(), &frame), kIOReturnSuccess);
            frame += 1000; // well ahead
            sim.refuseReadAsTooOld(Stream::Video, 1);
        }
        // The search below starts at this offset, so the message logged by the first case cannot
        // satisfy the second.
        const size_t logged = log().size();
        EXPECT_EQ(usbi_pipe_read(video.get(), 1, frames, data, 256, &frame), kIOReturnSuccess);
        EXPECT_EQ(frame, 0u);
        for (unsigned j = 0; j < 256; ++j)
            ASSERT_EQ(frames[j].status(), kIOReturnInvalid) << j;
        EXPECT_NE(log().find(" dropping packets\n", logged), std::string::npos) << log();
        usbi_framelist_destroy(video.get(), &frames, &data, 256, &source);
    }
    // A dropped read is logged as a plain message, without a source location.
    EXPECT_EQ(locationLines(), 0);
}

// A stall is cleared and the request sent once more, and only once. With two stalls the second one
// is returned after a single clear; a short answer is an error of its own and is not retried.
TEST_F(HwTest, ControlRequestRecoversFromOneStall) {
    struct Case {
        const char *name;
        int stalls;
        uint16_t answered; // bytes the bridge answers of 4
        IOReturn expected;
        int clears;
    };
    const Case cases[] = {
        {"no stall", 0, 4, kIOReturnSuccess, 0},
        {"stalls once, then succeeds", 1, 4, kIOReturnSuccess, 1},
        {"stalls twice", 2, 4, kIOUSBPipeStalled, 1},
        {"stalls, then answers short", 1, 2, kIOUSBNotSent2Err, 1},
        {"answers short", 0, 2, kIOUSBNotSent2Err, 0},
    };
    // Register 0x20 answers `answered` bytes however many are asked.
    struct ShortAnswer final : platform::ControlRequestHandler {
        // Answers only request 0x77 and returns nullopt for the others. The reply claims success
        // with a byte count, so the shortfall must be noticed from the length: 2 of 4 bytes gives
        // kIOUSBNotSent2Err.
        std::optional<platform::ControlReply>
        handleControlRequest(const platform::UsbDeviceRequest &request) override {
            if (request.bRequest != 0x77)
                return std::nullopt;
            return platform::ControlReply{kIOReturnSuccess, answered};
        }
        uint16_t answered = 4;
    };
    // Shared with the simulator, so the test can change the answered length between cases without
    // registering the handler again.
    auto handler = std::make_shared<ShortAnswer>();
    sim.addControlRequestHandler(handler);
    UsbDeviceRef device = openDevice();
    UsbInterfaceRef video = openVideo(device);
    int clears = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        handler->answered = c.answered;
        sim.stallControlRequests(c.stalls);
        sim.clearControlRequests();
        uint8_t data[4] = {};
        platform::UsbDeviceRequest request{0xC0, 0x77, 0, 0x20, 4, data, 0};
        EXPECT_EQ(usbi_request_raw(video.get(), &request), c.expected);
        // The simulator's clear count runs on across cases, so the expected value is a running
        // sum. The request list is emptied for each case and holds 2 entries after any stall,
        // otherwise 1.
        clears += c.clears;
        EXPECT_EQ(sim.pipeStallClears(), clears);
        EXPECT_EQ(sim.controlRequests().size(), c.stalls ? 2u : 1u);
    }
}

// Splits the bytes of consecutive packets into coded lines and checks the
// stream's shape and the synthetic picture it carries.
class RawStreamCheck {
public:
    // Packet boundaries need not fall on line boundaries, so the bytes are joined first and only
    // examined once reading has ended.
    void add(const uint8_t *bytes, size_t length) {
        mBytes.insert(mBytes.end(), bytes, bytes + length);
    }

    // Each whole field: its rows 0 (or 1) to 478 (or 479) in steps of two,
    // then `blankingLines` blanking lines; whole pictures numbered in turn.
    void check(int blankingLines) const {
        // Reading may begin in the middle of a line; bytes before the first line code are skipped.
        // From there on a code must stand exactly every 4 + 1440 bytes, and a lost byte shows as a
        // missing code.
        size_t at = 0;
        while (at + 4 <= mBytes.size() && !isCode(at))
            ++at;
        int lines = 0, fields = 0, frames = 0;
        int field = -1, nextRow = -1, blanks = 0, frame = -1;
        for (; at + 4 + 1440 <= mBytes.size(); at += 4 + 1440, ++lines) {
            ASSERT_TRUE(isCode(at)) << "line " << lines << " is not 1,440 bytes";
            const uint8_t code = mBytes[at + 3];
            ASSERT_TRUE(code & 0x80);
            // In the code's fourth byte bit 6 is the field and bit 5 marks a blanking line: 0x80
            // is a picture line of field 0, 0xC0 one of field 1, 0xA0 a blanking line of field 0.
            const int codeField = (code >> 6) & 1;
            if (codeField != field) {
                // The first field seen may have started before the capture, so it is not checked;
                // the count reaches 2 only when the second begins. A whole field 0 ends with row
                // 478 and leaves nextRow at 480, a whole field 1 ends with 479 and leaves 481.
                if (fields >= 2) { // the field that ended was whole
                    ASSERT_EQ(nextRow, 480 + field);
                    ASSERT_EQ(blanks, blankingLines);
                }
                field = codeField;
                nextRow = field;
                blanks = 0;
                ++fields;
            }
            if (code & 0x20) {
                ++blanks;
                continue;
            }
            // blanks is reset only when the field changes, so a nonzero count here means that a
            // picture line came after blanking within one field.
            ASSERT_EQ(blanks, 0) << "a picture line after blanking, line " << lines;
            const uint8_t *line = mBytes.data() + at + 4;
            const int row = SyntheticPicture::rowOf(line[1], line[3]);
            if (fields >= 2) {
                ASSERT_EQ(row, nextRow) << "line " << lines;
            }
            nextRow = row + 2;
            const int number = SyntheticPicture::frameOf(line[3]);
            // Row 0 opens a new picture, whose number must follow the last one modulo 16, so 15 is
            // followed by 0. The other rows must carry the number of the picture they belong to;
            // before the first row 0 that number is unknown and not checked.
            if (row == 0) {
                if (frame >= 0) {
                    ASSERT_EQ(number, (frame + 1) % 16);
                }
                frame = number;
                ++frames;
            } else if (frame >= 0) {
                ASSERT_EQ(number, frame);
            }
            // A line has 360 pixel pairs of 4 bytes. The first byte of each is the blue difference
            // for that position, and the second has the same value across the whole line.
            for (int pair = 0; pair < 360; ++pair) {
                ASSERT_EQ(line[4 * pair], SyntheticPicture::blueDifference(pair));
                ASSERT_EQ(line[4 * pair + 1], line[1]);
            }
        }
        // Keeps the check from passing on a stream too short or empty to have exercised the loop.
        EXPECT_GT(frames, 3);
    }

private:
    // The caller must make sure that at + 4 bytes lie within the buffer; there is no bounds check
    // here.
    bool isCode(size_t at) const {
        return mBytes[at] == 0xFF && mBytes[at + 1] == 0 && mBytes[at + 2] == 0;
    }
    std::vector<uint8_t> mBytes;
};

TEST_F(HwTest, VideoReadThroughFrameListsCarriesTheSyntheticPicture) {
    for (int blanking : {0, 20}) {
        SCOPED_TRACE(blanking);
        sim.setBlankingLines(blanking);
        UsbDeviceRef device = openDevice();
        UsbInterfaceRef video = openVideo(device);
        Reader reader(video.get(), 1, 100);
        RawStreamCheck stream;
        int packets = 0;
        // An ASSERT inside this lambda leaves only the lambda, and reading goes on. The packet
        // count after the run exposes a packet that was turned away.
        const IOReturn status = reader.run(14, [&](const IsocFrame &frame, const uint8_t *data) {
            if (frame.status() == kIOReturnInvalid)
                return; // a list not queued yet
            ASSERT_TRUE(delivered(frame)) << frame.status();
            EXPECT_LE(frame.frActCount, 3072);
            stream.add(data, frame.frActCount);
            ++packets;
        });
        EXPECT_EQ(status, kIOReturnSuccess);
        // 14 passes less the two that only queue the lists.
        EXPECT_EQ(packets, 12 * 256);
        stream.check(blanking);
    }
}

TEST_F(HwTest, LostVideoPacketsAreReportedAsNotSent) {
    UsbDeviceRef device = openDevice();
    UsbInterfaceRef video = openVideo(device);
    Reader reader(video.get(), 1, 100);
    // Both lists are queued but none of their packets has been waited for, so the two lost packets
    // are the first two of list 0.
    ASSERT_EQ(reader.run(2, [](const IsocFrame &, const uint8_t *) {}), kIOReturnSuccess);
    sim.losePackets(Stream::Video, 2);
    std::vector<IOReturn> statuses;
    ASSERT_EQ(reader.run(1, [&](const IsocFrame &frame,
                                const uint8_t *) { statuses.push_back(frame.status()); }),
              kIOReturnSuccess);
    EXPECT_EQ(statuses[0], kIOUSBNotSent2Err);
    EXPECT_EQ(statuses[1], kIOUSBNotSent2Err);
    EXPECT_EQ(statuses[2], kIOReturnUnderrun);
}

// The synthetic picture as the frame ring holds it: the centre 640 of the
// 720 pixels (pixel pairs 20 to 339) of each row, picture number n.
std::vector<uint8_t> syntheticFrame(uint64_t n) {
    // Each row skips 20 pixel pairs of 4 bytes, hence the offset of 80 into the 1440-byte line.
    std::vector<uint8_t> frame(Device::kFrameBytes);
    uint8_t line[1440];
    for (int row = 0; row < 480; ++row) {
        SyntheticPicture().fillLine(n, row, line);
        std::copy(line + 80, line + 80 + Device::kFrameRowBytes,
                  frame.begin() + row * Device::kFrameRowBytes);
    }
    return frame;
}

// A Device is given up through release(), so unique_ptr needs this in place of its default delete.
struct FreeDevice {
    void operator()(Device *device) const { device->release(); }
};

// The capture path end to end below the engine: the simulated stream read
// through usbi_pipe_read and usb_frame_wait, parsed into the frame ring.
TEST_F(HwTest, SimulatedStreamParsedFromTheReadPathGivesTheSyntheticPicture) {
    for (int blanking : {0, 20}) {
        SCOPED_TRACE(blanking);
        sim.setBlankingLines(blanking);
        std::unique_ptr<Device, FreeDevice> engine(new Device);
        ASSERT_TRUE(engine->init());
        UsbDeviceRef device = openDevice();
        UsbInterfaceRef video = openVideo(device);
        Reader reader(video.get(), 1, 100);
        IOReturn parsed = kIOReturnSuccess;
        ASSERT_EQ(reader.run(14,
                             [&](const IsocFrame &frame, const uint8_t *data) {
                                 const IOReturn status =
                                     packet_parse_video(engine.get(), &frame, data);
                                 // kIOReturnInvalid is passed over because the first two passes
                                 // hand on packets that were not queued yet. Of the other errors
                                 // the first is kept, so later packets cannot hide it.
                                 if (status != kIOReturnInvalid && parsed == kIOReturnSuccess)
                                     parsed = status;
                             }),
                  kIOReturnSuccess);
        EXPECT_EQ(parsed, kIOReturnSuccess);
        ASSERT_GT(engine->frames_pending, 3);

        // The newest completed frame is one whole synthetic picture.
        const unsigned char *complete = engine->buf_complete;
        // The picture number is known only modulo 16, which is enough to rebuild the expected
        // bytes. Byte 3 plays the same part here as in a full line, because the crop removes whole
        // 4-byte pairs.
        const uint64_t n = SyntheticPicture::frameOf(complete[3]);
        const std::vector<uint8_t> expected = syntheticFrame(n);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), complete))
            << "first difference at byte "
            << std::mismatch(expected.begin(), expected.end(), complete).first - expected.begin();

        // Published, each row is blended with the one below.
        unsigned long index = 9;
        // The index starts at 9, which names none of the ring's buffers, so getFrame has to store
        // a real one.
        ASSERT_EQ(engine->getFrame(&index), 0);
        const unsigned char *shown = engine->buf_base + index * Device::kFrameBytes;
        const size_t rowBytes = Device::kFrameRowBytes;
        // Both terms come from the unblended picture, so a row must be mixed with the row below
        // before that one is itself changed. Halves round down: 40 and 43 give 41. The loop stops
        // before the last row, which has none below it.
        for (size_t i = 0; i + rowBytes < expected.size(); ++i)
            ASSERT_EQ(shown[i], (expected[i] + expected[i + rowBytes]) / 2) << i;
    }
}

// The audio reader and the video reader on threads of their own, as in a
// capture session: on the virtual clock neither loses a packet.
TEST_F(HwTest, AudioAndVideoReadersOnTwoThreadsLoseNothing) {
    UsbDeviceRef device = openDevice();
    UsbInterfaceRef video = openVideo(device);
    std::vector<int16_t> left;
    // Both begin as errors, so a thread that leaves early through an ASSERT cannot look
    // successful.
    IOReturn audioStatus = kIOReturnError, videoStatus = kIOReturnError;
    // left is written by this thread alone and read only after the join. Until both joins are done
    // this test must not return early, since destroying a joinable std::thread ends the program.
    std::thread audioThread([&] {
        unsigned char pipe = 0;
        UsbInterfaceRef audio = openAudio(device, &pipe);
        ASSERT_NE(audio, nullptr);
        Reader reader(audio.get(), pipe, 0);
        audioStatus = reader.run(14, [&](const IsocFrame &frame, const uint8_t *data) {
            if (frame.status() == kIOReturnInvalid)
                return;
            ASSERT_EQ(frame.status(), kIOReturnUnderrun);
            ASSERT_EQ(frame.frActCount, 24); // six frames a microframe
            // A sound frame is 4 bytes, two 16-bit little-endian samples, and the first is the
            // left one; six of them make the 24 bytes.
            for (int i = 0; i < 6; ++i)
                left.push_back(static_cast<int16_t>(data[4 * i] | data[4 * i + 1] << 8));
        });
    });
    std::thread videoThread([&] {
        Reader reader(video.get(), 1, 100);
        RawStreamCheck stream;
        videoStatus = reader.run(14, [&](const IsocFrame &frame, const uint8_t *data) {
            if (frame.status() != kIOReturnInvalid)
                stream.add(data, frame.frActCount);
        });
        stream.check(0);
    });
    audioThread.join();
    videoThread.join();
    EXPECT_EQ(audioStatus, kIOReturnSuccess);
    EXPECT_EQ(videoStatus, kIOReturnSuccess);
    // Twelve lists of 256 packets with six samples each, 18432 in all.
    ASSERT_EQ(left.size(), 12u * 256 * 6);
    // The left channel counts up by one, so a lost or repeated packet shows as a different step.
    // The cast keeps this true at the wrap: -32768 - 32767 is -65535, which is 1 in 16 bits.
    for (size_t i = 1; i < left.size(); ++i)
        ASSERT_EQ(static_cast<int16_t>(left[i] - left[i - 1]), 1) << i;
}

TEST_F(HwTest, AudioEndpointSmallerThanTheSoundLosesTheRest) {
    // Only whole 4-byte frames are sent: 18 bytes hold four of them, 16 bytes, and the 2 left over
    // stay unused, so the packet still counts as an underrun.
    sim.setAudioMaxPacketSize(18); // four whole frames
    UsbDeviceRef device = openDevice();
    unsigned char pipe = 0;
    UsbInterfaceRef audio = openAudio(device, &pipe);
    ASSERT_NE(audio, nullptr);
    Reader reader(audio.get(), pipe, 0);
    std::vector<int16_t> firsts;
    ASSERT_EQ(reader.run(3,
                         [&](const IsocFrame &frame, const uint8_t *data) {
                             if (frame.status() == kIOReturnInvalid)
                                 return;
                             EXPECT_EQ(frame.frActCount, 16);
                             EXPECT_EQ(frame.status(), kIOReturnUnderrun);
                             firsts.push_back(static_cast<int16_t>(data[0] | data[1] << 8));
                         }),
              kIOReturnSuccess);
    ASSERT_GT(firsts.size(), 1u);
    // The sample counter advances by the six frames of a microframe even though only four fit, so
    // the start of the next packet shows the loss.
    EXPECT_EQ(static_cast<int16_t>(firsts[1] - firsts[0]), 6); // a microframe's six, two lost
}

TEST_F(HwTest, PacketThatIsNeverStampedEndsTheWaitNotResponding) {
    UsbDeviceRef device = openDevice();
    UsbInterfaceRef video = openVideo(device);
    Reader reader(video.get(), 1, 100);
    ASSERT_EQ(reader.run(2, [](const IsocFrame &, const uint8_t *) {}), kIOReturnSuccess);
    sim.hangPackets(Stream::Video, true);
    const uint64_t before = sim.busMicroframe();
    // Without a stop token the wait ends by its own limit, writing the status into the packet
    // itself and logging one location line.
    IsocFrame *first = usb_frame_wait(reader.frames(0));
    EXPECT_EQ(first->status(), kIOReturnNotResponding);
    EXPECT_EQ(first->frActCount, 0);
    EXPECT_EQ(locationLines(), 1);
    // Its list starts at bus frame 1 + 100 + 32; the wait gave up a second
    // after the packet's slot.
    EXPECT_EQ(before, 0u);
    // Bus frame 1 begins at microframe 0, so frame 133 begins at 132 * 8 = 1056. The packet's slot
    // ends at 1057, and 8000 microframes, one second, bring the bus to 9057.
    EXPECT_EQ(sim.busMicroframe(), (1 + 100 + 32 - 1) * 8 + 1 + 8000u);
}

TEST_F(HwTest, StopEndsTheWaitForAPacketThatDoesNotCome) {
    UsbDeviceRef device = openDevice();
    UsbInterfaceRef video = openVideo(device);
    Reader reader(video.get(), 1, 100);
    ASSERT_EQ(reader.run(2, [](const IsocFrame &, const uint8_t *) {}), kIOReturnSuccess);
    std::stop_source stop;
    // The stop is requested before either wait, so the two results differ only in whether the
    // device still delivers packets.
    stop.request_stop();

    // With the device streaming, a stop does not cut the packet short.
    IsocFrame *streaming = usb_frame_wait(reader.frames(0), stop.get_token());
    EXPECT_TRUE(delivered(*streaming)) << streaming->status();

    sim.hangPackets(Stream::Video, true);
    const uint64_t before = sim.busMicroframe();
    IsocFrame *hung = usb_frame_wait(reader.frames(1), stop.get_token());
    EXPECT_EQ(hung->status(), kIOReturnAborted);
    // List 1 follows list 0 by 256 packets; given up 100 ms (800
    // microframes) past due, not a second.
    EXPECT_EQ(sim.busMicroframe() - before, 256u + 800);
}

TEST_F(HwTest, StopFromAnotherThreadWakesAWaitingReader) {
    // The stop arrives 20 ms later from another thread, so the bus has to run in real time here.
    // The simulator is declared before its host and before the interfaces and reader, and so
    // outlives them all.
    SimulatedTq500 realTime(SimulatedTq500::Clock::RealTime);
    ScopedUsbHost realHost(realTime);
    UsbDeviceRef device = openDevice();
    UsbInterfaceRef video = openVideo(device);
    Reader reader(video.get(), 1, 0);
    ASSERT_EQ(reader.run(2, [](const IsocFrame &, const uint8_t *) {}), kIOReturnSuccess);
    realTime.hangPackets(Stream::Video, true);
    std::stop_source stop;
    // Started only after the last ASSERT: a return between here and the join would destroy a
    // joinable thread and end the program.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.request_stop();
    });
    IsocFrame *hung = usb_frame_wait(reader.frames(0), stop.get_token());
    stopper.join();
    // kIOReturnAborted shows that the stop ended the wait; running into the one-second limit would
    // have given kIOReturnNotResponding.
    EXPECT_EQ(hung->status(), kIOReturnAborted);
}

TEST_F(HwTest, DestroyTakesBackAListStillInFlight) {
    UsbDeviceRef device = openDevice();
    UsbInterfaceRef video = openVideo(device);
    IsocFrame *frames[2] = {};
    unsigned char *packets[2] = {};
    RunLoopSourceRef sources[2];
    for (int k = 0; k < 2; ++k)
        ASSERT_EQ(usbi_framelist_create(video.get(), 1, 256, &frames[k], &packets[k], &sources[k]),
                  kIOReturnSuccess);
    unsigned long long frame = 0;
    ASSERT_EQ(usbi_get_bus_frame_number(video.get(), &frame), kIOReturnSuccess);
    // Both reads share one frame number, which the first moves on, so list 1 takes the slots
    // straight after list 0.
    for (int k = 0; k < 2; ++k)
        ASSERT_EQ(usbi_pipe_read(video.get(), 1, frames[k], packets[k], 256, &frame),
                  kIOReturnSuccess);
    IsocFrame *inFlight = frames[0];
    // This status marks a packet that is queued and not yet stamped, which proves that the list is
    // in flight when it is destroyed. inFlight dangles after the next call and must not be read
    // again.
    ASSERT_EQ(inFlight->status(), kUSBLowLatencyIsochTransferKey);
    ASSERT_EQ(usbi_framelist_destroy(video.get(), &frames[0], &packets[0], 256, &sources[0]),
              kIOReturnSuccess);
    // The bus moves over the freed list's slots: the host must not write
    // there (the address sanitizer would stop the test).
    for (unsigned j = 0; j < 256; ++j)
        EXPECT_TRUE(delivered(*usb_frame_wait(&frames[1][j])));
    usbi_framelist_destroy(video.get(), &frames[1], &packets[1], 256, &sources[1]);
}

TEST_F(HwTest, UnplugDuringReadingEndsTheReader) {
    int left = 0;
    // The observer holds left by reference, so it is removed again before the test ends. The count
    // is checked right after unplug, so the call must come from within it.
    const int observer = sim.addDeviceLeftObserver([&](uint16_t, uint16_t) { ++left; });
    UsbDeviceRef device = openDevice();
    UsbInterfaceRef video = openVideo(device);
    Reader reader(video.get(), 1, 100);
    ASSERT_EQ(reader.run(2, [](const IsocFrame &, const uint8_t *) {}), kIOReturnSuccess);
    sim.unplug();
    EXPECT_EQ(left, 1);
    std::vector<IOReturn> statuses;
    // The waits on list 0 do not end the pass; their packets report the missing device one by one,
    // and the error returned comes from queuing the list again afterwards.
    EXPECT_EQ(reader.run(1, [&](const IsocFrame &frame,
                                const uint8_t *) { statuses.push_back(frame.status()); }),
              kIOReturnNoDevice);
    EXPECT_EQ(statuses.front(), kIOReturnNoDevice);
    uint8_t data[4];
    platform::UsbDeviceRequest request{0xC0, 13, 0xF, 0, 4, data, 0};
    // Control requests must fail in the same way as reads, although the interface reference is
    // still held.
    EXPECT_EQ(usbi_request_raw(video.get(), &request), kIOReturnNoDevice);
    sim.removeDeviceLeftObserver(observer);
}

} // namespace
