/*
 * Runs the main chip's audio program and sound routing through SyncRegIo, and turns the program's
 * status into sound mode bits. initialize() uploads the program, writes fixed registers, reads the
 * version and ends in setAudioInput(), which mutes, halts the program, routes the input and, for
 * TV and FM, applies the standard and runs the program again. Input, sample rate, standard and
 * sound mode are kept in members, so powerUp() can replay them. A change of standard leaves a
 * restart pending until notifyPostChannelChange() carries it out.
 */
#include "Tavrel/Device/TQ500/core/Tamsel.h"

#include "Tavrel/Device/TQ500/core/BoardConstants.h"
#include "Tavrel/Device/TQ500/core/RegisterSteps.h"
#include "Tavrel/Device/TQ500/core/SyncRegIo.h"

#include <cassert>
#include <initializer_list>

namespace {

constexpr unsigned short kAudioControl = 0x800;
constexpr unsigned int kRunCommand = 0x13000000;
constexpr unsigned short kStatus = 0x804;
constexpr unsigned short kVersionHigh = 0x806;
constexpr unsigned short kVersionLow = 0x807;
constexpr unsigned short kStandardCode = 0x808; // bits 0-7
// The same bits as 8-11 of the 32-bit register 0x808, so a dword write there covers this field
// too.
constexpr unsigned short kTvSoundCode = 0x809;  // bits 0-3
constexpr unsigned short kRoutingHold = 0x810;  // bit 0
constexpr unsigned short kOutputs = 0x8D0;
constexpr unsigned int kMuteAll = 0x1F000000;

// The stop bit this block holds the program with.
constexpr unsigned int kProgramStop = 1;

constexpr unsigned int kCountryNorthAmerica = 1;
constexpr unsigned int kFmCarrierLocked = 14;
constexpr unsigned int kNothingDetected = 0xFF;

// Status flags (bits 0-7 of 0x804).
constexpr unsigned int kStatusBit0 = 0x01;
constexpr unsigned int kStatusBit1 = 0x02;
constexpr unsigned int kStatusBit2 = 0x04;
constexpr unsigned int kStatusBit4 = 0x10;
constexpr unsigned int kStatusBits124 = kStatusBit1 | kStatusBit2 | kStatusBit4;

// Bits 8-15 of the status: 0x0E01 gives 0x0E = 14, the locked FM carrier.
unsigned int soundSystemCode(unsigned int status) {
    return (status >> 8) & 0xFF;
}

// Bits 0-7 of 0x808 for each sound standard.
unsigned int standardCode(AUDIO_STANDARD standard) {
    switch (standard) {
    case 2:
        return 0xF7;
    case 3:
    case 4:
        return 0xFF;
    case 5:
        return 0xF5;
    case 6:
        return 0xF4;
    case 7:
        return 0xF8;
    // Standard 1 and values outside 2 to 7 share 0xF6, the code initialize() writes.
    default:
        return 0xF6;
    }
}

} // namespace

Tamsel::Tamsel(Device *device, SyncRegIo *regs, DirectIF *directIF)
    : mRegs(regs), mDevice(device), mDirectIF(directIF) {
    assert(regs && "regs");
}

IOReturn Tamsel::uploadFirmware() {
    // A non-zero revision makes the upload one I2C transfer split over its commands, so no other
    // I2C traffic may come in between.
    return mRegs->writeAudioFirmware(0, Device_getRevID());
}

IOReturn Tamsel::initialize() {
    uploadFirmware(); // the program is left halted; a failure is not examined

    KS_AnalogVideoStandard video = KS_AnalogVideo_None;
    AUDIO_STANDARD audio = mAudioStandard;
    // The current standard stays in force when the lookup finds none.
    if (getVideoAndAudioStandardsForCountry(kCountryNorthAmerica, &video, &audio))
        mAudioStandard = audio;

    const struct {
        unsigned short reg;
        unsigned int value;
    } fixed[] = {{0x914, 0x80}, {0x918, 0x1A0}, {kStandardCode, 0xF6}};
    for (const auto &step : fixed) {
        if (const IOReturn status = assignDword(*mRegs, step.reg, step.value);
            status != kIOReturnSuccess)
            return status;
    }

    GetVersion();
    setAudioInput(mAudioInput);
    return kIOReturnSuccess;
}

