#pragma once

// The simulated TQ500's control-request boundary: every request on the
// default pipe that the simulator accepts is offered to its handlers in
// turn (the bridge registers first, then the handlers plugged in, such as
// a model of the chips behind the bridge's I2C ports). A request no handler
// takes is stalled, as the device stalls a request it does not know.

#include "Platform/usb/host.h"

#include <optional>

namespace platform {

struct ControlReply {
    IOReturn status = kIOReturnSuccess; // kIOUSBPipeStalled to stall
    uint16_t lengthDone = 0;            // bytes accepted or answered
};

class ControlRequestHandler {
public:
    virtual ~ControlRequestHandler() = default;

    // Answers a request, or nullopt when it is not this handler's. For a
    // device-to-host request it writes the answer into request.pData (at
    // most wLength bytes). Called on the sending thread, one request at a
    // time, without the simulator's bus lock: it may use the simulator's
    // controls but must not send control requests itself.
    virtual std::optional<ControlReply> handleControlRequest(const UsbDeviceRequest &request) = 0;

    // The device was reset or plugged in again: back to power-on state.
    // Called like handleControlRequest.
    virtual void deviceReset() {}
};

} // namespace platform
