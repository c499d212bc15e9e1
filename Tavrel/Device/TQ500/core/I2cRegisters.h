#pragma once

// Register transfers to one device on an I2C port, as the chip blocks make
// them: the register number as a 1- or 2-byte sub-address (low byte first),
// then the data; 32-bit values travel least significant byte first. Each
// access returns 0, or kIOReturnError when the I2C layer reports a failed
// transfer; a failed read leaves the out-value as it was.
//
// registerFieldWrite is the chip layer's field write, shared by every block
// that has one.

#include "Platform/usb/io_return.h"

#include <cstdint>

class DriverI2C;

class I2cRegisters {
public:
    // The port must outlive this object.
    I2cRegisters(DriverI2C *i2c, unsigned char address, int subLength);

    IOReturn read(unsigned short reg, unsigned char *buffer, unsigned int length) const;
    // A length beyond any command block is refused by the I2C layer, not
    // cut short.
    IOReturn write(unsigned short reg, unsigned char *data, unsigned int length) const;
    IOReturn readByte(unsigned short reg, unsigned char *out) const;
    IOReturn readDword(unsigned short reg, unsigned int *out) const;
    IOReturn writeByte(unsigned short reg, unsigned char value) const;
    IOReturn writeDword(unsigned short reg, unsigned int value) const;

private:
    DriverI2C *mI2c;
    unsigned char mAddress;
    int mSubLength;
};

// The mask of bits low to high; false when low or high is beyond the width
// (8 for a byte register, else min(width, 32)). low > high gives an empty
// field.
bool registerFieldMask(unsigned char width, unsigned char low, unsigned char high,
                       unsigned int *mask);

// Writes value into bits low to high of a byte (width 8) or 32-bit (any
// other width) register, the other bits as read; bits of value beyond the
// field are dropped. kIOReturnError, with nothing sent, when low or high is
// beyond the width; a failed read is returned and writes nothing. Registers
// is any access with readByte, readDword, writeByte and writeDword.
template <class Registers>
IOReturn registerFieldWrite(Registers &registers, unsigned char width, unsigned short reg,
                            unsigned char low, unsigned char high, unsigned int value) {
    unsigned int field = 0;
    if (!registerFieldMask(width, low, high, &field))
        return kIOReturnError;
    const unsigned int bits = (value << low) & field;
    if (width == 8) {
        unsigned char old = 0;
        if (const IOReturn status = registers.readByte(reg, &old); status != kIOReturnSuccess)
            return status;
        return registers.writeByte(reg, static_cast<unsigned char>((old & ~field) | bits));
    }
    unsigned int old = 0;
    if (const IOReturn status = registers.readDword(reg, &old); status != kIOReturnSuccess)
        return status;
    return registers.writeDword(reg, (old & ~field) | bits);
}
