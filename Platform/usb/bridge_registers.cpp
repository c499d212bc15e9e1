/*
 * Emulates a register file behind two vendor requests, with one mutex covering both the requests
 * and the direct accessors.
 */
#include "Platform/usb/bridge_registers.h"

namespace platform {

std::optional<ControlReply> BridgeRegisters::handleControlRequest(const UsbDeviceRequest &request) {
    const bool write = request.bmRequestType == kUsbVendorOut && request.bRequest == kWriteRequest;
    const bool read = request.bmRequestType == kUsbVendorIn && request.bRequest == kReadRequest;
    // Direction and request number must both match; otherwise the request is left to the next
    // handler.
    if (!write && !read)
        return std::nullopt;
    if (request.wLength < 1 || request.wLength > 4 || !request.pData)
        return ControlReply{kIOUSBPipeStalled, 0};

    auto *bytes = static_cast<uint8_t *>(request.pData);
    std::lock_guard lock(mMutex);
    // Creates the entry as 0 on first use, even for a read.
    uint32_t &reg = mValues[request.wIndex];
    for (int i = 0; i < request.wLength; ++i) {
        const int shift = 8 * i;
        if (read) {
            // Bytes masked off are answered as 0 but still count in the reply's length.
            bytes[i] = (request.wValue >> i) & 1 ? static_cast<uint8_t>(reg >> shift) : 0;
        } else if ((request.wValue >> i) & 1) {
            // Replaces one byte and keeps the rest: 0x11223344 with mask 2 and bytes[1] = 0xAA
            // becomes 0x1122AA44.
            reg = (reg & ~(0xFFu << shift)) | (static_cast<uint32_t>(bytes[i]) << shift);
        }
    }
    return ControlReply{kIOReturnSuccess, request.wLength};
}

void BridgeRegisters::deviceReset() {
    std::lock_guard lock(mMutex);
    mValues.clear();
}

uint32_t BridgeRegisters::value(uint16_t reg) const {
    std::lock_guard lock(mMutex);
    auto found = mValues.find(reg);
    return found == mValues.end() ? 0 : found->second;
}

void BridgeRegisters::setValue(uint16_t reg, uint32_t value) {
    std::lock_guard lock(mMutex);
    mValues[reg] = value;
}

} // namespace platform
