// The video decoder's register programming per decoder mode, the mode
// overrides and its fixed one-time settings. Every mode starts from the
// common base, adds its format settings and ends with the overrides; running
// a mode twice gives the same registers. Register constants are written
// without a read; field writes and other changes read the register first.

#include "Tavrel/Device/TQ500/core/RegisterSteps.h"
#include "Tavrel/Device/TQ500/core/SyncRegIo.h"
#include "Tavrel/Device/TQ500/core/Varnel.h"

#include <initializer_list>

namespace {

constexpr unsigned short kModeControl = 0x400;
constexpr unsigned short kOutputControl = 0x404;
constexpr unsigned short kFormatControl = 0x474; // per-mode timing fields
constexpr unsigned short kFormatControl2 = 0x470;
constexpr unsigned short kChromaControl = 0x478;
constexpr unsigned short kModeOverrides = 0x490;

constexpr unsigned int kFormatNtsc = 1;
constexpr unsigned int kFormatPalM = 5;

} // namespace

// Stores the mode before anything else, because do_MODE_CTRL_overrides picks its fields from
// mMode. The mode's own registers come next and the overrides last.
void Varnel::setStandardMode(STANDARD_MODE mode) {
    mMode = mode;
    switch (mode) {
    case STANDARD_MODE_NTSC:
        initializeRegisters_NTSC();
        break;
    case STANDARD_MODE_SECAM:
        initializeRegisters_SECAM();
        break;
    case STANDARD_MODE_PAL_N:
        initializeRegisters_PAL_N();
        break;
    case STANDARD_MODE_PAL_NC:
        initializeRegisters_PAL_NC();
        break;
    default: // PAL, PAL-M / PAL-60 and anything else
        initializeRegisters_PAL();
        break;
    }
    do_MODE_CTRL_overrides();
}

// The common base of every mode, which leaves bit 5 of 0x400 set and bits 11 and 12 clear; the
// format functions adjust those bits afterwards, so this has to run first.
void Varnel::initializeRegistersAutoDetect() {
    SyncRegIo &r = *mRegs;
    unsigned int reset = 0;
    // Pulses bit 0 while keeping the other bits: a read of 0x10 writes 0x11, then 0x10. If the
    // read fails there is no value to preserve, so the pulse is skipped.
    if (r.readDword(0x138, &reset) == kIOReturnSuccess) {
        r.writeDword(0x138, reset | 1);
        r.writeDword(0x138, reset & ~1u);
    }
    r.writeDword(0x4A4, 0x8000);
    r.writeDword(0x4A4, 0);
    // Mute and input are applied again from the stored members, so a mode change keeps the
    // caller's choices.
    if (mMuted)
        videoMute();
    else
        videoUnmute();
    r.readModifyWriteDword(0x498, ~0xFFF00000u, 0x40810);
    setDwordField(r, kModeControl, 5, 5, 1);
    // The second argument holds the bits to clear and the third the bits to set: here bits 11 and
    // 12 go to 0, and further down (0, 0x2000) sets bit 13 and clears nothing.
    r.readModifyWriteDword(kModeControl, 0x1800, 0);
    r.readModifyWriteDword(0x494, ~0xFFFF0000u, 0x1000);
    setDwordField(r, 0x420, 29, 29, 0);
    setDwordField(r, kOutputControl, 0, 1, 2);
    setDwordField(r, kOutputControl, 3, 3, 1);
    setVideoInput(mInput, mMux);
    r.readModifyWriteDword(kModeControl, 0, 0x2000);
    setDwordField(r, 0x33C, 31, 31, 1);
    setOutputBit19WhenBit1();
}

