/*
 * Checks how libusb results turn into IOReturn codes, and that a host can start and shut down on a
 * real bus. The table tests feed codes straight to the translation functions and need no hardware.
 * The host test goes through libusb itself, so it needs a working USB stack and expects the device
 * it looks for to be absent.
 */
#include "Platform/usb/libusb_host.h"
#include "Platform/usb/libusb_status.h"

#include <libusb-1.0/libusb.h>

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(LibusbStatusTest, SynchronousErrors) {
    struct Case {
        int error;
        IOReturn expected;
    };
    // A result of zero or more is success, because libusb's synchronous transfers return the
    // number of bytes moved. The -1000 row pins the fallback for a negative code that has no
    // mapping of its own.
    const Case cases[] = {
        {0, kIOReturnSuccess},
        {12, kIOReturnSuccess}, // a byte count
        {LIBUSB_ERROR_PIPE, kIOUSBPipeStalled},
        {LIBUSB_ERROR_TIMEOUT, kIOUSBTransactionTimeout},
        {LIBUSB_ERROR_NO_DEVICE, kIOReturnNoDevice},
        {LIBUSB_ERROR_BUSY, kIOReturnExclusiveAccess},
        {LIBUSB_ERROR_ACCESS, kIOReturnNotPrivileged},
        {LIBUSB_ERROR_NOT_FOUND, kIOReturnNotFound},
        {LIBUSB_ERROR_INVALID_PARAM, kIOReturnBadArgument},
        {LIBUSB_ERROR_NO_MEM, kIOReturnNoMemory},
        {LIBUSB_ERROR_OVERFLOW, kIOReturnOverrun},
        {LIBUSB_ERROR_INTERRUPTED, kIOReturnAborted},
        {LIBUSB_ERROR_NOT_SUPPORTED, kIOReturnUnsupported},
        {LIBUSB_ERROR_IO, kIOReturnIOError},
        {LIBUSB_ERROR_OTHER, kIOReturnError},
        {-1000, kIOReturnError},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ioReturnFromLibusbError(c.error), c.expected) << c.error;
}

TEST(LibusbStatusTest, TransfersAndIsochronousPackets) {
    struct Case {
        int status;
        unsigned actual;
        unsigned requested;
        IOReturn packet;
    };
    // Only a completed packet is judged by its length: 2841 of 3072 bytes is an underrun, and so
    // is 0 of 256.
    const Case cases[] = {
        {LIBUSB_TRANSFER_COMPLETED, 3072, 3072, kIOReturnSuccess},
        {LIBUSB_TRANSFER_COMPLETED, 2841, 3072, kIOReturnUnderrun},
        {LIBUSB_TRANSFER_COMPLETED, 0, 256, kIOReturnUnderrun},
        {LIBUSB_TRANSFER_ERROR, 0, 3072, kIOUSBNotSent2Err}, // lost, CRC, bit stuffing
        {LIBUSB_TRANSFER_CANCELLED, 0, 3072, kIOReturnAborted},
        {LIBUSB_TRANSFER_NO_DEVICE, 0, 3072, kIOReturnNoDevice},
        {LIBUSB_TRANSFER_STALL, 0, 3072, kIOUSBPipeStalled},
        {LIBUSB_TRANSFER_TIMED_OUT, 0, 3072, kIOUSBTransactionTimeout},
        {LIBUSB_TRANSFER_OVERFLOW, 3072, 3072, kIOReturnOverrun},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ioReturnFromIsocPacket(c.status, c.actual, c.requested), c.packet) << c.status;
        // Completed rows are skipped because the transfer function gets no lengths and cannot see
        // a short packet.
        if (c.status != LIBUSB_TRANSFER_COMPLETED) {
            EXPECT_EQ(ioReturnFromTransferStatus(c.status), c.packet) << c.status;
        }
    }
    EXPECT_EQ(ioReturnFromTransferStatus(LIBUSB_TRANSFER_COMPLETED), kIOReturnSuccess);
}

// On the real bus of the test machine, where no TQ500 is attached.
TEST(LibusbHostTest, StartsListsWithoutTheDeviceAndShutsDown) {
    // The second round shows that a host can start after an earlier one in the same process was
    // destroyed.
    for (int round = 0; round < 2; ++round) {
        LibusbHost host;
        ASSERT_EQ(host.initStatus(), kIOReturnSuccess);
        std::shared_ptr<UsbService> service;
        EXPECT_EQ(host.findDevice(0x0572, 0x8B30, &service), kIOReturnNoDevice);
        EXPECT_EQ(service, nullptr);
        const int observer = host.addDeviceLeftObserver([](uint16_t, uint16_t) {});
        host.removeDeviceLeftObserver(observer);
    } // each host stops its event thread and ends its context
}

} // namespace
