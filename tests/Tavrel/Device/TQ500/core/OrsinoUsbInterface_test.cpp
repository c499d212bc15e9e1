/*
 * Checks what goes out over USB for calls on `orsino`, and what the caller gets back when a
 * transfer fails. The tests make a call, then compare the control requests recorded by the
 * simulated device, field by field, with the expected ones. clearRecords() starts a fresh record
 * in the middle of a test but leaves register contents alone, so a value written earlier can still
 * be read back. Faults have to be injected before the call that should meet them.
 */
#include "Tavrel/Device/TQ500/core/OrsinoUsbInterface.h"

#include "tests/Tavrel/Device/TQ500/core/chip_stack_fixture.h"

namespace {

using OrsinoTest = ChipStackTest;

// wValue holds one bit per byte transferred, (1 << len) - 1, so four bytes give 0x000F; wIndex
// holds the register. Request type 0x40 is a vendor request to the device and 0xC0 one from it.
// The low byte goes first, so {0x78, 0, 0, 0} is stored as 0x78.
TEST_F(OrsinoTest, BridgeRegisterRequestsCarryTheByteEnableMask) {
    unsigned char value[4] = {0x78, 0x00, 0x00, 0x00};
    ASSERT_EQ(orsino.setOrsinoRegister(0x74, value, 4), kIOReturnSuccess);
    EXPECT_EQ(requests(), (std::vector<Request>{{0x40, 12, 0x000F, 0x0074, 4, {0x78, 0, 0, 0}}}));
    EXPECT_EQ(sim.bridgeRegisters().value(0x74), 0x78u);

    // Three bytes is a valid length too, with mask 0x7, so lengths are not limited to powers of
    // two.
    struct Case {
        unsigned char len;
        uint16_t mask;
    };
    for (const Case c : {Case{1, 0x1}, Case{2, 0x3}, Case{3, 0x7}, Case{4, 0xF}}) {
        clearRecords();
        unsigned char out[4] = {};
        ASSERT_EQ(orsino.getOrsinoRegister(0x74, out, c.len), kIOReturnSuccess);
        const std::vector<Request> sent = requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].bmRequestType, 0xC0);
        EXPECT_EQ(sent[0].bRequest, 13);
        EXPECT_EQ(sent[0].wValue, c.mask) << int(c.len);
        EXPECT_EQ(sent[0].wIndex, 0x0074);
        EXPECT_EQ(sent[0].wLength, c.len);
        EXPECT_EQ(out[0], 0x78);
    }

    // Lengths outside 1 to 4 are refused before a request is made. The first check spells the code
    // as a number to pin the value behind kIOReturnBadArgument; the cast is there because the
    // literal is unsigned and IOReturn is signed.
    clearRecords();
    unsigned char out[5] = {};
    EXPECT_EQ(orsino.getOrsinoRegister(0x74, out, 5), static_cast<IOReturn>(0xE00002C2));
    EXPECT_EQ(orsino.getOrsinoRegister(0x74, out, 0), kIOReturnBadArgument);
    EXPECT_EQ(orsino.setOrsinoRegister(0x74, out, 5), kIOReturnBadArgument);
    EXPECT_TRUE(requests().empty());
}

// The upper 16 bits of 0x00120034 travel in wValue (0x0012) and the lower 16 in wIndex (0x0034).
// The last argument picks the request pair: 0 writes with 8 and reads with 9, 1 writes with 10 and
// reads with 11.
TEST_F(OrsinoTest, GpioRequestsSplitTheBitsOverValueAndIndex) {
    unsigned char data[2] = {0xA5, 0x5A};
    ASSERT_EQ(orsino.setGpio(0x00120034, data, 2, 0), kIOReturnSuccess);
    ASSERT_EQ(orsino.setGpio(0x00120034, data, 2, 1), kIOReturnSuccess);
    unsigned char in[2] = {};
    ASSERT_EQ(orsino.getGpio(0x00120034, in, 2, 0), kIOReturnSuccess);
    EXPECT_EQ(in[0], 0xA5);
    EXPECT_EQ(in[1], 0x5A);
    ASSERT_EQ(orsino.getGpio(0x00120034, in, 2, 1), kIOReturnSuccess);
    EXPECT_EQ(requests(), (std::vector<Request>{{0x40, 8, 0x0012, 0x0034, 2, {0xA5, 0x5A}},
                                                {0x40, 10, 0x0012, 0x0034, 2, {0xA5, 0x5A}},
                                                {0xC0, 9, 0x0012, 0x0034, 2, {0xA5, 0x5A}},
                                                {0xC0, 11, 0x0012, 0x0034, 2, {0xA5, 0x5A}}}));
}

