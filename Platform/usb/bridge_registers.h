#pragma once

// The USB bridge's 32-bit registers as the simulated TQ500 answers them:
// vendor request 12 (host to device) writes and 13 (device to host) reads
// register wIndex; wValue is the byte-enable mask (bit i for byte i) and
// wLength 1 to 4 the bytes sent or read, little-endian. Any other length is
// stalled. A register never written reads 0.

#include "Platform/usb/control_request_handler.h"

#include <map>
#include <mutex>

namespace platform {

class BridgeRegisters final : public ControlRequestHandler {
public:
    static constexpr uint8_t kWriteRequest = 12;
    static constexpr uint8_t kReadRequest = 13;

    std::optional<ControlReply> handleControlRequest(const UsbDeviceRequest &request) override;
    void deviceReset() override;

    // Any thread.
    uint32_t value(uint16_t reg) const;
    void setValue(uint16_t reg, uint32_t value);

private:
    mutable std::mutex mMutex;
    std::map<uint16_t, uint32_t> mValues; // guarded by mMutex
};

} // namespace platform
