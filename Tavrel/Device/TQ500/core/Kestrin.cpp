/*
 * Drives the front-end chip over I2C, from start-up to input routing, mode switching and channel
 * power. Bring-up starts the control block and then the three channel blocks, and a change of mode
 * or reference channel can restart the control block alone. Every transfer goes through the locked
 * accessors to mRegisters. Bring-up and power steps mostly stop at the first failed transfer,
 * while mode and routing steps discard results. The two static callbacks join this chip to the
 * DirectIF: they switch the front end first, then hand the DirectIF a carrier frequency computed
 * here.
 */
#include "Tavrel/Device/TQ500/core/Kestrin.h"

#include "Tavrel/Device/TQ500/alog.h"
#include "Tavrel/Device/TQ500/core/DirectIF.h"
#include "Tavrel/Device/TQ500/standards.h"

#include <initializer_list>

namespace {

// Control block.
constexpr unsigned short kControl = 0x00;   // bits 0-1: configuration bits 8-9
constexpr unsigned short kConfigLow = 0x01; // configuration bits 0-7
constexpr unsigned short kStartPulse = 0x02;
constexpr unsigned short kSetup = 0x08;   // written until it reads back kSetupConfirmed
constexpr unsigned short kStartUp = 0x0A; // 0x52, or 0x72 after the pulse's reading
constexpr unsigned short kPulse = 0x21;   // bit 1 read back after the pulse
constexpr unsigned char kSetupConfirmed = 0x18;
constexpr unsigned char kControlStarting = 0x40;
constexpr unsigned char kControlRunning = 0xBC;

// Channel blocks, the same layout at each.
constexpr unsigned short kChannel1 = 0x20;
constexpr unsigned short kChannel2 = 0x40;
constexpr unsigned short kChannel3 = 0x60;
constexpr unsigned short kChannels[] = {kChannel1, kChannel2, kChannel3};
constexpr unsigned short kPower = 0x03; // 0 on, kChannelOff off
constexpr unsigned char kChannelOff = 0x70;
constexpr unsigned short kInputSelect = 0x08; // bits 4-5: the input, 0-based
constexpr unsigned short kInputExtra = 0x09;  // 0xF0 at set-up

constexpr unsigned int kConfigDefault = 0x210;
constexpr unsigned int kConfigAlternative = 0x225;

// Both configurations in use give 2 here: 0x210 >> 8 and 0x225 >> 8 are each 2. Register 0x00
// therefore gets 0x42 while starting and 0xBE when running, and the two differ only in the low
// byte, 0x10 or 0x25.
unsigned char configControlBits(unsigned int config) {
    return static_cast<unsigned char>((config >> 8) & 3);
}

// The field values of the IF set-ups, channel 3's registers.
struct IfSetup {
    unsigned char r69;     // 0x69 bits 0-1
    unsigned char r68;     // 0x68 bits 1-2
    unsigned char r67bit2; // 0x67 bit 2 (1 for low IF only)
    unsigned char r67;     // 0x67 bits 0-1 (high IF)
    unsigned char r65;     // 0x65 bits 0-1 (high IF)
    unsigned char r64low;  // 0x64 bits 0-2
    unsigned char r64high; // 0x64 bits 4-6
};

// The default row is low IF, where r67 and r65 are placeholders because setUpIf does not write
// them in that mode. Its 6 and 4 for register 0x64 give 0x46 in the two fields, with bits 3 and 7
// kept as read.
IfSetup ifSetup(AFE_MODE m) {
    switch (m) {
    case AFE_MODE_EUROPEAN_HIGH_IF:
        return {1, 2, 0, 3, 1, 3, 3};
    case AFE_MODE_US_HIGH_IF:
        return {2, 2, 0, 2, 1, 2, 2};
    case AFE_MODE_JAPANESE_HIGH_IF:
        return {3, 3, 0, 1, 0, 0, 0};
    default:
        return {0, 1, 1, 0, 0, 6, 4};
    }
}

} // namespace