// A block is port, address, sub-address length, sub-address low byte first, data length, data. The
// command word is 0x44 << 9 (0x8800), plus 0x10 for speed 1, plus 2 << 2 for the two sub-address
// bytes, plus 1: 0x8819. Writes use request 0 and reads request 4.
TEST_F(OrsinoTest, I2cCommandsEncodeAddressSubAddressAndFormat) {
    // Address 0x44 on port 0, sub-address 0x0803, one data byte.
    unsigned char writeBlock[] = {0x00, 0x44, 0x02, 0x03, 0x08, 0x01, 0x0B};
    // The last byte is room for the answer, which the read fills in place.
    unsigned char readBlock[] = {0x00, 0x44, 0x02, 0x03, 0x08, 0x01, 0x00};
    ASSERT_EQ(orsino.sendCommand(writeBlock, sizeof writeBlock, nullptr, 0), kIOReturnSuccess);
    ASSERT_EQ(orsino.sendCommand(nullptr, 0, readBlock, sizeof readBlock), kIOReturnSuccess);
    EXPECT_EQ(requests(), (std::vector<Request>{{0x40, 0, 0x8819, 0x0803, 1, {0x0B}},
                                                {0xC0, 4, 0x8819, 0x0803, 1, {0x0B}}}));
    EXPECT_EQ(readBlock[6], 0x0B);

    // A one-byte sub-address is the byte; none is 0.
    clearRecords();
    unsigned char oneByte[] = {0x00, 0x4C, 0x01, 0x0E, 0x01, 0x80};
    unsigned char noSub[] = {0x00, 0x4C, 0x00, 0x01, 0x00};
    // With both blocks given, the write goes out first and the read second, as two separate
    // requests.
    ASSERT_EQ(orsino.sendCommand(oneByte, sizeof oneByte, noSub, sizeof noSub), kIOReturnSuccess);
    const std::vector<Request> sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].wValue, 0x4C << 9 | 0x10 | 1 << 2 | 1);
    EXPECT_EQ(sent[0].wIndex, 0x000E);
    EXPECT_EQ(sent[1].wValue, 0x4C << 9 | 0x10 | 1);
    EXPECT_EQ(sent[1].wIndex, 0x0000);
}

