/*
 * Translates libusb's two sets of numbers, call errors and transfer statuses, into the driver's
 * IOReturn codes. The functions hold no state and depend only on their arguments. The packet
 * function judges completed packets by length and hands other statuses to the transfer function,
 * so a stall reads the same from both.
 */
#include "Platform/usb/libusb_status.h"

#include <libusb.h>

namespace platform {

IOReturn ioReturnFromLibusbError(int error) {
    // Calls that move data return a byte count, so 12 is success just as 0 is.
    if (error >= 0)
        return kIOReturnSuccess;
    switch (error) {
    case LIBUSB_ERROR_IO:
        return kIOReturnIOError;
    case LIBUSB_ERROR_INVALID_PARAM:
        return kIOReturnBadArgument;
    case LIBUSB_ERROR_ACCESS:
        return kIOReturnNotPrivileged;
    case LIBUSB_ERROR_NO_DEVICE:
        return kIOReturnNoDevice;
    case LIBUSB_ERROR_NOT_FOUND:
        return kIOReturnNotFound;
    case LIBUSB_ERROR_BUSY:
        return kIOReturnExclusiveAccess;
    case LIBUSB_ERROR_TIMEOUT:
        return kIOUSBTransactionTimeout;
    case LIBUSB_ERROR_OVERFLOW:
        return kIOReturnOverrun;
    case LIBUSB_ERROR_PIPE:
        return kIOUSBPipeStalled;
    case LIBUSB_ERROR_INTERRUPTED:
        return kIOReturnAborted;
    case LIBUSB_ERROR_NO_MEM:
        return kIOReturnNoMemory;
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return kIOReturnUnsupported;
    default:
        return kIOReturnError;
    }
}

IOReturn ioReturnFromTransferStatus(int status) {
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
        return kIOReturnSuccess;
    case LIBUSB_TRANSFER_ERROR:
        return kIOUSBNotSent2Err;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return kIOUSBTransactionTimeout;
    case LIBUSB_TRANSFER_CANCELLED:
        return kIOReturnAborted;
    case LIBUSB_TRANSFER_STALL:
        return kIOUSBPipeStalled;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return kIOReturnNoDevice;
    case LIBUSB_TRANSFER_OVERFLOW:
        return kIOReturnOverrun;
    default:
        return kIOReturnError;
    }
}

// A completed packet with 512 of 1024 requested bytes gives kIOReturnUnderrun, and so does an
// empty one; a request for 0 bytes cannot fall short.
IOReturn ioReturnFromIsocPacket(int status, unsigned actualLength, unsigned requestedLength) {
    if (status == LIBUSB_TRANSFER_COMPLETED)
        return actualLength < requestedLength ? kIOReturnUnderrun : kIOReturnSuccess;
    return ioReturnFromTransferStatus(status);
}

} // namespace platform