// The void pointer is cast straight to DirectIF, so it must have been made from a DirectIF
// pointer, not from one to another base or type. Nothing is sent to the chip here.
Kestrin::Kestrin(DriverI2C *i2c, void *dif, Device *device)
    : mI2c(i2c), mRegisters(i2c, kFrontEndI2cAddress, 2), mDif(static_cast<DirectIF *>(dif)),
      mDevice(device) {}

IOReturn Kestrin::initialize() {
    // The control block has to come first: initChannels rewrites register 0x27, which
    // initSuperBlock also changes, so swapping the two would leave a different value there.
    if (const IOReturn status = initSuperBlock(mSuperBlockConfig); status != kIOReturnSuccess)
        return status;
    return initChannels();
}

IOReturn Kestrin::powerUp() {
    return initialize();
}

// Writes and reads back the set-up register until the value sticks. Only a wrong value is retried;
// a failed transfer returns at once. With 20 tries and no wait before the first, the sleeps add up
// to about 19 ms before the timeout.
IOReturn Kestrin::confirmSetup() {
    // A front end that never confirms would keep the caller (the run
    // thread, and with it a stop) waiting for ever: give up after a while.
    for (int attempt = 0; attempt < kSetupConfirmTries; ++attempt) {
        if (attempt > 0)
            IOSleep(kSetupConfirmIntervalMs);
        if (const IOReturn status = writeByte(kSetup, kSetupConfirmed); status != kIOReturnSuccess)
            return status;
        unsigned char value = 0;
        if (const IOReturn status = readByte(kSetup, &value); status != kIOReturnSuccess)
            return status;
        if (value == kSetupConfirmed)
            return kIOReturnSuccess;
    }
    ALOG_LOCATION();
    return kIOReturnTimeout;
}

IOReturn Kestrin::initSuperBlock(unsigned int config) {
    // The results of these three writes are ignored; a bus that stays dead is still reported, by
    // the first transfer of confirmSetup.
    writeByte(kConfigLow, static_cast<unsigned char>(config & 0xFF));
    writeByte(kControl, configControlBits(config) | kControlStarting);
    writeByte(0x05, 0x0F);
    if (const IOReturn status = confirmSetup(); status != kIOReturnSuccess)
        return status;
    if (const IOReturn status = writeByte(kStartPulse, 0x40); status != kIOReturnSuccess)
        return status;
    IOSleep(5);
    if (const IOReturn status = writeByte(kStartPulse, 0); status != kIOReturnSuccess)
        return status;

    // From here on results are not examined.
    writeByte(kStartUp, 0x52);
    // Channel 1 is moved to the next input while the pulse is measured, so 0x10 becomes 0x20 and
    // 0x30 wraps to 0x00. If the read fails, the selection is neither moved nor written back.
    const unsigned short input = kChannel1 + kInputSelect;
    unsigned char saved = 0;
    const bool haveInput = readByte(input, &saved) == kIOReturnSuccess;
    if (haveInput) // bits 4-5 advanced by one, modulo 4
        writeByte(input,
                  static_cast<unsigned char>((saved & 0xCF) | ((((saved >> 4) + 1) & 3) << 4)));
    IOSleep(10);
    writeByte(kPulse, 1);
    IOSleep(50);
    writeByte(kPulse, 0);
    IOSleep(50);
    unsigned char pulse = 0;
    if (readByte(kPulse, &pulse) == kIOReturnSuccess && (pulse & 0x02))
        writeByte(kStartUp, 0x72);
    // Putting the selection back keeps the routing chosen by setInputMux when adjustRefCount
    // restarts the control block on a running session.
    if (haveInput)
        writeByte(input, saved);
    RegMaskWrite(8, kChannel1 + 0x07, 0, 1, 1);
    writeByte(kControl, configControlBits(config) | kControlRunning);
    return kIOReturnSuccess;
}

