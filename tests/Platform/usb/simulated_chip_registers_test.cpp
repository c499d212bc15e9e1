/*
 * Drives the simulated chips with the control requests a driver would send and checks the
 * resulting registers, program bytes and logs. Most tests build a command with word() or use the
 * literal 0x8819, pass it through write() or read(), and both end in send(), which calls the
 * handler directly. State carries over from one command to the next within a test: an open
 * transfer, the read position, scripted values and pending faults all depend on the order of
 * calls. The last test sends the same kind of request through the simulated USB device instead.
 */
#include "Platform/usb/simulated_chip_registers.h"

#include "Platform/app/clock.h"
#include "Platform/usb/simulated_tq500.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace platform;
using Chips = SimulatedChipRegisters;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kMain = Chips::kMainChip;
constexpr uint8_t kFrontEnd = Chips::kFrontEnd;
constexpr uint8_t kSwitch = Chips::kAudioSwitch;

// The bridge's command word: address << 9 | noStart << 6 | speed << 4 |
// subLength << 2 | noStop << 1 | 1.
uint16_t word(uint8_t address, int subLength, bool start = true, bool stop = true) {
    // With address 0x44, a 2-byte sub-address, start and stop, this gives 0x8800 | 0x10 | 0x08 | 1
    // = 0x8819, the literal the tests use for whole main chip transfers. Start and stop are
    // negated because the command's bits mean their absence.
    return static_cast<uint16_t>(address << 9 | !start << 6 | 1 << 4 | subLength << 2 | !stop << 1 |
                                 1);
}

// The bytes stay empty unless the status is success, so comparing them with expected data also
// catches a refused read.
struct Reply {
    IOReturn status;
    Bytes bytes;
};

// Takes the data by value because the handler works on it through pData: a write is read from this
// copy, and a read fills it before it is returned. Its size becomes wLength, so a read must pass a
// buffer of the wanted length. If the handler declines the request, the test fails and
// kIOReturnError is returned.
Reply send(Chips &chips, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
           Bytes data) {
    UsbDeviceRequest raw;
    raw.bmRequestType = requestType;
    raw.bRequest = request;
    raw.wValue = value;
    raw.wIndex = index;
    raw.wLength = static_cast<uint16_t>(data.size());
    raw.pData = data.empty() ? nullptr : data.data();
    const std::optional<ControlReply> reply = chips.handleControlRequest(raw);
    EXPECT_TRUE(reply.has_value());
    if (!reply || reply->status != kIOReturnSuccess)
        return {reply ? reply->status : kIOReturnError, {}};
    EXPECT_EQ(reply->lengthDone, data.size());
    return {reply->status, data};
}
// Type 0x40 is a vendor request to the device, and the port number is the request number.
IOReturn write(Chips &chips, uint16_t value, uint16_t index, Bytes data, uint8_t port = 0) {
    return send(chips, 0x40, port, value, index, std::move(data)).status;
}
// Type 0xC0 is the same towards the host, with 4 added to the port, so port 0 is read by request
// 4. The buffer starts as zeros.
Reply read(Chips &chips, uint16_t value, uint16_t index, uint16_t length, uint8_t port = 0) {
    return send(chips, 0xC0, static_cast<uint8_t>(port + 4), value, index, Bytes(length));
}

TEST(SimulatedChipRegistersTest, MainChipIsOneByteAddressedSpaceWithLittleEndianWords) {
    Chips chips;
    // An I2C write of four bytes at 0x0414 with speed 1, whole transfer.
    ASSERT_EQ(write(chips, 0x8819, 0x0414, {0x44, 0x33, 0x22, 0x11}), kIOReturnSuccess);
    EXPECT_EQ(chips.registerValue(kMain, 0x414), 0x11223344u);
    EXPECT_EQ(read(chips, 0x8819, 0x0415, 1).bytes, Bytes{0x33});
    // This read crosses the word boundary: 0x415 to 0x417 were written, while 0x418 was not and
    // reads as 0.
    EXPECT_EQ(read(chips, 0x8819, 0x0415, 4).bytes, (Bytes{0x33, 0x22, 0x11, 0x00}));
    // Byte 0x416 is bits 16-23 of 0x414.
    ASSERT_EQ(write(chips, 0x8819, 0x0416, {0xAB}), kIOReturnSuccess);
    EXPECT_EQ(chips.registerValue(kMain, 0x414), 0x11AB3344u);
    // The log keeps each write as it was sent, with its start register, little-endian value and
    // byte count; the later byte is not merged into the first entry.
    EXPECT_EQ(chips.writes(kMain),
              (std::vector<Chips::RegisterWrite>{{0x414, 0x11223344, 4}, {0x416, 0xAB, 1}}));
    EXPECT_EQ(chips.reads(kMain, 0x415), 2);
}

