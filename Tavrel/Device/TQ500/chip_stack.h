#pragma once

// The TQ500's chip stack for one capture session: the run thread builds and
// programs it after the device is open and before the readers start, and
// takes it down after they have ended. The video reader's standard check is
// its only other user, while the run thread only waits.

#include "Platform/usb/io_return.h"
#include "Tavrel/Device/TQ500/standards.h"

#include <memory>

class Device;
class DirectIF;
class DriverI2C;
class Flatrion;
class Kestrin;
class OrsinoUsbInterface;
class SyncRegIo;
class Tamsel;
class UsbI2cInterface;
class Varnel;

namespace platform {
class UsbInterface;
} // namespace platform

// The chip objects of one session, owned by the run thread, in their order
// of creation; a member stays null when the bring-up stopped before it.
// Each holds borrowed pointers to those before it.
struct ChipStack {
    ChipStack();
    ~ChipStack(); // deletes the members in reverse order
    ChipStack(const ChipStack &) = delete;
    ChipStack &operator=(const ChipStack &) = delete;

    std::unique_ptr<OrsinoUsbInterface> orsino; // the USB bridge
    std::unique_ptr<UsbI2cInterface> usbI2c;
    std::unique_ptr<DriverI2C> i2c;     // port 0
    std::unique_ptr<SyncRegIo> regs;    // the main chip's registers
    std::unique_ptr<DirectIF> dif;      // IF demodulator
    std::unique_ptr<Kestrin> kestrin;   // analogue front end
    std::unique_ptr<Flatrion> flatrion; // audio switch
    std::unique_ptr<Tamsel> tamsel;     // TV audio processor
    std::unique_ptr<Varnel> varnel;     // video decoder
};

// Builds the stack on the opened video interface and programs it for
// device->input (2 composite, 0 S-Video): the blocks in their order, the
// line audio at 48,000 Hz, the bridge's stream registers, the unmute, then
// the standard the decoder detects (NTSC-M without lock) in
// device->standard, logged as "Detected video standard is ...; using ...",
// with the decoder's mode for it and the 720 x 480 output size. *stack
// always receives what was created, for chip_stack_tear_down; *decoder the
// video decoder once the whole bring-up succeeded, else null.
//
// A step that must succeed ends the bring-up with its status (an object
// that could not be created counts as kIOReturnError), after a location
// line. Once the device has given a no-device answer, nothing more is sent
// and the bring-up ends with kIOReturnNoDevice at the end of that step.
IOReturn chip_stack_bring_up(Device *device, platform::UsbInterface *videoInterface,
                             ChipStack **stack, Varnel **decoder);

// Deletes what the bring-up created, in reverse order of creation, and
// clears *stack. Sends nothing: the chips keep their last settings. A null
// stack is nothing to do.
void chip_stack_tear_down(ChipStack **stack);

// The standard check of the video reader, on the decoder the bring-up handed
// out: the standard it detects (0 without lock), and its mode switch.
KS_AnalogVideoStandard chip_stack_detected_standard(Varnel *decoder);
void chip_stack_set_standard_mode(Varnel *decoder, STANDARD_MODE mode);