// The input selection at +0x08 is not written here, so a repeated bring-up keeps the routing. The
// extra input byte at +0x09 does go back to 0xF0, whose two low bits are 0 when adjustRefCount
// reads them.
IOReturn Kestrin::initChannels() {
    // Each step on the three channels before the next step.
    const auto onChannels = [](auto &&access) {
        for (unsigned short channel : kChannels) {
            if (const IOReturn status = access(channel); status != kIOReturnSuccess)
                return status;
        }
        return kIOReturnSuccess;
    };
    const auto setEach = [&](unsigned short offset, unsigned char value) {
        return onChannels(
            [&](unsigned short channel) { return writeByte(channel + offset, value); });
    };
    if (const IOReturn status = setEach(kPower, 0); status != kIOReturnSuccess)
        return status;
    if (const IOReturn status = writeByte(0x0B, 2); status != kIOReturnSuccess)
        return status;
    if (const IOReturn status = setEach(0x07, 0x17); status != kIOReturnSuccess)
        return status;
    if (const IOReturn status = setEach(0x02, 0x10); status != kIOReturnSuccess)
        return status;
    IOSleep(5);
    // Offset 0x07 goes from 0x17 to 0x07, which drops bit 4 only after offset 0x02 has been
    // written on all channels and 5 ms have passed.
    if (const IOReturn status = setEach(0x07, 7); status != kIOReturnSuccess)
        return status;
    if (const IOReturn status = setEach(kInputExtra, 0xF0); status != kIOReturnSuccess)
        return status;
    if (const IOReturn status = onChannels(
            [this](unsigned short channel) { return RegMaskWrite(8, channel + 0x0A, 3, 7, 0); });
        status != kIOReturnSuccess)
        return status;
    return setEach(0x06, 3);
}

// Bit 0 of 0x61 is pulsed before the fields are written, and bit 5 of 0x63 is set last. Each call
// is a read followed by a write, and failures are not reported.
void Kestrin::setUpIf(AFE_MODE m) {
    const IfSetup s = ifSetup(m);
    const bool highIf = m != AFE_MODE_LOW_IF;
    RegMaskWrite(8, 0x61, 0, 0, 1);
    RegMaskWrite(8, 0x61, 0, 0, 0);
    RegMaskWrite(8, 0x69, 0, 1, s.r69);
    RegMaskWrite(8, 0x68, 1, 2, s.r68);
    RegMaskWrite(8, 0x67, 2, 2, s.r67bit2);
    if (highIf) {
        RegMaskWrite(8, 0x67, 0, 1, s.r67);
        RegMaskWrite(8, 0x66, 0, 2, 7);
        // Bits 0-1, the bounds in their usual order (nothing selects a high-IF
        // mode, so the chip's meaning is unconfirmed).
        RegMaskWrite(8, 0x65, 0, 1, s.r65);
        RegMaskWrite(8, 0x65, 2, 2, 0);
    } else {
        // Low IF leaves bit 2 of 0x66 and bits 0-1 of 0x67 and 0x65 as they were, so their values
        // depend on what was set up before.
        RegMaskWrite(8, 0x66, 0, 1, 3);
        RegMaskWrite(8, 0x65, 2, 2, 1);
    }
    RegMaskWrite(8, 0x64, 0, 2, s.r64low);
    RegMaskWrite(8, 0x64, 4, 6, s.r64high);
    RegMaskWrite(8, 0x63, 5, 5, 1);
}

void Kestrin::SetMode(AFE_MODE m) {
    switch (m) {
    case AFE_MODE_BASEBAND: {
        unsigned char value = 0;
        // Clears bits 4 and 6 of channel 2's power register and keeps the rest: 0x70, the off
        // value, becomes 0x20.
        if (readByte(kChannel2 + kPower, &value) == kIOReturnSuccess)
            writeByte(kChannel2 + kPower, value & ~0x50);
        break;
    }
    case AFE_MODE_LOW_IF:
    case AFE_MODE_EUROPEAN_HIGH_IF:
    case AFE_MODE_US_HIGH_IF:
    case AFE_MODE_JAPANESE_HIGH_IF:
        setUpIf(m);
        break;
    default:
        break;
    }
    // The set-up above runs on every call, but the control block is restarted only for a real
    // change. The comparison needs the previous mode, so mAfeMode is updated last.
    if (m != mAfeMode && mRefMode == 1)
        adjustRefCount(1);
    mAfeMode = m;
}

