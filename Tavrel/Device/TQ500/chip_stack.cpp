#include "Tavrel/Device/TQ500/chip_stack.h"

// The chip blocks are not built yet: the stack is empty, the bring-up
// programs nothing (so it sends no control request) and hands out no
// decoder, and the session streams whatever the chips were left at.
struct ChipStack {};

IOReturn chip_stack_bring_up(Device *, platform::UsbDevice *, platform::UsbInterface *,
                             ChipStack **stack, Varnel **decoder) {
    *stack = nullptr;
    *decoder = nullptr;
    return kIOReturnSuccess;
}

void chip_stack_tear_down(ChipStack **stack) {
    delete *stack;
    *stack = nullptr;
}

// Without a decoder the readers never make the check.
KS_AnalogVideoStandard chip_stack_detected_standard(Varnel *) {
    return KS_AnalogVideo_None;
}

void chip_stack_set_standard_mode(Varnel *, STANDARD_MODE) {}