TEST(SimulatedChipRegistersTest, ProgramPortTakesEveryDataByteOfASplitTransfer) {
    Chips chips;
    // 0x802 written as part of the control register is a register byte.
    ASSERT_EQ(write(chips, 0x8819, 0x0800, {0x00, 0x00, 0x00, 0x03}), kIOReturnSuccess);
    EXPECT_TRUE(chips.program().empty());
    EXPECT_EQ(chips.registerValue(kMain, 0x800), 0x03000000u);

    // The missing stop leaves the transfer open, so the next two commands must be continuations
    // without a start, and the last of them carries the stop.
    ASSERT_EQ(write(chips, word(kMain, 2, true, false), 0x0802, {1, 2, 3, 4}), kIOReturnSuccess);
    EXPECT_TRUE(chips.transferOpen());
    // Continuations carry the sub-address in their command too; only the
    // data goes on the bus.
    ASSERT_EQ(write(chips, word(kMain, 2, false, false), 0x0802, {5, 6, 7, 8}), kIOReturnSuccess);
    ASSERT_EQ(write(chips, word(kMain, 2, false, true), 0x0802, {9}), kIOReturnSuccess);
    EXPECT_FALSE(chips.transferOpen());
    // A whole transfer to the port adds to it as well.
    ASSERT_EQ(write(chips, 0x8819, 0x0802, {10, 11}), kIOReturnSuccess);
    EXPECT_EQ(chips.program(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(chips.registerValue(kMain, 0x800), 0x03000000u);
    // Program data is not a register write.
    EXPECT_EQ(chips.writes(kMain), (std::vector<Chips::RegisterWrite>{{0x800, 0x03000000, 4}}));
}

TEST(SimulatedChipRegistersTest, OpenTransferOwnsThePortUntilItsStop) {
    Chips chips;
    // Nothing to continue.
    EXPECT_EQ(write(chips, word(kMain, 2, false, true), 0x0802, {1}), kIOUSBPipeStalled);

    ASSERT_EQ(write(chips, word(kMain, 2, true, false), 0x0802, {1, 2, 3, 4}), kIOReturnSuccess);
    struct Case {
        const char *what;
        uint8_t requestType;
        uint16_t value;
    };
    // Each row is sent while a program write to the main chip is open. Only a continuation to the
    // same device in the same direction would fit, so all of these must stall.
    const Case refused[] = {
        {"a whole transfer to another device", 0x40, word(kFrontEnd, 2)},
        {"a whole transfer to the same device", 0x40, word(kMain, 2)},
        {"a new start without stop", 0x40, word(kMain, 2, true, false)},
        {"a continuation to another device", 0x40, word(kFrontEnd, 2, false, true)},
        {"a continuation in the other direction", 0xC0, word(kMain, 2, false, true)},
    };
    for (const Case &c : refused) {
        // The request number has to agree with the direction: 0 writes and 4 reads on port 0.
        const uint8_t request = c.requestType == 0x40 ? 0 : 4;
        EXPECT_EQ(send(chips, c.requestType, request, c.value, 0x0010, {0x55}).status,
                  kIOUSBPipeStalled)
            << c.what;
        // A refusal must not close the transfer, or the rows after it would no longer test an open
        // one.
        EXPECT_TRUE(chips.transferOpen()) << c.what;
    }
    EXPECT_EQ(chips.registerValue(kFrontEnd, 0x10, 1), 0u);
    EXPECT_EQ(chips.registerValue(kMain, 0x10, 1), 0u);

    // The proper continuation still works after the refusals, and its stop frees the port for the
    // front end.
    ASSERT_EQ(write(chips, word(kMain, 2, false, true), 0x0802, {5}), kIOReturnSuccess);
    EXPECT_EQ(write(chips, word(kFrontEnd, 2), 0x0010, {0x55}), kIOReturnSuccess);
    EXPECT_EQ(chips.program(), (Bytes{1, 2, 3, 4, 5}));
}

TEST(SimulatedChipRegistersTest, DevicesAnswerByAddressOnPortZeroOnly) {
    Chips chips;
    // Front end: 2-byte sub-address, low byte first.
    ASSERT_EQ(write(chips, word(kFrontEnd, 2), 0x0061, {0x12, 0x34}), kIOReturnSuccess);
    EXPECT_EQ(chips.registerValue(kFrontEnd, 0x61, 1), 0x12u);
    EXPECT_EQ(chips.registerValue(kFrontEnd, 0x62, 1), 0x34u);
    // Audio switch: 1-byte sub-address.
    ASSERT_EQ(write(chips, word(kSwitch, 1), 0x0E, {0x80}), kIOReturnSuccess);
    EXPECT_EQ(read(chips, word(kSwitch, 1), 0x0E, 1).bytes, Bytes{0x80});
    // The switch write at 0x0E must not show up at the same number in the main chip, as each
    // device has registers of its own.
    EXPECT_EQ(chips.registerValue(kMain, 0x0E, 1), 0u);

    // No device answers at 0x50, and the main chip does not answer on port 1, so these stall
    // without touching a register.
    EXPECT_EQ(write(chips, word(0x50, 2), 0x0000, {1}), kIOUSBPipeStalled);
    EXPECT_EQ(read(chips, word(0x50, 1), 0x00, 1).status, kIOUSBPipeStalled);
    EXPECT_EQ(write(chips, 0x8819, 0x0010, {1}, /*port*/ 1), kIOUSBPipeStalled);
    EXPECT_EQ(chips.registerValue(kMain, 0x10, 1), 0u);
    // A device that does not answer ends the transfer it was addressed in.
    ASSERT_EQ(write(chips, word(0x50, 2, true, false), 0x0000, {1}), kIOUSBPipeStalled);
    EXPECT_FALSE(chips.transferOpen());
}

TEST(SimulatedChipRegistersTest, SubAddressBytesAreTheFirstBytesTheDeviceReceives) {
    Chips chips;
    // A 2-byte sub-address to the audio switch: its second byte is data.
    ASSERT_EQ(write(chips, word(kSwitch, 2), 0x120E, {0x80}), kIOReturnSuccess);
    // The bus carries 0x0E, 0x12, 0x80. The switch takes 0x0E as its sub-address, stores 0x12
    // there and 0x80 at 0x0F, which read together as 0x8012.
    EXPECT_EQ(chips.registerValue(kSwitch, 0x0E, 2), 0x8012u);
    // A read without sub-address goes on from where the last access ended.
    EXPECT_EQ(read(chips, word(kSwitch, 0), 0, 1).bytes, Bytes{0x00});
    // Reading 0x0E moves the position to 0x0F, so the following read without a sub-address finds
    // 0x80. Before this, the position was 0x10, just past the write, where nothing was stored.
    ASSERT_EQ(read(chips, word(kSwitch, 1), 0x0E, 1).status, kIOReturnSuccess);
    EXPECT_EQ(read(chips, word(kSwitch, 0), 0, 1).bytes, Bytes{0x80});
}

TEST(SimulatedChipRegistersTest, MalformedCommandsAreStalled) {
    Chips chips;
    struct Case {
        const char *what;
        uint16_t value;
        size_t length;
    };
    // The command rows change 0x8819 in one field each, and the length rows keep the command and
    // change only the data size.
    const Case cases[] = {
        {"bit 0 clear", 0x8818, 1}, {"bit 7 set", 0x8899, 1},
        {"bit 8 set", 0x8919, 1},   {"sub-address length 3", 0x881D, 1},
        {"no data", 0x8819, 0},     {"256 data bytes", 0x8819, 256},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(write(chips, c.value, 0x0010, Bytes(c.length, 0x77)), kIOUSBPipeStalled)
            << c.what;
    }
    EXPECT_EQ(chips.registerValue(kMain, 0x10, 1), 0u);
    // Stalled commands are logged too, one entry for each row.
    EXPECT_EQ(chips.transcript().size(), std::size(cases));
}

TEST(SimulatedChipRegistersTest, StatusValuesHoldAgainstHostWritesAndResets) {
    Chips chips;
    // Values set here come from the test, not over the bus, so they add nothing to the transcript.
    // The status value outlasts a reset, while the plain register at 0x420 goes back to 0.
    chips.setStatus(kMain, 0x40C, 0x00300400);
    chips.setRegister(kMain, 0x420, 0xCAFE);
    ASSERT_EQ(write(chips, 0x8819, 0x0802, {1, 2}), kIOReturnSuccess);
    ASSERT_EQ(write(chips, 0x8819, 0x040C, {0xFF, 0xFF, 0xFF, 0xFF}), kIOReturnSuccess);
    // The host's write of 0xFF bytes was accepted but changed nothing: 0x00300400 still reads
    // back, low byte first.
    EXPECT_EQ(read(chips, 0x8819, 0x040C, 4).bytes, (Bytes{0x00, 0x04, 0x30, 0x00}));

    chips.deviceReset();
    EXPECT_EQ(chips.registerValue(kMain, 0x40C), 0x00300400u);
    EXPECT_EQ(chips.registerValue(kMain, 0x420), 0u);
    EXPECT_TRUE(chips.program().empty());
    // The two writes and the read remain, since a reset clears device state but not the log.
    EXPECT_EQ(chips.transcript().size(), 3u);
}

TEST(SimulatedChipRegistersTest, ScriptedReadsAnswerInTurnAndTheLastStays) {
    Chips chips;
    chips.scriptReads(kMain, 0x804, {0x0100, 0x0E00});
    EXPECT_EQ(read(chips, 0x8819, 0x0804, 4).bytes, (Bytes{0x00, 0x01, 0x00, 0x00}));
    // A byte read takes the next value's low byte only.
    EXPECT_EQ(read(chips, 0x8819, 0x0805, 1).bytes, Bytes{0x01});
    // The read at 0x0805 returned bits 8-15 of the value already given, 0x0100, and did not
    // advance the script. This read starts at 0x0804 and so moves on to 0x0E00.
    EXPECT_EQ(read(chips, 0x8819, 0x0804, 2).bytes, (Bytes{0x00, 0x0E}));
    EXPECT_EQ(read(chips, 0x8819, 0x0804, 4).bytes, (Bytes{0x00, 0x0E, 0x00, 0x00}));
    EXPECT_EQ(chips.reads(kMain, 0x804), 3);
}

TEST(SimulatedChipRegistersTest, InjectedFaults) {
    using Fault = Chips::Fault;
    {
        SCOPED_TRACE("the third write to a register fails on the bus, once");
        Chips chips;
        // The skip count lets two matching writes pass and the third fails. The fault is then used
        // up, so the fourth write succeeds.
        chips.injectFault({.address = kMain, .reg = 0x420, .read = false, .skip = 2});
        for (uint8_t v = 1; v <= 4; ++v) {
            ASSERT_EQ(write(chips, 0x8819, 0x0420, {v}), v == 3 ? kIOReturnNotResponding : 0);
        }
        EXPECT_EQ(read(chips, 0x8819, 0x0420, 1).bytes, Bytes{4});
        // The failed write leaves no entry here, so 1, 2 and 4 remain.
        EXPECT_EQ(chips.writes(kMain).size(), 3u);
    }
    {
        SCOPED_TRACE("a failure on the bus ends the open transfer");
        Chips chips;
        // Without an address, the fault matches on the register alone.
        chips.injectFault({.reg = 0x802, .skip = 1});
        ASSERT_EQ(write(chips, word(kMain, 2, true, false), 0x0802, {1}), kIOReturnSuccess);
        EXPECT_EQ(write(chips, word(kMain, 2, false, false), 0x0802, {2}), kIOReturnNotResponding);
        EXPECT_FALSE(chips.transferOpen());
        // The fault is already spent; this stalls because there is no open transfer left to
        // continue.
        EXPECT_EQ(write(chips, word(kMain, 2, false, true), 0x0802, {3}), kIOUSBPipeStalled);
        EXPECT_EQ(chips.program(), Bytes{1});
    }
    {
        SCOPED_TRACE("a stall refuses the command before it runs; the retry goes through");
        Chips chips;
        // With neither address nor register given, every command counts towards the skip. Unlike a
        // bus failure, the stall keeps the transfer open, so the same continuation can be sent
        // again.
        chips.injectFault({.skip = 1, .status = kIOUSBPipeStalled});
        ASSERT_EQ(write(chips, word(kMain, 2, true, false), 0x0802, {1}), kIOReturnSuccess);
        EXPECT_EQ(write(chips, word(kMain, 2, false, true), 0x0802, {2}), kIOUSBPipeStalled);
        EXPECT_TRUE(chips.transferOpen());
        EXPECT_EQ(write(chips, word(kMain, 2, false, true), 0x0802, {2}), kIOReturnSuccess);
        EXPECT_EQ(chips.program(), (Bytes{1, 2}));
    }
    {
        SCOPED_TRACE("reads of a register fail every time; writes go through");
        Chips chips;
        chips.injectFault({.address = kMain, .reg = 0x100, .read = true, .count = Fault::kEvery});
        EXPECT_EQ(write(chips, 0x8819, 0x0100, {7}), kIOReturnSuccess);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(read(chips, 0x8819, 0x0100, 1).status, kIOReturnNotResponding);
        // A fault matches the register an access starts at, so a read at 0x0101 passes.
        EXPECT_EQ(read(chips, 0x8819, 0x0101, 1).status, kIOReturnSuccess);
        chips.clearFaults();
        // The value written while reads were failing had been stored all along.
        EXPECT_EQ(read(chips, 0x8819, 0x0100, 1).bytes, Bytes{7});
    }
    {
        SCOPED_TRACE("a device gone from the second command on");
        Chips chips;
        // The first command uses up the skip; after that, every command fails, whatever device it
        // addresses.
        chips.injectFault({.skip = 1, .count = Fault::kEvery, .status = kIOReturnNoDevice});
        EXPECT_EQ(write(chips, word(kSwitch, 1), 0x0F, {0}), kIOReturnSuccess);
        EXPECT_EQ(write(chips, word(kFrontEnd, 2), 0x0000, {0}), kIOReturnNoDevice);
        EXPECT_EQ(read(chips, 0x8819, 0x0100, 1).status, kIOReturnNoDevice);
    }
}

TEST(SimulatedChipRegistersTest, TranscriptHoldsTheDecodedRequests) {
    VirtualClock clock;
    ScopedClock installed(clock);
    clock.advance(std::chrono::milliseconds(5));
    Chips chips;
    ASSERT_EQ(write(chips, 0x8819, 0x0803, {0x0B}), kIOReturnSuccess);
    clock.advance(std::chrono::milliseconds(2));
    // Leaving out the stop keeps this read open on purpose, so that the next whole transfer is
    // refused and the transcript gains a failed entry.
    ASSERT_EQ(read(chips, word(kSwitch, 1, true, false), 0x0E, 2).status, kIOReturnSuccess);
    EXPECT_EQ(write(chips, word(kSwitch, 1), 0x0E, {1}), kIOUSBPipeStalled);

    // A copy, so the references taken from it below do not depend on the log inside the simulator.
    const std::vector<Chips::I2cAccess> transcript = chips.transcript();
    ASSERT_EQ(transcript.size(), 3u);
    const Chips::I2cAccess &w = transcript[0];
    EXPECT_EQ(w.port, 0);
    EXPECT_EQ(w.address, kMain);
    EXPECT_FALSE(w.read);
    EXPECT_EQ(w.reg, 0x803);
    EXPECT_EQ(w.subLength, 2);
    EXPECT_EQ(w.length, 1);
    EXPECT_EQ(w.bytes, Bytes{0x0B});
    EXPECT_TRUE(w.start);
    EXPECT_TRUE(w.stop);
    EXPECT_EQ(w.speed, 1);
    EXPECT_EQ(w.status, kIOReturnSuccess);
    EXPECT_EQ(w.time, std::chrono::milliseconds(5));
    const Chips::I2cAccess &r = transcript[1];
    EXPECT_TRUE(r.read);
    EXPECT_EQ(r.address, kSwitch);
    EXPECT_EQ(r.reg, 0x0E);
    EXPECT_EQ(r.bytes, (Bytes{0, 0}));
    EXPECT_FALSE(r.stop);
    EXPECT_EQ(r.time, std::chrono::milliseconds(7));
    EXPECT_EQ(transcript[2].status, kIOUSBPipeStalled);
    // The refused write carried one byte, but none reached the device, so none is recorded.
    EXPECT_TRUE(transcript[2].bytes.empty());

    chips.clearTranscript();
    EXPECT_TRUE(chips.transcript().empty());
}

TEST(SimulatedChipRegistersTest, GpioIsStoredByBitsAndRecorded) {
    Chips chips;
    // wValue and wIndex together form the 32-bit selector, high half first: 0x0012 and 0x0034 give
    // 0x00120034. Request 9 reads back what request 8 stored under it.
    EXPECT_EQ(send(chips, 0x40, 8, 0x0012, 0x0034, {0xA5, 0x5A}).status, kIOReturnSuccess);
    EXPECT_EQ(send(chips, 0xC0, 9, 0x0012, 0x0034, Bytes(2)).bytes, (Bytes{0xA5, 0x5A}));
    // The alternate requests are a set of their own.
    EXPECT_EQ(send(chips, 0xC0, 11, 0x0012, 0x0034, Bytes(2)).bytes, (Bytes{0, 0}));
    const std::vector<Chips::GpioAccess> gpio = chips.gpioAccesses();
    ASSERT_EQ(gpio.size(), 3u);
    EXPECT_FALSE(gpio[0].read);
    EXPECT_FALSE(gpio[0].alternate);
    EXPECT_EQ(gpio[0].bits, 0x00120034u);
    EXPECT_TRUE(gpio[2].alternate);
}

TEST(SimulatedChipRegistersTest, PluggedIntoTheSimulatorBehindTheBridgeRegisters) {
    SimulatedTq500 sim;
    auto chips = std::make_shared<Chips>();
    // The handler has to be added before requests are sent, so that I2C commands reach the chips.
    sim.addControlRequestHandler(chips);
    std::shared_ptr<UsbService> service;
    ASSERT_EQ(sim.findDevice(0x0572, 0x8B30, &service), kIOReturnSuccess);
    std::shared_ptr<UsbDevice> device;
    ASSERT_EQ(service->createDeviceInterface(&device), kIOReturnSuccess);
    ASSERT_EQ(device->open(), kIOReturnSuccess);
    std::vector<std::shared_ptr<UsbInterface>> interfaces;
    ASSERT_EQ(device->createInterfaceIterator(&interfaces), kIOReturnSuccess);
    UsbInterface &video = *interfaces.at(3);
    ASSERT_EQ(video.open(), kIOReturnSuccess);

    // The data is taken by reference because pData points into it for the call.
    auto request = [&](uint8_t type, uint8_t bRequest, uint16_t value, uint16_t index,
                       Bytes &data) {
        UsbDeviceRequest raw{type,       bRequest, value, index, static_cast<uint16_t>(data.size()),
                             data.data()};
        return video.controlRequest(0, raw);
    };
    Bytes dword{0x78, 0, 0, 0};
    // Request 12 lands in the bridge's own registers, while request 0 below is passed on to the
    // chips.
    EXPECT_EQ(request(0x40, 12, 0x000F, 0x0074, dword), kIOReturnSuccess);
    EXPECT_EQ(sim.bridgeRegisters().value(0x74), 0x78u);
    Bytes data{0x0B};
    EXPECT_EQ(request(0x40, 0, 0x8819, 0x0803, data), kIOReturnSuccess);
    EXPECT_EQ(chips->registerValue(kMain, 0x803, 1), 0x0Bu);
    EXPECT_EQ(request(0x40, 14, 0, 0, data), kIOUSBPipeStalled);

    // Resetting the USB device must reach the added handler as well, which clears the byte written
    // at 0x803.
    device->resetDevice();
    EXPECT_EQ(chips->registerValue(kMain, 0x803, 1), 0u);
}

} // namespace