// The whole register is written, not just bits 4-5. Composite, 2, writes 0x10 to channel 1 only;
// S-Video, 0x101, writes 0 to channels 1 and 2 and leaves channel 3 alone.
void Kestrin::setInputMux(unsigned int mux) {
    for (int i = 0; i < 3; ++i) {
        const unsigned int selector = (mux >> (8 * i)) & 0xFF;
        if (selector != 0)
            writeByte(kChannels[i] + kInputSelect, static_cast<unsigned char>((selector - 1) << 4));
    }
}

void Kestrin::adjustRefCount(unsigned int mode) {
    mRefMode = mode;
    const unsigned short channel = mode == 1 ? kChannel3 : kChannel1;
    unsigned char x = 0;
    unsigned char y = 0;
    const bool haveX = readByte(channel + kInputSelect, &x) == kIOReturnSuccess;
    const bool haveY = readByte(channel + kInputExtra, &y) == kIOReturnSuccess;
    // Without both settings the configuration stays as it is.
    if (haveX && haveY) {
        // Bits 1-2 of x become bits 2-3 of the code and bits 0-1 of y stay in place. With x = 0x04
        // and y = 0xF1 the code is 8 | 1 = 9, which picks 0x225. Codes not listed keep the current
        // configuration.
        const unsigned int code = ((x & 6u) << 1) | (y & 3u);
        if (code == 0 || code == 4)
            mSuperBlockConfig = kConfigDefault;
        else if (code == 9 || code == 10)
            mSuperBlockConfig = kConfigAlternative;
    }
    // The restart happens even when a read failed or the configuration is unchanged, and its
    // status is dropped.
    initSuperBlock(mSuperBlockConfig);
}

IOReturn Kestrin::UpdatePowerControl(AV_MODE m) {
    const auto powerChannels = [this](unsigned char value) {
        for (unsigned short channel : kChannels) {
            if (const IOReturn status = writeByte(channel + kPower, value);
                status != kIOReturnSuccess)
                return status;
        }
        return kIOReturnSuccess;
    };
    switch (m) {
    case AV_MODE_CHANNELS_OFF: {
        if (const IOReturn status = powerChannels(kChannelOff); status != kIOReturnSuccess)
            return status;
        unsigned char value = 0;
        if (const IOReturn status = readByte(kSetup, &value); status != kIOReturnSuccess)
            return status;
        // Setting the low three bits turns a confirmed 0x18 into 0x1F. That is why switching on
        // runs confirmSetup, which writes 0x18 again, before it powers the channels.
        return writeByte(kSetup, value | 0x07);
    }
    case AV_MODE_CHANNELS_ON:
    case AV_MODE_CHANNELS_AND_AUDIO_ON:
        if (const IOReturn status = confirmSetup(); status != kIOReturnSuccess)
            return status;
        return powerChannels(0);
    default:
        return kIOReturnSuccess;
    }
}

// Channel 1 gets field value 3 and channel 3 value 1, the fourth and second inputs. Bits 4-6 of
// channel 2's power register are all set, the same bits as kChannelOff. Only this last write's
// status reaches the caller.
IOReturn Kestrin::initializeAudioInputTunerTv() {
    RegMaskWrite(8, kChannel1 + kInputSelect, 4, 5, 3);
    RegMaskWrite(8, kChannel3 + kInputSelect, 4, 5, 1);
    return RegMaskWrite(8, kChannel2 + kPower, 4, 6, 7);
}

IOReturn Kestrin::readByteNoLock(unsigned short reg, unsigned char *out) {
    return mRegisters.readByte(reg, out);
}

IOReturn Kestrin::writeByteNoLock(unsigned short reg, unsigned char value) {
    return mRegisters.writeByte(reg, value);
}

IOReturn Kestrin::readDwordNoLock(unsigned short reg, unsigned int *out) {
    return mRegisters.readDword(reg, out);
}

IOReturn Kestrin::writeDwordNoLock(unsigned short reg, unsigned int value) {
    return mRegisters.writeDword(reg, value);
}

