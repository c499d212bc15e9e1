#pragma once

// The TQ500's chip stack for one capture session: the run thread builds and
// programs it after the device is open and before the readers start, and
// takes it down after they have ended. The video reader's standard check is
// its only other user, while the run thread only waits.

#include "Platform/usb/io_return.h"
#include "Tavrel/Device/TQ500/standards.h"

class Device;
class Varnel; // the video decoder

namespace platform {
class UsbDevice;
class UsbInterface;
} // namespace platform

// The chip objects of one session, owned by the run thread.
struct ChipStack;

// Builds the stack on the opened device and its video interface and
// programs it for device->input: the detected standard goes to
// device->standard, and the video decoder, once there is one, to *decoder
// (else null). A failure is logged and answered with its status; *stack
// then holds what was created, for chip_stack_tear_down.
IOReturn chip_stack_bring_up(Device *device, platform::UsbDevice *usbDevice,
                             platform::UsbInterface *videoInterface, ChipStack **stack,
                             Varnel **decoder);

// Deletes what the bring-up created, in order, and clears *stack; the chips
// keep their last settings. A null stack is nothing to do.
void chip_stack_tear_down(ChipStack **stack);

// The standard check of the video reader, on a decoder the bring-up handed
// out: the standard it detects (0 without lock), and its mode switch.
KS_AnalogVideoStandard chip_stack_detected_standard(Varnel *decoder);
void chip_stack_set_standard_mode(Varnel *decoder, STANDARD_MODE mode);
