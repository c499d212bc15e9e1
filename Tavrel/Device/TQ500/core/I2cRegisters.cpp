/*
 * Turns register numbers and values into the sub-address and data bytes of an I2C transfer and the
 * port's bool results into IOReturn codes. The byte and dword accesses all end in read or write,
 * which add the device address and sub-address length fixed at construction. registerFieldMask
 * stands apart and works out the bits that a field write may change.
 */
#include "Tavrel/Device/TQ500/core/I2cRegisters.h"

#include "Tavrel/Device/TQ500/core/DriverI2C.h"
#include "Tavrel/Device/TQ500/core/OrsinoUsbInterface.h"

#include <algorithm>
#include <cassert>

namespace {

IOReturn transferStatus(bool ok) {
    return ok ? kIOReturnSuccess : kIOReturnError;
}

} // namespace

I2cRegisters::I2cRegisters(DriverI2C *i2c, unsigned char address, int subLength)
    : mI2c(i2c), mAddress(address), mSubLength(subLength) {
    assert(i2c && "i2c");
    assert((subLength == 1 || subLength == 2) && "subLength");
}

IOReturn I2cRegisters::read(unsigned short reg, unsigned char *buffer, unsigned int length) const {
    const unsigned char sub[2] = {static_cast<unsigned char>(reg),
                                  static_cast<unsigned char>(reg >> 8)};
    // Keeps a huge unsigned length from turning negative as an int. A length cut to the whole
    // block size still leaves no room for the header, so it stays too long to send.
    const auto clamped = static_cast<int>(std::min(length, kI2cCommandBlockSize));
    return transferStatus(mI2c->read(mAddress, mSubLength, sub, clamped, buffer));
}

IOReturn I2cRegisters::write(unsigned short reg, unsigned char *data, unsigned int length) const {
    const unsigned char sub[2] = {static_cast<unsigned char>(reg),
                                  static_cast<unsigned char>(reg >> 8)};
    const auto clamped = static_cast<int>(std::min(length, kI2cCommandBlockSize));
    return transferStatus(mI2c->write(mAddress, mSubLength, sub, clamped, data));
}

IOReturn I2cRegisters::readByte(unsigned short reg, unsigned char *out) const {
    assert(out && "out");
    return read(reg, out, 1);
}

IOReturn I2cRegisters::readDword(unsigned short reg, unsigned int *out) const {
    assert(out && "out");
    // Read into a local first, so a failed transfer leaves *out alone. Bytes 10 02 00 00 (hex)
    // give 0x210; the top byte is widened before its shift because it could reach an int's sign
    // bit.
    unsigned char bytes[4];
    if (const IOReturn status = read(reg, bytes, 4); status != kIOReturnSuccess)
        return status;
    *out = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<unsigned int>(bytes[3]) << 24;
    return kIOReturnSuccess;
}

IOReturn I2cRegisters::writeByte(unsigned short reg, unsigned char value) const {
    return write(reg, &value, 1);
}

IOReturn I2cRegisters::writeDword(unsigned short reg, unsigned int value) const {
    unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return write(reg, bytes, 4);
}

// Bits 4 to 6 of a byte give ((1 << 3) - 1) << 4 = 0x70. On failure *mask is not written.
bool registerFieldMask(unsigned char width, unsigned char low, unsigned char high,
                       unsigned int *mask) {
    // A width other than 8 is a 32-bit access; its bits count up to 32.
    const int bits = width == 8 ? 8 : std::min<int>(width, 32);
    if (low >= bits || high >= bits)
        return false;
    // Built without a shift by 32: the whole field 0-31 is every bit.
    const int fieldBits = high >= low ? high - low + 1 : 0;
    *mask = fieldBits >= 32 ? 0xFFFFFFFFu : ((1u << fieldBits) - 1) << low;
    return true;
}
