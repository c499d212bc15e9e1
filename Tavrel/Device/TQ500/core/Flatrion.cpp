/*
 * Switches the audio chip to its line input and controls its power through two registers, 0x0E and
 * 0x0F. Every access goes through readByte or writeByte, which hold the lock for that single
 * transfer and pass the register block's status back.
 */
#include "Tavrel/Device/TQ500/core/Flatrion.h"

namespace {

constexpr unsigned char kInputSelect = 0x0E; // bit 7: the line input
constexpr unsigned char kLineInput = 0x80;
constexpr unsigned char kPower = 0x0F; // 0 on; bits 1-7 set: powered down
constexpr unsigned char kPoweredDown = 0xFE;

} // namespace

Flatrion::Flatrion(DriverI2C *i2c) : mI2c(i2c), mRegisters(i2c, kAudioSwitchI2cAddress, 1) {}

IOReturn Flatrion::initialize() {
    unsigned char input = 0;
    if (const IOReturn status = readByte(kInputSelect, &input); status != kIOReturnSuccess)
        return status;
    // Sets bit 7 and keeps the other input bits, which is why a failed read ends the set-up before
    // any write.
    if (const IOReturn status = writeByte(kInputSelect, input | kLineInput);
        status != kIOReturnSuccess)
        return status;
    return writeByte(kPower, 0);
}

void Flatrion::setAudioInput(AUDIO_INPUT input) {
    if (input != AUDIO_INPUT_LINE)
        return;
    writeByte(kPower, 0);
    // Writes the whole register, so bits 0-6 become 0 here, unlike in initialize().
    writeByte(kInputSelect, kLineInput);
}

IOReturn Flatrion::UpdatePowerControl(AV_MODE m) {
    if (m == AV_MODE_CHANNELS_AND_AUDIO_ON)
        return writeByte(kPower, 0);
    unsigned char value = 0;
    // Without the register's value, writing would clear its other bits.
    if (const IOReturn status = readByte(kPower, &value); status != kIOReturnSuccess)
        return status;
    // Bit 0 stays as read: 0x00 becomes 0xFE and 0x01 becomes 0xFF.
    return writeByte(kPower, value | kPoweredDown);
}

IOReturn Flatrion::readByteNoLock(unsigned char reg, unsigned char *out) {
    return mRegisters.readByte(reg, out);
}

IOReturn Flatrion::writeByteNoLock(unsigned char reg, unsigned char value) {
    return mRegisters.writeByte(reg, value);
}

IOReturn Flatrion::readByte(unsigned char reg, unsigned char *out) {
    lock();
    const IOReturn status = readByteNoLock(reg, out);
    unlock();
    return status;
}

IOReturn Flatrion::writeByte(unsigned char reg, unsigned char value) {
    lock();
    const IOReturn status = writeByteNoLock(reg, value);
    unlock();
    return status;
}