// The format is kept between calls: bit 1 of the command word is set when no stop follows, bit 6
// when no start precedes. A middle piece, with neither, has both bits set. The whole transfer
// comes last in the table, so the speed check below starts with both bits clear.
TEST_F(OrsinoTest, CommandFormatAndSpeedGoIntoTheCommandWord) {
    struct Case {
        bool start, stop;
        bool bit1, bit6;
    };
    // The pieces of one split transfer, then a whole one.
    const Case cases[] = {{true, false, true, false},
                          {false, false, true, true},
                          {false, true, false, true},
                          {true, true, false, false}};
    for (const Case &c : cases) {
        clearRecords();
        ASSERT_EQ(orsino.setCommandFormat(c.start, c.stop), kIOReturnSuccess);
        unsigned char block[] = {0x00, 0x44, 0x02, 0x02, 0x08, 0x01, 0x11};
        EXPECT_EQ(orsino.sendCommand(block, sizeof block, nullptr, 0), kIOReturnSuccess);
        const std::vector<Request> sent = requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ((sent[0].wValue >> 1) & 1, c.bit1) << c.start << c.stop;
        EXPECT_EQ((sent[0].wValue >> 6) & 1, c.bit6) << c.start << c.stop;
    }

    unsigned char speed = 0;
    ASSERT_EQ(orsino.getI2CSpeed(&speed), kIOReturnSuccess);
    EXPECT_EQ(speed, 1);
    // Speed sits from bit 4 upwards, so going from 1 to 2 turns 0x8819 into 0x8829.
    ASSERT_EQ(orsino.setI2CSpeed(2), kIOReturnSuccess);
    clearRecords();
    unsigned char block[] = {0x00, 0x44, 0x02, 0x03, 0x08, 0x01, 0x0B};
    ASSERT_EQ(orsino.sendCommand(block, sizeof block, nullptr, 0), kIOReturnSuccess);
    EXPECT_EQ(requests().at(0).wValue, 0x8829);
}

// A failed write does not hold back the read, but its status wins over the read's success.
TEST_F(OrsinoTest, SendCommandReportsTheFirstFailure) {
    chips->injectFault({.read = false});
    unsigned char writeBlock[] = {0x00, 0x44, 0x02, 0x00, 0x01, 0x01, 0x5A};
    unsigned char readBlock[] = {0x00, 0x44, 0x02, 0x00, 0x01, 0x01, 0x00};
    // The read is sent after the failed write, and succeeds.
    EXPECT_EQ(orsino.sendCommand(writeBlock, sizeof writeBlock, readBlock, sizeof readBlock),
              kIOReturnNotResponding);
    ASSERT_EQ(requests().size(), 2u);
    EXPECT_EQ(chips->transcript().at(1).status, kIOReturnSuccess);
    EXPECT_EQ(logLines(), std::vector<std::string>{"orsino write error kIOReturnNotResponding"});

    // The earlier fault is used up, so this time the write succeeds and the read's status is what
    // the caller gets.
    chips->injectFault({.read = true, .status = kIOReturnNoDevice});
    EXPECT_EQ(orsino.sendCommand(writeBlock, sizeof writeBlock, readBlock, sizeof readBlock),
              kIOReturnNoDevice);
    EXPECT_EQ(logLines().back(), "orsino read error kIOReturnNoDevice");
    // With neither block there is nothing to send, which counts as success even after a no-device
    // answer.
    EXPECT_EQ(orsino.sendCommand(nullptr, 0, nullptr, 0), kIOReturnSuccess);
}

// The first kIOReturnNoDevice is remembered. Unlike after other write failures, the read of the
// same call is then dropped, and later calls return the same status without touching the bus.
TEST_F(OrsinoTest, AfterANoDeviceAnswerNothingMoreIsSent) {
    unsigned char writeBlock[] = {0x00, 0x44, 0x02, 0x00, 0x01, 0x01, 0x5A};
    unsigned char readBlock[] = {0x00, 0x44, 0x02, 0x00, 0x01, 0x01, 0x00};
    unsigned char value[4] = {0x78, 0, 0, 0};
    EXPECT_FALSE(orsino.deviceGone());
    chips->injectFault({.count = Chips::Fault::kEvery, .status = kIOReturnNoDevice});
    EXPECT_EQ(orsino.sendCommand(writeBlock, sizeof writeBlock, readBlock, sizeof readBlock),
              kIOReturnNoDevice);
    EXPECT_TRUE(orsino.deviceGone());
    EXPECT_EQ(requests().size(), 1u); // the read went unsent too

    // Bridge registers, GPIO and I2C alike: answered at once, unsent, unlogged.
    EXPECT_EQ(orsino.setOrsinoRegister(0x74, value, 4), kIOReturnNoDevice);
    EXPECT_EQ(orsino.getOrsinoRegister(0x74, value, 4), kIOReturnNoDevice);
    EXPECT_EQ(orsino.setGpio(0x00120034, value, 2, 0), kIOReturnNoDevice);
    EXPECT_EQ(orsino.sendCommand(nullptr, 0, readBlock, sizeof readBlock), kIOReturnNoDevice);
    EXPECT_EQ(requests().size(), 1u);
    // The register keeps its initial 0, and the log below still has just the line from the first
    // failure.
    EXPECT_EQ(sim.bridgeRegisters().value(0x74), 0u);
    EXPECT_EQ(logLines(), std::vector<std::string>{"orsino write error kIOReturnNoDevice"});
}

