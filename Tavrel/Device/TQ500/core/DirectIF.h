#pragma once

// The main chip's digital IF demodulator: the path from a tuner's
// intermediate frequency to the video decoder. It programs the
// demodulator's filters, AGC and carrier for a TV standard, sets up the
// front-end converter interface for low or high IF, corrects the carrier
// offset, tunes the band-pass filter to a carrier frequency, and offers the
// AGC and channel-change operations a tuner drives through its callback.
//
// The TQ500 has no tuner: the video decoder sets the pseudo-standard
// kBasebandStandard for composite and S-Video, and the current standard for
// the IF input. One object exists per capture session, created by the
// bring-up on the session's register access and shared with the decoder,
// the front end and the TV audio processor. One thread at a time (the run
// thread at bring-up, the video reader on a standard change); no locks.
//
// Register results are not examined, except for the statuses returned
// below; a read-then-write step whose read failed writes nothing.

#include "Platform/usb/io_return.h"

class Device;
class SyncRegIo;

// The groups of standards the IF set-ups tell apart (the converter
// interface's low-IF setting, the front end's carrier offset).
enum class IfStandardGroup {
    MN,    // NTSC-M, NTSC-M-J, PAL-M, PAL-N, PAL-N combination
    BG,    // PAL-B, PAL-G
    DIKL,  // PAL-D, PAL-I, SECAM-B, -D, -G, -K, -K1, -L, -L1
    Other, // every other value, kBasebandStandard included
};
IfStandardGroup ifStandardGroup(unsigned int standard);

class DirectIF {
public:
    // The standard for baseband operation (composite, S-Video).
    static constexpr unsigned int kBasebandStandard = 0xFFFFFFFF;
    // ifMode of the alternative IF configuration (nothing selects it).
    static constexpr unsigned int kAlternativeIfMode = 2;

    // standard NTSC-M, ifMode 1. The register access must outlive this object.
    DirectIF(Device *device, SyncRegIo *regs, signed char agcAlgorithmEnable);
    DirectIF(const DirectIF &) = delete;
    DirectIF &operator=(const DirectIF &) = delete;

    // Both apply the stored standard again (setStandard).
    IOReturn initialize();
    IOReturn powerUp();
    void powerDown() {}

    // A KS_AnalogVideoStandard value, or kBasebandStandard.
    unsigned int getStandard() const { return mStandard; }
    // Programs the demodulator for the standard (kBasebandStandard for the
    // baseband inputs; values without settings of their own take NTSC-M's).
    // Returns the status of the final write of register 0x33C.
    IOReturn setStandard(unsigned int s);
    // Switches the IF configuration when mode differs from the stored one:
    // mode 2 loads the alternative configuration (s unused), any other mode
    // setStandard (s). The same mode again does nothing and returns 0.
    IOReturn setStandard(unsigned int s, unsigned int mode);
    unsigned int ifMode() const { return mIfMode; }

    // The front-end converter interface (register 0x104) for low IF, by
    // mode and the current standard; a standard without a low-IF set-up
    // (kBasebandStandard, NTSC-4.43, ...) leaves it alone.
    void ConfigureC2HHforLowIF(unsigned int mode, unsigned char width);
    // ... and for high IF of the given type (AFE_MODE 2, 3 or 4).
    void ConfigureC2HHforHighIF(unsigned char type);

    // Adds the measured carrier offset to the carrier register when one of
    // three readings is small enough; returns that write's status (0 when
    // every reading was too large and nothing was written).
    IOReturn correctSignalOffset();

    // Tunes the demodulator to a carrier frequency in Hz: the carrier
    // register and the band-pass coefficients of the frequency's 100 kHz
    // row (3.0 to 16.0 MHz). Returns 0 (the low byte of the final wait's
    // result).
    char setDIFbandpass(unsigned int frequency, signed char invert, unsigned int mode);
    // The callback form: context is the DirectIF; a null context returns
    // invert and does nothing.
    static char static_setDIFbandpass(void *context, unsigned int frequency, signed char invert,
                                      unsigned int mode);

    // Channel changes.
    IOReturn ResetAGCafterChannelChange();
    void preChannelChange();
    void postChannelChange();

    // AGC operations of the tuner callback.
    // Average of 256 valid readings of register 0x394 (150,000 when 1,000
    // reads do not give them); stored in *out and returned.
    unsigned int CalculateAverageSNR(unsigned int *out);
    IOReturn FreezeAgcForMaxSenstivity();
    IOReturn FreezeAgcForNormalSenstivity();
    IOReturn setIFAgcState(unsigned int *value);
    IOReturn setRFAgcState(unsigned int *value);
    void DisableAgc();
    void EnableAgc();
    void ResetAgc();
    // *out = agcAlgorithmEnable, returned too.
    signed char GetAgcAlgorithmEnableState(signed char *out);

    // The entry a tuner driver calls. context is the front end (Kestrin),
    // whose DirectIF carries out the operation of the type: 0
    // CalculateAverageSNR (data: unsigned int *), 1 FreezeAgcForMaxSenstivity,
    // 2 FreezeAgcForNormalSenstivity, 3 setIFAgcState (data: unsigned int *),
    // 4 setRFAgcState (data: unsigned int *), 5 DisableAgc, 6 EnableAgc,
    // 7 ResetAgc, 8 GetAgcAlgorithmEnableState (data: signed char *). Returns
    // the low byte of the operation's result (0 for those without one); any
    // other type, or a context without a demodulator, returns the low byte
    // of type and does nothing.
    static char static_Gen_Si_Tuner_Callback(void *context, unsigned int type, void *data);

private:
    Device *mDevice; // kept for reference
    SyncRegIo *mRegs;
    unsigned int mStandard = 0x1;
    unsigned int mIfMode = 1;
    signed char mAgcAlgorithmEnable;
};
