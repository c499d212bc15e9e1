#pragma once

// How the libusb backend reports libusb's outcomes as the driver's status
// codes. Plain functions of libusb's numbers, so they are tested without a
// device.

#include "Platform/usb/io_return.h"

namespace platform {

// A libusb_error (negative) of a synchronous call; 0 or a byte count
// (positive) is success.
IOReturn ioReturnFromLibusbError(int error);

// A libusb_transfer_status of a whole transfer that did not complete.
// LIBUSB_TRANSFER_COMPLETED gives 0.
IOReturn ioReturnFromTransferStatus(int status);

// One isochronous packet: completed gives 0, or kIOReturnUnderrun when it
// carried fewer bytes than requested; a lost or damaged packet
// (LIBUSB_TRANSFER_ERROR) gives kIOUSBNotSent2Err; the rest as for a transfer.
IOReturn ioReturnFromIsocPacket(int status, unsigned actualLength, unsigned requestedLength);

} // namespace platform
