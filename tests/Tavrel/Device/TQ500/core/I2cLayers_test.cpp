/*
 * Follows I2C transfers from DriverI2C through UsbI2cInterface and the bridge object orsino down
 * to the USB control requests they cause. The driver adds its port, the interface packs the
 * arguments into a command block, and the bridge turns that block into a request. Tests compare
 * the recorded requests with those of a hand-built block or with literal values, and check that
 * refused, empty or unconnected calls send nothing.
 */
#include "Tavrel/Device/TQ500/core/DriverI2C.h"
#include "Tavrel/Device/TQ500/core/UsbI2cInterface.h"

#include "tests/Tavrel/Device/TQ500/core/chip_stack_fixture.h"

namespace {

using I2cLayersTest = ChipStackTest;

TEST_F(I2cLayersTest, WriteSendsTheCommandBlockOfItsArguments) {
    // The sub-address goes low byte first: 03 08 becomes wIndex 0x0803. The device address is
    // shifted left by one in the high byte of wValue, 0x44 giving 0x88.
    const unsigned char sub[] = {0x03, 0x08};
    unsigned char data[] = {0x11, 0x22, 0x33, 0x44};
    ASSERT_TRUE(i2c.write(0x44, 2, sub, 4, data));
    const std::vector<Request> fromDriver = requests();

    // The block the I2C layer builds: 00 44 02 03 08 04 and the data, 10 bytes.
    clearRecords();
    unsigned char block[] = {0x00, 0x44, 0x02, 0x03, 0x08, 0x04, 0x11, 0x22, 0x33, 0x44};
    // A write passes its block as the first buffer and has no answer buffer.
    ASSERT_EQ(orsino.sendCommand(block, 10, nullptr, 0), kIOReturnSuccess);
    EXPECT_EQ(fromDriver, requests());
    EXPECT_EQ(fromDriver,
              (std::vector<Request>{{0x40, 0, 0x8819, 0x0803, 4, {0x11, 0x22, 0x33, 0x44}}}));
}

TEST_F(I2cLayersTest, ReadCopiesTheAnsweredBytes) {
    chips->setRegister(Chips::kMainChip, 0x803, 0x5C, 1);
    const unsigned char sub[] = {0x03, 0x08};
    // The second byte is a guard: a one-byte read must leave 0xEE in place.
    unsigned char out[2] = {0, 0xEE};
    ASSERT_TRUE(i2c.read(0x44, 2, sub, 1, out));
    EXPECT_EQ(out[0], 0x5C);
    EXPECT_EQ(out[1], 0xEE);
    const std::vector<Request> fromDriver = requests();

    // Its 7-byte block: 00 44 02 03 08 01 and room for the byte.
    clearRecords();
    unsigned char block[] = {0x00, 0x44, 0x02, 0x03, 0x08, 0x01, 0x00};
    // A read passes its block as the answer buffer. The block carries the header in and the answer
    // out, so the byte lands at index 6, right behind the six header bytes.
    ASSERT_EQ(orsino.sendCommand(nullptr, 0, block, 7), kIOReturnSuccess);
    EXPECT_EQ(fromDriver, requests());
    EXPECT_EQ(block[6], 0x5C);
    // Without a buffer the answer is dropped.
    EXPECT_TRUE(i2c.read(0x44, 2, sub, 1, nullptr));
}

TEST_F(I2cLayersTest, FailedTransfersAreFalseAndZeroLengthsSendNothing) {
    const unsigned char sub[] = {0x00, 0x01};
    unsigned char byte = 0x77;
    // A zero length counts as success, so a true result does not prove that the chip was reached.
    EXPECT_TRUE(i2c.write(0x44, 2, sub, 0, &byte));
    EXPECT_TRUE(i2c.read(0x44, 2, sub, 0, &byte));
    EXPECT_TRUE(requests().empty());

    // Nothing answers at 0x50.
    EXPECT_FALSE(i2c.write(0x50, 2, sub, 1, &byte));
    // A failed read leaves the caller's buffer as it was, hence the 0x77 below.
    EXPECT_FALSE(i2c.read(0x50, 2, sub, 1, &byte));
    EXPECT_EQ(byte, 0x77);
    EXPECT_EQ(logLines().front(), "orsino write error kIOUSBPipeStalled");
}

TEST_F(I2cLayersTest, BlocksBeyondTwoFiftySixBytesAreRefusedUnsent) {
    const unsigned char sub[] = {0x00, 0x01, 0x02};
    // The block takes 4 bytes besides sub-address and data. With a 2-byte sub-address, 250 data
    // bytes make 4 + 2 + 250 = 256, which fits, and 251 make 257.
    std::vector<unsigned char> data(251, 0x42);
    // Three sub-address bytes are refused for their own sake, since this block would have just 8
    // bytes.
    EXPECT_FALSE(i2c.write(0x44, 3, sub, 1, data.data()));
    EXPECT_FALSE(i2c.read(0x44, 3, sub, 1, data.data()));
    EXPECT_FALSE(i2c.write(0x44, 2, sub, 251, data.data()));
    EXPECT_FALSE(i2c.write(0x44, -1, sub, 1, data.data()));
    // A negative length needs its own check: 4 + 2 - 4 = 2 would pass a test of the total alone.
    EXPECT_FALSE(i2c.write(0x44, 2, sub, -4, data.data()));
    EXPECT_TRUE(requests().empty());
    // A full block still goes.
    EXPECT_TRUE(i2c.write(0x44, 2, sub, 250, data.data()));
    EXPECT_EQ(requests().at(0).wLength, 250);
}

TEST_F(I2cLayersTest, DriverBindsItsPortAndForwardsTheRest) {
    // Both transfers fail on port 1, but their requests are still recorded. The port shows in
    // bRequest: 1 for the write and 5 for the read, where the port 0 write above used 0.
    DriverI2C port1(&usbI2c, 1, nullptr);
    const unsigned char sub[] = {0x00, 0x01};
    unsigned char byte = 0;
    EXPECT_FALSE(port1.write(0x44, 2, sub, 1, &byte));
    EXPECT_FALSE(port1.read(0x44, 2, sub, 1, &byte));
    const std::vector<Request> sent = requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().bRequest, 1);
    EXPECT_EQ(sent.back().bRequest, 5);

