#pragma once

// The TQ500's audio converter and input switch, on I2C at 0x4C, through its
// byte registers 0x0E (bit 7: the line input) and 0x0F (power: 0 on, bits
// 1-7 set powered down). The bring-up calls initialize and then
// setAudioInput (AUDIO_INPUT_LINE), so the line audio reaches the main
// chip's TV audio processor.
//
// Statuses are 0, or kIOReturnError for a failed I2C transfer. One object
// exists per capture session; one thread at a time; lock and unlock do
// nothing.

#include "Platform/usb/io_return.h"
#include "Tavrel/Device/TQ500/core/ChipModes.h"
#include "Tavrel/Device/TQ500/core/I2cRegisters.h"

class DriverI2C;

inline constexpr unsigned char kAudioSwitchI2cAddress = 0x4C;

class Flatrion {
public:
    enum AUDIO_INPUT : int {
        AUDIO_INPUT_LINE = 1, // the TQ500's line audio; the only input acted on
    };

    // The port must outlive this object.
    explicit Flatrion(DriverI2C *i2c);
    Flatrion(const Flatrion &) = delete;
    Flatrion &operator=(const Flatrion &) = delete;

    // Sets bit 7 of 0x0E (the other bits as read) and powers the switch on;
    // the first failed transfer ends it.
    IOReturn initialize();
    // The line input powers the switch on and selects it; any other input
    // transfers nothing. Results are not examined.
    void setAudioInput(AUDIO_INPUT input);
    // 48 powers the switch on; any other mode powers it down (bits 1-7 of
    // 0x0F set, the rest as read). A failed read writes nothing and is
    // returned; otherwise the write's status.
    IOReturn UpdatePowerControl(AV_MODE m);

    IOReturn readByte(unsigned char reg, unsigned char *out);
    IOReturn writeByte(unsigned char reg, unsigned char value);
    IOReturn readByteNoLock(unsigned char reg, unsigned char *out);
    IOReturn writeByteNoLock(unsigned char reg, unsigned char value);

    void powerUp() {}
    void powerDown() {}
    void lock() {}
    void unlock() {}

private:
    [[maybe_unused]] DriverI2C *mI2c; // kept for reference: mRegisters uses it
    I2cRegisters mRegisters;          // the switch at kAudioSwitchI2cAddress
};
