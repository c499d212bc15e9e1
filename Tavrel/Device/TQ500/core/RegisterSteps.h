#pragma once

// The steps the chip blocks program the main chip with, in their own terms.
// A register assignment reads the 32-bit register and writes the new value
// only when that read went through, like every other read-then-write step;
// a field write changes bits low to high and keeps the others as read.

#include "Tavrel/Device/TQ500/core/SyncRegIo.h"

// reg = value, after a read of reg.
inline IOReturn assignDword(SyncRegIo &regs, unsigned short reg, unsigned int value) {
    return regs.readModifyWriteDword(reg, 0xFFFFFFFFu, value);
}

// Bits low to high of the 32-bit register reg = value.
inline IOReturn setDwordField(SyncRegIo &regs, unsigned short reg, unsigned char low,
                              unsigned char high, unsigned int value) {
    return regs.RegMaskWrite(32, reg, low, high, value);
}

// Bits low to high of the byte register reg = value.
inline IOReturn setByteField(SyncRegIo &regs, unsigned short reg, unsigned char low,
                             unsigned char high, unsigned int value) {
    return regs.RegMaskWrite(8, reg, low, high, value);
}