// Runs the program twice for a moment, putting the control register back after each run, and reads
// the version during the second. The control writes bypass the state SyncRegIo tracks, hence the
// saved value. Steps after a failure are skipped and the first failure is returned.
IOReturn Tamsel::GetVersion() {
    SyncRegIo &r = *mRegs;
    unsigned int control = 0;
    unsigned int standard = 0;
    unsigned char low = 0;
    unsigned char high = 0;
    IOReturn status = r.readDword(kAudioControl, &control);
    if (status == kIOReturnSuccess)
        status = r.writeDword(kAudioControl, kRunCommand);
    if (status == kIOReturnSuccess)
        status = r.readDword(kStandardCode, &standard);
    if (status == kIOReturnSuccess)
        status = r.writeDword(kStandardCode, standard);
    if (status == kIOReturnSuccess)
        status = r.writeDword(kAudioControl, control);
    if (status == kIOReturnSuccess)
        status = r.readDword(kAudioControl, &control);
    if (status == kIOReturnSuccess)
        status = r.writeDword(kAudioControl, kRunCommand);
    if (status == kIOReturnSuccess)
        status = r.readDword(kStandardCode, &standard);
    // Clears bits 0-7 alone; the whole register was saved in standard just before and is written
    // back once the version is read.
    if (status == kIOReturnSuccess)
        status = r.writeByte(kStandardCode, 0);
    if (status == kIOReturnSuccess) {
        IOSleep(50); // the running program publishes its version meanwhile
        status = r.readByte(kVersionLow, &low);
    }
    if (status == kIOReturnSuccess)
        status = r.readByte(kVersionHigh, &high);
    if (status == kIOReturnSuccess) {
        // High byte 0x02 and low byte 0x15 give 0x0215.
        mVersion = static_cast<unsigned int>(high) << 8 | low;
        status = r.writeDword(kStandardCode, standard);
    }
    if (status == kIOReturnSuccess)
        status = r.writeDword(kAudioControl, control);
    return status;
}

IOReturn Tamsel::setAudioInput(AUDIO_INPUT input) {
    SyncRegIo &r = *mRegs;
    mAudioInput = input;
    // Muting comes before the rate and routing change, so the switch is not made on live outputs.
    muteAllTemporary();
    setFrequency(mSampleRate);
    setByteField(r, kRoutingHold, 0, 0, 1);

    // The cast turns a negative input into a large number, so it takes the TV branch like values
    // above AUDIO_INPUT_FM.
    switch (static_cast<unsigned int>(input) > AUDIO_INPUT_FM ? AUDIO_INPUT_TV : input) {
    case AUDIO_INPUT_0:
        // With bit 0 in the stop mask it can't be exactly 2 or 4, so this halts the program
        // without muting; the muting was done above.
        r.stopAudioFirmware(kProgramStop);
        // Contains the bits of kMuteAll (0x1F000000), so the outputs stay muted on this input.
        assignDword(r, kOutputs, 0x1F011012);
        break;
    case AUDIO_INPUT_LINE:
        r.stopAudioFirmware(kProgramStop);
        assignDword(r, 0x124, 0);
        r.readModifyWriteDword(0x91C, 0, 0x01000000);
        assignDword(r, 0x910, 0);
        delayedUmuteAll(0);
        r.readModifyWriteDword(0x8D4, 0, 0x7FFF0000);
        r.readModifyWriteDword(0x8DC, 0, 0x7FFF0000);
        break;
    case AUDIO_INPUT_TV:
        r.stopAudioFirmware(kProgramStop);
        // Fields 28-29 = 1, 24-25 = 2, 22-23 = 2, 20-21 = 3, 6-7 = 3, 2-3 = 2, 0-1 = 1.
        assignDword(r, 0x910, 0x12B000C9);
        assignDword(r, 0x124, 3);
        // Written while the program is halted. This call mutes again and hands the already muted
        // output value to delayedUmuteAll(), so the 0 below has to follow it.
        setAudioStandard(mAudioStandard);
        delayedUmuteAll(0);
        r.restartAudioFirmware(kProgramStop);
        break;
    case AUDIO_INPUT_3:
        r.stopAudioFirmware(kProgramStop);
        assignDword(r, 0x124, 0x80);
        assignDword(r, kOutputs, 2);
        break;
    case AUDIO_INPUT_FM:
        r.stopAudioFirmware(kProgramStop);
        setupFM();
        setAudioStandard(mAudioStandard);
        delayedUmuteAll(0);
        r.restartAudioFirmware(kProgramStop);
        // Clears everything except bits 6-7, 20-27, 29 and 31.
        r.readModifyWriteDword(0x488, ~0xAFF000C0u, 0);
        break;
    }

    return setByteField(r, kRoutingHold, 0, 0, 0);
}