// The fault hits one request, so the repeat gets through: two requests, one cleared stall, and
// success for the caller.
TEST_F(OrsinoTest, AStalledCommandIsSentOnceMore) {
    chips->injectFault({.status = kIOUSBPipeStalled});
    unsigned char block[] = {0x00, 0x44, 0x02, 0x03, 0x08, 0x01, 0x0B};
    EXPECT_EQ(orsino.sendCommand(block, sizeof block, nullptr, 0), kIOReturnSuccess);
    EXPECT_EQ(requests().size(), 2u);
    EXPECT_EQ(sim.pipeStallClears(), 1);
    EXPECT_EQ(chips->registerValue(Chips::kMainChip, 0x803, 1), 0x0Bu);
}

// Both directions check the block against its own length fields before sending, so a bad length
// cannot make the code read or write past the buffer.
TEST_F(OrsinoTest, BlocksThatDoNotHoldTheirLengthsAreRefused) {
    std::vector<unsigned char> tooLong(257, 0);
    tooLong[1] = 0x44;
    tooLong[3] = 0xFF;
    struct Case {
        const char *what;
        std::vector<unsigned char> block;
    };
    // The first block is complete for its stated lengths and fails because sub-addresses stop at
    // two bytes. The third promises four data bytes but holds one.
    const Case cases[] = {
        {"sub-address of 3 bytes", {0x00, 0x44, 0x03, 0x00, 0x08, 0x00, 0x01, 0x00}},
        {"no data", {0x00, 0x44, 0x02, 0x00, 0x08, 0x00}},
        {"data beyond the block", {0x00, 0x44, 0x02, 0x00, 0x08, 0x04, 0x01}},
        {"sub-address beyond the block", {0x00, 0x44, 0x02, 0x00}},
        {"shorter than a header", {0x00, 0x44, 0x00}},
        {"more than 256 bytes", tooLong},
    };
    for (const Case &c : cases) {
        // sendCommand takes a writable pointer, so it gets a copy of the const case.
        std::vector<unsigned char> block = c.block;
        const auto len = static_cast<unsigned int>(block.size());
        EXPECT_EQ(orsino.sendCommand(block.data(), len, nullptr, 0), kIOReturnBadArgument)
            << c.what;
        EXPECT_EQ(orsino.sendCommand(nullptr, 0, block.data(), len), kIOReturnBadArgument)
            << c.what;
    }
    EXPECT_TRUE(requests().empty());
}

// These calls succeed without a recorded request, and InitDevice can be repeated. The effect of
// selectInterface is visible in the packet size of pipe 1 instead.
TEST_F(OrsinoTest, LifecycleOperationsSucceed) {
    EXPECT_EQ(orsino.InitDevice(), kIOReturnSuccess);
    EXPECT_EQ(orsino.InitDevice(), kIOReturnSuccess);
    EXPECT_EQ(orsino.powerDown(), kIOReturnSuccess);
    EXPECT_EQ(orsino.Release(), kIOReturnSuccess);
    EXPECT_EQ(orsino.selectInterface(3, 2), kIOReturnSuccess);
    platform::UsbPipeProperties pipe;
    ASSERT_EQ(video->getPipeProperties(1, &pipe), kIOReturnSuccess);
    EXPECT_EQ(pipe.maxPacketSize, 2 * 1024);
    EXPECT_TRUE(requests().empty());
}

} // namespace