void Varnel::initializeRegisters_NTSC() {
    SyncRegIo &r = *mRegs;
    initializeRegistersAutoDetect();
    // The base left bit 5 set. It is cleared while the format code in bits 0-3 changes, then set
    // again.
    setDwordField(r, kModeControl, 5, 5, 0);
    setDwordField(r, kModeControl, 0, 3,
                  mStandard == KS_AnalogVideo_PAL_M ? kFormatPalM : kFormatNtsc);
    setDwordField(r, kModeControl, 5, 5, 1);
    r.readModifyWriteDword(kChromaControl, ~0x7FFFFFFFu, 0);
    r.writeDword(0x42C, 0x66000000);
}

// The 625-line formats: bits 0-3 and bit 5 of 0x400 stay 0, so the chip
// picks among them itself.
void Varnel::start625LineFormats() {
    SyncRegIo &r = *mRegs;
    initializeRegistersAutoDetect();
    // Undoes the bit 5 the base has just set. Bits 11 and 12 must also be set after the base,
    // which clears them.
    setDwordField(r, kModeControl, 5, 5, 0);
    setDwordField(r, kModeControl, 0, 3, 0);
    for (unsigned char bit : {12, 11, 16})
        setDwordField(r, kModeControl, bit, bit, 1);
}

void Varnel::initializeRegisters_PAL() {
    SyncRegIo &r = *mRegs;
    start625LineFormats();
    r.readModifyWriteDword(kChromaControl, ~0x3FFFFFFFu, 0);
    r.writeDword(0x42C, 0);
}

void Varnel::initializeRegisters_SECAM() {
    SyncRegIo &r = *mRegs;
    start625LineFormats();
    r.readModifyWriteDword(0x488, ~0x000FFF00u, 0xE8200013);
    r.readModifyWriteDword(kChromaControl, ~0x7FFFFFFFu, 0);
    r.writeDword(0x42C, 0);
}

// PAL-N is the PAL setup with a fixed format on top: PAL leaves bits 0-3 at 0, and here they
// become 7, with bit 5 set last.
void Varnel::initializeRegisters_PAL_N() {
    SyncRegIo &r = *mRegs;
    initializeRegisters_PAL();
    setDwordField(r, kModeControl, 5, 5, 0);
    r.readModifyWriteDword(kModeControl, 0xF, 0x47); // format code 7 and bit 6
    setDwordField(r, kModeControl, 5, 5, 1);
}

void Varnel::initializeRegisters_PAL_NC() {
    initializeRegisters_PAL_N();
}

void Varnel::do_MODE_CTRL_overrides() {
    SyncRegIo &r = *mRegs;
    // Gives the chip 75 ms after the mode's registers before the overrides are written.
    IOSleep(75);
    r.writeDword(kModeOverrides, 0xCD3F0280);
    switch (mMode) {
    case STANDARD_MODE_NTSC:
        // The three fields together put 0x1E1E601A into 0x474, apart from bits 10, 11, 22 and 23,
        // which keep their values.
        setDwordField(r, kFormatControl, 0, 9, 0x1A);
        setDwordField(r, kFormatControl, 12, 21, 0x1E6);
        setDwordField(r, kFormatControl, 24, 31, 0x1E);
        setDwordField(r, kFormatControl2, 0, 9, 0x79);
        break;
    case STANDARD_MODE_PAL:
    case STANDARD_MODE_SECAM:
    case STANDARD_MODE_PAL_M:
    case STANDARD_MODE_PAL_N:
    case STANDARD_MODE_PAL_NC:
        setDwordField(r, kFormatControl, 0, 9, 0x24);
        setDwordField(r, kFormatControl2, 0, 9, 0x85);
        break;
    default:
        break;
    }
}

// These fields don't overlap the ones the mode functions write directly: those change bit 29 of
// 0x420 and bits 30 and 31 of 0x478, while this sets bits 24-25 and 20-23.
int Varnel::initializeVarnel() {
    SyncRegIo &r = *mRegs;
    setDwordField(r, 0x414, 20, 21, 1);
    setDwordField(r, 0x420, 24, 25, 1);
    setDwordField(r, kChromaControl, 20, 21, 2);
    setDwordField(r, kChromaControl, 22, 23, 0);
    return 0;
}