// A rate missing from the table is remembered but writes no register.
void Tamsel::setFrequency(unsigned int rate) {
    mSampleRate = rate;
    struct Converter {
        unsigned int rate;
        unsigned int reg8F8;
        bool write8FC;
        unsigned int reg900;
    };
    static constexpr Converter kConverters[] = {
        {32000, 0x08010000, false, 0x08020000},
        {44100, 0x080160CD, false, 0x08017385},
        {48000, 0x0801867C, true, 0x08014FAA},
    };
    for (const Converter &c : kConverters) {
        if (c.rate != rate)
            continue;
        assignDword(*mRegs, 0x8F8, c.reg8F8);
        // Of the listed rates, 48000 alone also writes 0x8FC, with the value of 0x8F8: 0x0801867C.
        if (c.write8FC)
            assignDword(*mRegs, 0x8FC, c.reg8F8);
        for (unsigned short reg : {0x900, 0x904, 0x90C})
            assignDword(*mRegs, reg, c.reg900);
    }
}

void Tamsel::setAudioStandard(AUDIO_STANDARD standard) {
    muteAllTemporary();
    mAudioStandard = standard;
    if (mAudioInput == AUDIO_INPUT_TV) {
        setTVSoundMode(mTvSoundMode);
        // Replaces bits 0-7 only, which keeps the sound code setTVSoundMode() has just put in bits
        // 8-11.
        mRegs->readModifyWriteDword(kStandardCode, 0xFF, standardCode(standard));
    } else if (mAudioInput == AUDIO_INPUT_FM) {
        // Twelve bits at once: 0xFA as the standard code and 4 in the sound code field.
        mRegs->readModifyWriteDword(kStandardCode, 0xFFF, 0x4FA);
    }
    mRestartPending = true;
}

void Tamsel::setupFM() {
    SyncRegIo &r = *mRegs;
    r.readModifyWriteDword(0x9C4, 0xF, 1);
    r.readModifyWriteDword(0x81C, 0xFFFF0000, 0x57630000);
    // The inverted mask clears 0x00C000C0 and the same bits are then set, so bits 6, 7, 22 and 23
    // end up 1 and the others stay.
    r.readModifyWriteDword(0x824, ~0xFF3FFF3Fu, 0x00C000C0);
    r.readModifyWriteDword(0x8CC, ~0xFF00FFFFu, 0x00800000);
    assignDword(r, 0x818, 0x31C0);
}

// Stereo wins over language B, and B over C; a mode with none of them gives code 0. The code is
// kept because getCurrentMode() interprets the status by it.
void Tamsel::setTVSoundMode(unsigned int mode) {
    mTvSoundMode = mode;
    int code = 0;
    if (mode & kSoundModeStereo) {
        code = 4;
    } else if (mode & kSoundModeLanguageB) {
        code = 1;
    } else if (mode & kSoundModeLanguageC) {
        unsigned int status = 0;
        mRegs->readDword(kStatus, &status);
        // Decided by the status at this moment; a failed read leaves 0 and so picks 7.
        code = status & kStatusBit2 ? 2 : 7;
    }
    mTvSoundCode = code;
    setByteField(*mRegs, kTvSoundCode, 0, 3, static_cast<unsigned int>(code));
}