// The lock spans one transfer only. RegMaskWrite takes it separately for its read and its write,
// so a field update stays whole only because one thread uses the object at a time.
IOReturn Kestrin::readByte(unsigned short reg, unsigned char *out) {
    lock();
    const IOReturn status = readByteNoLock(reg, out);
    unlock();
    return status;
}

IOReturn Kestrin::writeByte(unsigned short reg, unsigned char value) {
    lock();
    const IOReturn status = writeByteNoLock(reg, value);
    unlock();
    return status;
}

IOReturn Kestrin::readDword(unsigned short reg, unsigned int *out) {
    lock();
    const IOReturn status = readDwordNoLock(reg, out);
    unlock();
    return status;
}

IOReturn Kestrin::writeDword(unsigned short reg, unsigned int value) {
    lock();
    const IOReturn status = writeDwordNoLock(reg, value);
    unlock();
    return status;
}

IOReturn Kestrin::RegMaskWrite(unsigned char width, unsigned short reg, unsigned char low,
                               unsigned char high, unsigned int value) {
    return registerFieldWrite(*this, width, reg, low, high, value);
}

// The alternative mode is decided before the standard is looked at. Without a DirectIF the
// baseband standard stands in, so a null mDif is allowed here.
unsigned int Kestrin::GetKestrinCarrierOffset(unsigned int mode) {
    if (mode == DirectIF::kAlternativeIfMode)
        return 1100000;
    switch (ifStandardGroup(mDif ? mDif->getStandard() : DirectIF::kBasebandStandard)) {
    case IfStandardGroup::BG:
        return 2700000;
    case IfStandardGroup::DIKL:
        return 2100000;
    default:
        return 4832000;
    }
}

unsigned int Kestrin::calculateForKestrinCarrierFrequency(unsigned int f, signed char invert,
                                                          unsigned int mode) {
    // f modulo 180 MHz / 256.
    constexpr unsigned int kGrid = 703125;
    // For f = 60000000 the remainder is 234375, so centre is 12265625. The result is then
    // 10515625, or 14015625 when inverted. As r stays below 703125, centre is above 11.79 million
    // and subtracting either shift cannot wrap below zero.
    const unsigned int r = f - (f / kGrid) * kGrid;
    const unsigned int shift = mode == DirectIF::kAlternativeIfMode ? 5500000 : 1750000;
    const unsigned int centre = 12500000 - r;
    return invert ? centre + shift : centre - shift;
}

char Kestrin::static_setKestrinForLowIF(void *context, unsigned int f, signed char invert,
                                        unsigned int mode) {
    if (!context)
        return invert;
    auto *kestrin = static_cast<Kestrin *>(context);
    // The front end is switched before the DirectIF is checked, so without one the chip still
    // changes mode and only the converter steps are skipped.
    kestrin->SetMode(AFE_MODE_LOW_IF);
    DirectIF *dif = kestrin->getDIF();
    if (!dif)
        return invert;
    dif->ConfigureC2HHforLowIF(mode, 1);
    return dif->setDIFbandpass(f + kestrin->GetKestrinCarrierOffset(mode), invert, mode);
}

char Kestrin::static_setKestrinForHighIF(void *context, unsigned int f, signed char,
                                         unsigned int mode, unsigned char type) {
    if (!context)
        return static_cast<char>(type);
    auto *kestrin = static_cast<Kestrin *>(context);
    // The same type value selects the front-end mode and the converter set-up. A value SetMode
    // does not know sets up nothing on the chip but is still stored as the current mode.
    kestrin->SetMode(static_cast<AFE_MODE>(type));
    DirectIF *dif = kestrin->getDIF();
    if (!dif)
        return static_cast<char>(type);
    dif->ConfigureC2HHforHighIF(type);
    // The invert argument is ignored: 0 goes to both calls, so the shift is always subtracted from
    // centre.
    return dif->setDIFbandpass(kestrin->calculateForKestrinCarrierFrequency(f, 0, mode), 0, mode);
}
