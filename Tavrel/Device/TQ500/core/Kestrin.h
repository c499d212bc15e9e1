#pragma once

// The TQ500's analogue front end: a converter chip on I2C at 0x30 with a
// shared control block (the super block) and three input channels, each
// with its own input multiplexer. It starts the control block, sets up the
// channels, routes composite or S-Video through the multiplexers, switches
// the front-end mode (low IF, baseband, three high-IF variants) and powers
// the channels up and down. Its tuner callbacks tie it to the IF
// demodulator.
//
// Registers are bytes with a 2-byte sub-address (the register number, low
// byte first); a 32-bit access covers four of them, least significant
// first. Control block: 0x00-0x0B and 0x21; channel blocks at 0x20, 0x40
// and 0x60 with the same layout (+0x03 power, +0x08 input selection, ...).
//
// Statuses are 0, kIOReturnError for a failed I2C transfer, or
// kIOReturnTimeout when the control block never confirms its set-up.
// One object exists per capture session, created by the bring-up on the
// session's port with the session's DirectIF; the video decoder calls
// setInputMux, adjustRefCount and SetMode when the input changes. One thread
// at a time; lock and unlock do nothing.

#include "Platform/usb/io_return.h"
#include "Tavrel/Device/TQ500/core/ChipModes.h"
#include "Tavrel/Device/TQ500/core/I2cRegisters.h"

class Device;
class DirectIF;
class DriverI2C;

inline constexpr unsigned char kFrontEndI2cAddress = 0x30;

class Kestrin {
public:
    // How often the control block's set-up register is written and read
    // back before the front end counts as not answering, and the wait
    // between the tries.
    static constexpr int kSetupConfirmTries = 20;
    static constexpr unsigned int kSetupConfirmIntervalMs = 1;

    // superBlockConfig 0x210, refMode 2, afeMode baseband. dif is the
    // session's DirectIF (may be null). Both must outlive this object.
    Kestrin(DriverI2C *i2c, void *dif, Device *device);
    Kestrin(const Kestrin &) = delete;
    Kestrin &operator=(const Kestrin &) = delete;

    // initSuperBlock (superBlockConfig), then initChannels when it succeeded.
    IOReturn initialize();
    IOReturn powerUp();
    void powerDown() {}
    void lock() {}
    void unlock() {}

    // Starts the control block with the given configuration (low byte to
    // register 0x01, bits 8-9 to bits 0-1 of 0x00). Returns the first failed
    // transfer of its set-up and start pulse, kIOReturnTimeout when the set-up
    // register never reads back, else 0.
    IOReturn initSuperBlock(unsigned int config);
    // Sets up the three channels; the first failed transfer ends it.
    IOReturn initChannels();

    // Sets up the front-end mode (other values set up nothing) and, when
    // it changes while refMode is 1, adjustRefCount (1).
    void SetMode(AFE_MODE m);
    // Bytes 0, 1 and 2 of mux select the inputs (1-based) of channels 1, 2
    // and 3; 0 leaves a channel alone. Composite is 2, S-Video 0x101.
    void setInputMux(unsigned int mux);
    // Picks the control block's configuration from the channel's input
    // settings (channel 3 for mode 1, else channel 1) and starts the control
    // block with it again.
    void adjustRefCount(unsigned int mode);
    // 16: channels off; 32 and 48: channels on (after the control block
    // confirms its set-up); other values do nothing. The first failed
    // transfer is returned.
    IOReturn UpdatePowerControl(AV_MODE m);
    IOReturn initializeAudioInputTunerTv();

    // Register access on the front end.
    IOReturn readByte(unsigned short reg, unsigned char *out);
    IOReturn writeByte(unsigned short reg, unsigned char value);
    IOReturn readDword(unsigned short reg, unsigned int *out);
    IOReturn writeDword(unsigned short reg, unsigned int value);
    IOReturn readByteNoLock(unsigned short reg, unsigned char *out);
    IOReturn writeByteNoLock(unsigned short reg, unsigned char value);
    IOReturn readDwordNoLock(unsigned short reg, unsigned int *out);
    IOReturn writeDwordNoLock(unsigned short reg, unsigned int value);
    // The field write of the main chip's register access, on this chip.
    IOReturn RegMaskWrite(unsigned char width, unsigned short reg, unsigned char low,
                          unsigned char high, unsigned int value);

    DirectIF *getDIF() const { return mDif; }
    unsigned int superBlockConfig() const { return mSuperBlockConfig; }
    unsigned int refMode() const { return mRefMode; }
    AFE_MODE afeMode() const { return mAfeMode; }

    // Tuner callbacks.
    // The carrier offset in Hz for the mode and the demodulator's standard.
    unsigned int GetKestrinCarrierOffset(unsigned int mode);
    // The IF carrier in Hz for a tuned frequency f.
    unsigned int calculateForKestrinCarrierFrequency(unsigned int f, signed char invert,
                                                     unsigned int mode);
    // context is a Kestrin; a null context returns invert (low IF) or type
    // (high IF) and does nothing. Otherwise they switch the front end and
    // the converter interface and return DirectIF::setDIFbandpass's result.
    static char static_setKestrinForLowIF(void *context, unsigned int f, signed char invert,
                                          unsigned int mode);
    static char static_setKestrinForHighIF(void *context, unsigned int f, signed char invert,
                                           unsigned int mode, unsigned char type);

private:
    IOReturn confirmSetup();
    void setUpIf(AFE_MODE m);

    [[maybe_unused]] DriverI2C *mI2c; // kept for reference: mRegisters uses it
    I2cRegisters mRegisters;          // the front end at kFrontEndI2cAddress
    DirectIF *mDif;
    unsigned int mSuperBlockConfig = 0x210;
    unsigned int mRefMode = 2;
    AFE_MODE mAfeMode = AFE_MODE_BASEBAND;
    [[maybe_unused]] Device *mDevice; // kept for reference
};