    EXPECT_EQ(i2c.maxTransferSize(), 4);
    EXPECT_EQ(usbI2c.maxTransferSize(), 4);
    // The driver has no count of its own. Both objects change the interface's count, so it runs 2,
    // 3 and back to 2.
    EXPECT_EQ(i2c.addRef(), 2);
    EXPECT_EQ(usbI2c.addRef(), 3);
    EXPECT_EQ(i2c.release(), 2);

    // The format reaches the bridge's command word.
    clearRecords();
    ASSERT_EQ(i2c.setCommandFormat(true, false), kIOReturnSuccess);
    EXPECT_TRUE(i2c.write(0x44, 2, sub, 1, &byte));
    EXPECT_EQ(requests().at(0).wValue, 0x8819 | 0x02);
    // A new format replaces the old one instead of adding to it: the word goes from 0x881B to
    // 0x8859, with bit 1 clear again.
    ASSERT_EQ(i2c.setCommandFormat(false, true), kIOReturnSuccess);
    EXPECT_TRUE(i2c.write(0x44, 2, sub, 1, &byte));
    EXPECT_EQ(requests().at(1).wValue, 0x8819 | 0x40);
}

TEST_F(I2cLayersTest, PlainFormsTransferNothing) {
    unsigned char byte = 0;
    // The forms without a sub-address report success but send no request, so callers cannot use
    // them to move data or to probe a device.
    EXPECT_TRUE(usbI2c.read(0x44, 1, &byte));
    EXPECT_TRUE(usbI2c.write(0x44, 1, &byte));
    EXPECT_TRUE(usbI2c.writeThenRead(0x44, 1, &byte, 1, &byte));
    EXPECT_TRUE(i2c.read(0x44, 1, &byte));
    EXPECT_TRUE(i2c.write(0x44, 1, &byte));
    EXPECT_TRUE(i2c.writeThenRead(0x44, 1, &byte, 1, &byte));
    EXPECT_TRUE(usbI2c.SelectDigitalMode());
    EXPECT_TRUE(usbI2c.SelectAnalogMode());
    EXPECT_TRUE(requests().empty());
}

TEST_F(I2cLayersTest, WithoutTheLowerLayerNothingIsSent) {
    // Each layer is built on a null lower layer. Status calls then return an error, transfers
    // return false, and the count and size queries return 0.
    UsbI2cInterface noBridge(nullptr, nullptr);
    DriverI2C noInterface(nullptr, 0, nullptr);
    const unsigned char sub[] = {0x00, 0x01};
    unsigned char byte = 0;
    EXPECT_EQ(noBridge.setCommandFormat(true, true), kIOReturnError);
    EXPECT_EQ(noInterface.setCommandFormat(true, true), kIOReturnError);
    EXPECT_FALSE(noBridge.write(0x44, 2, sub, 1, &byte, 0));
    EXPECT_FALSE(noInterface.read(0x44, 2, sub, 1, &byte));
    EXPECT_EQ(noInterface.addRef(), 0);
    EXPECT_EQ(noInterface.maxTransferSize(), 0);
    EXPECT_TRUE(requests().empty());
}

} // namespace