unsigned int Tamsel::getCurrentMode() {
    constexpr unsigned int kMonoLanguageA = kSoundModeMono | kSoundModeLanguageA;
    constexpr unsigned int kStereoLanguageA = kSoundModeStereo | kSoundModeLanguageA;
    constexpr unsigned int kMonoLanguageB = kSoundModeMono | kSoundModeLanguageB;
    constexpr unsigned int kMonoLanguageC = kSoundModeMono | kSoundModeLanguageC;
    if (mAudioInput != AUDIO_INPUT_0 && mAudioInput != AUDIO_INPUT_TV)
        return kStereoLanguageA;
    unsigned int status = 0;
    mRegs->readDword(kStatus, &status);
    const unsigned int s = status & 0xFF;
    const unsigned int stereoOrMono = s & kStatusBit0 ? kStereoLanguageA : kMonoLanguageA;
    // The flags that count depend on the requested code. With code 2, status 0x05 has bit 2 set
    // and gives mono with language C, while 0x01 falls back to stereo with language A.
    switch (mTvSoundCode) {
    case 1:
        return s & kStatusBits124 ? kMonoLanguageB : stereoOrMono;
    case 2:
        return s & kStatusBit2 ? kMonoLanguageC : stereoOrMono;
    case 4:
        return stereoOrMono;
    case 7:
        return s & kStatusBits124 ? kMonoLanguageC : stereoOrMono;
    default:
        return kMonoLanguageA;
    }
}

unsigned int Tamsel::getAvailableModes() {
    constexpr unsigned int kStereoLanguageA = kSoundModeStereo | kSoundModeLanguageA;
    if (mAudioInput != AUDIO_INPUT_0 && mAudioInput != AUDIO_INPUT_TV)
        return kStereoLanguageA;
    unsigned int status = 0;
    mRegs->readDword(kStatus, &status);
    unsigned int modes = kSoundModeMono | kSoundModeLanguageA;
    // The flags are ignored here: 0xFF01 yields mono and language A although bit 0 is set.
    if (soundSystemCode(status) == kNothingDetected)
        return modes;
    const bool knownStandard = mAudioStandard >= 1 && mAudioStandard <= 7;
    if (status & kStatusBit0)
        modes |= kSoundModeStereo;
    // Status 0x02 with standard 3 adds languages B and C; with standard 0 it adds B alone.
    if (status & (kStatusBit1 | kStatusBit4))
        modes |= knownStandard ? kSoundModeLanguageB | kSoundModeLanguageC : kSoundModeLanguageB;
    if (status & kStatusBit2)
        modes |= kSoundModeLanguageB | kSoundModeLanguageC;
    return modes;
}

bool Tamsel::isFMLocked() {
    IOSleep(50);
    unsigned int status = 0;
    mRegs->readDword(kStatus, &status);
    // Blocks the caller for up to 50 + 20 * 20 = 450 ms of sleep on the first call after a program
    // restart, and 50 + 5 * 20 = 150 ms on later ones.
    const int tries = mFmLockWaitLong ? 20 : 5;
    mFmLockWaitLong = false;
    for (int i = 0; i < tries && soundSystemCode(status) != kFmCarrierLocked; ++i) {
        IOSleep(20);
        mRegs->readDword(kStatus, &status);
    }
    return soundSystemCode(status) == kFmCarrierLocked;
}

void Tamsel::muteAllTemporary() {
    unsigned int outputs = 0;
    if (mRegs->readDword(kOutputs, &outputs) != kIOReturnSuccess)
        return;
    // Hands over the value read before the mute bits go in; after a failed read neither step is
    // done.
    delayedUmuteAll(outputs);
    mRegs->writeDword(kOutputs, outputs | kMuteAll);
}

void Tamsel::unMuteAll(unsigned int value) {
    assignDword(*mRegs, kOutputs, value);
}

// Does not upload the program again; it reapplies the remembered settings.
IOReturn Tamsel::powerUp() {
    return setAudioInput(mAudioInput);
}

void Tamsel::notifyPostChannelChange() {
    if (!mRestartPending)
        return;
    mRestartPending = false;
    // Halt comes first because restartAudioFirmware() starts nothing but a halted program.
    mRegs->stopAudioFirmware(kProgramStop);
    mRegs->restartAudioFirmware(kProgramStop);
    mFmLockWaitLong = true;
}
