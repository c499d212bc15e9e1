/*
 * Programs the demodulator for a TV standard and remembers the standard and IF mode, which later
 * calls reuse. Broadcast settings come from constant columns: setStandard picks one, writes it in
 * the column's own order and finishes with register 0x33C, whose inversion bit it carries over.
 * setDIFbandpass first settles the mode through setStandard, then writes the carrier and the
 * band-pass row for the frequency. The AGC operations work on 0x33C, 0x318 and 0x320, which
 * setStandard also loads, so a later standard change can overwrite what they left. Tuner code
 * enters through two static callbacks that take different context types.
 */
#include "Tavrel/Device/TQ500/core/DirectIF.h"

#include "Tavrel/Device/TQ500/core/DifBandPassTable.h"
#include "Tavrel/Device/TQ500/core/Kestrin.h"
#include "Tavrel/Device/TQ500/core/SyncRegIo.h"
#include "Tavrel/Device/TQ500/standards.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

// Demodulator registers.
constexpr unsigned short kCarrier = 0x300;       // carrier frequency, a 28-bit fraction of 50 MHz
// Bits 0-23 come from the standard's column; preChannelChange and postChannelChange replace the
// top byte alone.
constexpr unsigned short kChannelChange = 0x314; // bits 24-31 switched around a channel change
constexpr unsigned short kIfAgcState = 0x318;
constexpr unsigned short kRfAgcState = 0x320;
// Read to freeze the AGC states.
constexpr unsigned short kFreezeIfSource = 0x324;
constexpr unsigned short kFreezeRfSource = 0x328;
constexpr unsigned short kAgcControl = 0x33C; // bit 21: spectrum inverted; bit 31: baseband
constexpr unsigned short kBasebandSetting = 0x340;
constexpr unsigned short kSignalToNoise = 0x394;
constexpr unsigned short kCarrierOffset = 0x39C; // bits 0-24: signed offset
// The front-end converter interface.
constexpr unsigned short kConverter = 0x104;
constexpr unsigned short kLowIfNtscSetting = 0x124; // 3 after an NTSC-group low-IF set-up

constexpr unsigned int kBasebandBit = 1u << 31;
constexpr unsigned int kAgcControlClearedBit = 1u << 19;
constexpr unsigned int kAgcControlKept = 0x00200000; // bit 21
constexpr unsigned int kAlternativeAgcControl = 0x4A08FFF0;

// The per-standard settings: registers 0x304-0x344 (0x33C apart) in this
// order, one column per group of standards.
constexpr int kColumnRows = 16;
constexpr unsigned short kColumnRegisters[kColumnRows] = {0x304, 0x308, 0x30C, 0x310, 0x314, 0x318,
                                                          0x31C, 0x320, 0x324, 0x328, 0x32C, 0x330,
                                                          0x334, 0x338, 0x340, 0x344};
// Indexes into kColumnRegisters, from which rowOrder cuts its ranges. 0x33C has no row, so 0x338
// is row 13 and 0x340 is row 14. Inserting a register means renumbering these.
constexpr int kRow314 = 4, kRow318 = 5, kRow320 = 7, kRow324 = 8, kRow32C = 10;
// A row with this value is skipped and its register keeps what it had, as 0x318 does for PAL-N. A
// column therefore cannot express a real setting of 0xFFFFFFFF.
constexpr unsigned int kNotWritten = 0xFFFFFFFF; // no column writes this value

enum class ColumnOrder {
    NtscFirst,       // 0x304-0x314, 0x324-0x344, then 0x318-0x320
    Ascending,       // 0x304-0x344, then the extra register
    Register32CLast, // 0x304-0x344 without 0x32C, the extra register, then 0x32C
};

// values runs parallel to kColumnRegisters, so values[4] goes to 0x314 whatever the order; order
// changes only the sequence of the writes.
struct StandardColumn {
    ColumnOrder order;
    bool fieldWrites;             // each register as a field write of bits 0-31
    unsigned short extraRegister; // written 0 after the column; 0: none
    unsigned int agcControl;      // 0x33C, with bit 21 kept from the chip
    unsigned int values[kColumnRows];
};

// clang-format off
// NTSC-M, NTSC-M-J and every standard without a column of its own.
constexpr StandardColumn kNtscColumn = {ColumnOrder::NtscFirst, false, 0, 0x0A00C800, {
    0x6503BC0C, 0xBD038C85, 0x1DB4640A, 0x00008800, 0x444C0380, 0xC2262600, 0xC2260000, 0xC2260000,
    0x26001700, 0x00002660, 0x04000800, 0x27000100, 0x01296E1F, 0x009F50C1, 0x1BEFBF06, 0x000035E8}};
constexpr StandardColumn kPalBgColumn = {ColumnOrder::Ascending, true, 0x394, 0x0A01C801, {
    0x6503BC0C, 0xBD038C85, 0x1DB4640A, 0x00008800, 0x444C1380, 0xDA302600, 0xDA260000, 0xDA260000,
    0x26001700, 0x00002660, 0x72500800, 0x27000100, 0x3F3530EC, 0x00A653A8, 0x1BEFBF06, 0x000035E8}};
constexpr StandardColumn kPalDColumn = {ColumnOrder::Ascending, true, 0x394, 0x0A02C801, {
    0x6503BC0C, 0xBD038C85, 0x1DB4640A, 0x00008800, 0x444C1380, 0xDA302600, 0xDA260000, 0xDA260000,
    0x26001700, 0x00002660, 0x72500800, 0x27000100, 0x3F3934EA, 0x00000000, 0x1BEFBF06, 0x000035E8}};
constexpr StandardColumn kPalIColumn = {ColumnOrder::Ascending, true, 0x394, 0x0A03C801, {
    0x6503BC0C, 0xBD038C85, 0x1DB4640A, 0x00008800, 0x444C1380, 0xDA302600, 0xDA260000, 0xDA260000,
    0x26001700, 0x00002660, 0x72500800, 0x27000100, 0x5F39A934, 0x00000000, 0x1BEFBF06, 0x000035E8}};
constexpr StandardColumn kPalMColumn = {ColumnOrder::Ascending, false, 0x398, 0x0A02C800, {
    0xFF01FF0C, 0xBD038C85, 0x1DB4640A, 0x00008800, 0x444C1380, 0xC2262600, 0xC2260000, 0xC2260000,
    0x26001700, 0x00002660, 0x72500800, 0x27000100, 0x012C405D, 0x009F50C1, 0x1BEFBF06, 0x000035E8}};
constexpr StandardColumn kPalNColumn = {ColumnOrder::Ascending, false, 0x398, 0x0A01C800, {
    0xFF01FF0C, 0xBD038C85, 0x1DB4640A, 0x00008800, 0x444C1380, kNotWritten, 0xC2260000, 0xC2260000,
    0x26001700, 0x00002660, 0x72500800, 0x27000100, 0x012C405D, 0x009F50C1, 0x1BEFBF06, 0x000035E8}};
constexpr StandardColumn kSecamColumn = {ColumnOrder::Register32CLast, true, 0x394, 0x0A02C801, {
    0x6503BC0C, 0xBD038C85, 0x1DB4640A, 0x00008800, 0x888C0380, 0xE0262600, 0xC2170000, 0xC2260000,
    0x26001700, 0x00002660, 0xF4000000, 0x27000100, 0x3F3530EC, 0x00000000, 0x1BEFBF06, 0x000035E8}};
// Identical to kSecamColumn except for 0x32C, the register this order writes last.
constexpr StandardColumn kSecamLColumn = {ColumnOrder::Register32CLast, true, 0x394, 0x0A02C801, {
    0x6503BC0C, 0xBD038C85, 0x1DB4640A, 0x00008800, 0x888C0380, 0xE0262600, 0xC2170000, 0xC2260000,
    0x26001700, 0x00002660, 0xF2560000, 0x27000100, 0x3F3530EC, 0x00000000, 0x1BEFBF06, 0x000035E8}};
// clang-format on

const StandardColumn &columnFor(unsigned int s) {
    // Independent of ifStandardGroup: PAL-M has its own column here but shares the MN group there.
    // A new standard needs a case in both switches, or it gets the NTSC column and the group
    // Other.
    switch (s) {
    case KS_AnalogVideo_PAL_B:
    case KS_AnalogVideo_PAL_G:
        return kPalBgColumn;
    case KS_AnalogVideo_PAL_D:
        return kPalDColumn;
    case KS_AnalogVideo_PAL_I:
        return kPalIColumn;
    case KS_AnalogVideo_PAL_M:
        return kPalMColumn;
    case KS_AnalogVideo_PAL_N:
    case KS_AnalogVideo_PAL_N_COMBO:
        return kPalNColumn;
    case KS_AnalogVideo_SECAM_B:
    case KS_AnalogVideo_SECAM_D:
    case KS_AnalogVideo_SECAM_G:
    case KS_AnalogVideo_SECAM_K:
    case KS_AnalogVideo_SECAM_K1:
        return kSecamColumn;
    case KS_AnalogVideo_SECAM_L:
    case KS_AnalogVideo_SECAM_L1:
        return kSecamLColumn;
    default:
        return kNtscColumn;
    }
}

// The column's rows in its write order (the extra register apart).
struct RowRange {
    int first, last;
};
std::span<const RowRange> rowOrder(ColumnOrder order) {
    // Rows 0-4, 8-15, then 5-7. The arrays are static because the returned span only points at
    // them.
    static constexpr RowRange ntscFirst[] = {
        {0, kRow314}, {kRow324, kColumnRows - 1}, {kRow318, kRow320}};
    static constexpr RowRange ascending[] = {{0, kColumnRows - 1}};
    // Leaves out row 10 (0x32C); setStandard writes it itself, after the extra register.
    static constexpr RowRange carrierLast[] = {{0, kRow32C - 1}, {kRow32C + 1, kColumnRows - 1}};
    switch (order) {
    case ColumnOrder::NtscFirst:
        return ntscFirst;
    case ColumnOrder::Register32CLast:
        return carrierLast;
    case ColumnOrder::Ascending:
        break;
    }
    return ascending;
}

// bits 0-24 as a signed 25-bit value.
int signedOffset(unsigned int raw) {
    // Shifting left by 7 puts bit 24 in the sign position, and the signed shift back copies it
    // down: 0x1FFFFFF becomes 0xFFFFFF80 and then -1, while 0x0000010 stays 16.
    return static_cast<int32_t>((raw & 0x1FFFFFF) << 7) >> 7;
}

constexpr int kOffsetTries = 3;
// Offsets must be strictly smaller than this in magnitude. In carrier register units 0x100000 is
// 1/256 of 50 MHz, about 195 kHz.
constexpr int kOffsetLimit = 0x100000;

constexpr int kSnrSamples = 256;
constexpr int kSnrReads = 1000;
constexpr unsigned int kSnrInvalid = 0x1FFFF; // readings from here up are discarded
// Lies above 0x1FFFF (131,071), so it cannot be mistaken for an average of accepted readings.
constexpr unsigned int kSnrUnknown = 150000;

constexpr unsigned long long kCarrierScale = 1ull << 28;
constexpr unsigned long long kCarrierReferenceHz = 50000000;
constexpr long long kSoundCarrierHz = 5500000;
constexpr long long kPictureOffsetHz = 400000;
constexpr unsigned int kAlternativeCarrierFrequency = 7700000;
constexpr unsigned int kAlternativeCarrier = 0x905A1CAC;
constexpr unsigned int kAlternativeCarrierFlag = 0x10000000;

} // namespace

IfStandardGroup ifStandardGroup(unsigned int standard) {
    switch (standard) {
    case KS_AnalogVideo_NTSC_M:
    case KS_AnalogVideo_NTSC_M_J:
    case KS_AnalogVideo_PAL_M:
    case KS_AnalogVideo_PAL_N:
    case KS_AnalogVideo_PAL_N_COMBO:
        return IfStandardGroup::MN;
    case KS_AnalogVideo_PAL_B:
    case KS_AnalogVideo_PAL_G:
        return IfStandardGroup::BG;
    case KS_AnalogVideo_PAL_D:
    case KS_AnalogVideo_PAL_I:
    case KS_AnalogVideo_SECAM_B:
    case KS_AnalogVideo_SECAM_D:
    case KS_AnalogVideo_SECAM_G:
    case KS_AnalogVideo_SECAM_K:
    case KS_AnalogVideo_SECAM_K1:
    case KS_AnalogVideo_SECAM_L:
    case KS_AnalogVideo_SECAM_L1:
        return IfStandardGroup::DIKL;
    default:
        return IfStandardGroup::Other;
    }
}

// Touches no register; the chip is first programmed by initialize() or a setStandard call.
DirectIF::DirectIF(Device *device, SyncRegIo *regs, signed char agcAlgorithmEnable)
    : mDevice(device), mRegs(regs), mAgcAlgorithmEnable(agcAlgorithmEnable) {
    assert(regs && "regs");
}

IOReturn DirectIF::initialize() {
    return setStandard(mStandard);
}

IOReturn DirectIF::powerUp() {
    return setStandard(mStandard);
}

// Statuses of the intermediate writes are dropped. A failed read of 0x33C does not stop the column
// from being loaded; it leaves 0x33C unwritten, unless the alternative constant is used, which
// needs nothing from the chip.
IOReturn DirectIF::setStandard(unsigned int s) {
    unsigned int v = 0;
    IOReturn readStatus = mRegs->readDword(kAgcControl, &v);
    mStandard = s;
    // Must follow the assignment of mStandard, which ConfigureC2HHforLowIF reads to choose its
    // setting.
    ConfigureC2HHforLowIF(mIfMode, 1);

    if (s == kBasebandStandard) {
        mRegs->writeDword(kBasebandSetting, 0x0DF7DF83);
        // This read replaces the first one's status, so it alone decides whether the final write
        // of 0x33C takes place.
        readStatus = mRegs->readDword(kAgcControl, &v);
        if (readStatus == kIOReturnSuccess) {
            v |= kBasebandBit;
            mRegs->writeDword(kAgcControl, v);
        }
    } else {
        const StandardColumn &column = columnFor(s);
        const auto write = [&](unsigned short reg, unsigned int value) {
            if (column.fieldWrites)
                mRegs->RegMaskWrite(32, reg, 0, 31, value);
            else
                mRegs->writeDword(reg, value);
        };
        for (const RowRange &range : rowOrder(column.order)) {
            for (int row = range.first; row <= range.last; ++row) {
                if (column.values[row] != kNotWritten)
                    write(kColumnRegisters[row], column.values[row]);
            }
        }
        // The extra register is outside the column, and for the SECAM orders it has to be written
        // before 0x32C.
        if (column.extraRegister != 0)
            write(column.extraRegister, 0);
        if (column.order == ColumnOrder::Register32CLast)
            write(kColumnRegisters[kRow32C], column.values[kRow32C]);
        // Keeps the spectrum inversion that setDIFbandpass put in bit 21. With PAL-B and a chip
        // value of 0x3A200001, this gives 0x00200000 | 0x0A01C801 = 0x0A21C801.
        v = (v & kAgcControlKept) | column.agcControl;
    }

    // Matters for baseband, where v is the chip's own value; no column value has bit 19 set. The
    // alternative value does have it and is assigned below, after this clearing, so it keeps the
    // bit.
    v &= ~kAgcControlClearedBit;
    // Runs after the column on purpose: these four values replace what the column has just loaded,
    // while its other rows stay in force.
    if (mIfMode == kAlternativeIfMode && s != kBasebandStandard) {
        mRegs->writeDword(kChannelChange, 0x444C1600);
        mRegs->writeDword(kIfAgcState, 0xDA302600);
        mRegs->writeDword(0x31C, 0xDA260000);
        mRegs->writeDword(kRfAgcState, 0xDA260000);
        v = kAlternativeAgcControl;
        readStatus = kIOReturnSuccess;
    }
    // The value keeps bits of the chip's own: without them, write nothing.
    if (readStatus != kIOReturnSuccess)
        return readStatus;
    return mRegs->writeDword(kAgcControl, v);
}

// A call with the stored mode returns before looking at s, so it cannot be used to change the
// standard alone; that takes the one-argument form. Mode 2 also leaves mStandard as it was.
IOReturn DirectIF::setStandard(unsigned int s, unsigned int mode) {
    if (mode == mIfMode)
        return kIOReturnSuccess;
    mIfMode = mode;
    if (mode != kAlternativeIfMode)
        return setStandard(s);
    mRegs->writeDword(kAgcControl, kAlternativeAgcControl);
    mRegs->writeDword(0x338, 0);
    mRegs->writeDword(0x334, 0x01312B13);
    mRegs->writeDword(kChannelChange, 0x444C0600);
    mRegs->writeDword(kIfAgcState, 0xDA302600);
    mRegs->writeDword(0x31C, 0xDA260000);
    return mRegs->writeDword(kRfAgcState, 0xDA260000);
}

// Selects the value for bits 15-22 first and writes only once one is found, so a return on the way
// leaves 0x104 entirely as the previous set-up left it. width goes to bits 23-24; setStandard
// passes 1.
void DirectIF::ConfigureC2HHforLowIF(unsigned int mode, unsigned char width) {
    // d: the value of bits 15-22.
    unsigned int d = 0;
    const IfStandardGroup group = ifStandardGroup(mStandard);
    const bool ntscClock = mode != kAlternativeIfMode && group == IfStandardGroup::MN;
    // Mode 2 ignores the group: every standard but baseband gets 0xFF, even one whose group is
    // Other.
    if (mode == kAlternativeIfMode) {
        if (mStandard == kBasebandStandard)
            return;
        d = 0xFF;
    } else if (group == IfStandardGroup::MN) {
        d = 0x0B;
    } else if (group == IfStandardGroup::BG) {
        d = 0x0E;
    } else if (group == IfStandardGroup::DIKL) {
        d = 0x0F;
    } else {
        return;
    }
    mRegs->RegMaskWrite(32, kConverter, 30, 31, 1);
    mRegs->RegMaskWrite(32, kConverter, 23, 24, width);
    mRegs->RegMaskWrite(32, kConverter, 15, 22, d);
    mRegs->RegMaskWrite(32, kConverter, 9, 9, 1);
    if (ntscClock)
        mRegs->RegMaskWrite(32, kLowIfNtscSetting, 0, 31, 3);
}

// Depends on type alone, not on mStandard. The four words differ only in bits 15-22, the field
// ConfigureC2HHforLowIF fills from d: 0x00 by default, then 0x33, 0x3E and 0x51. Bit 9 is 0 in all
// of them, where low IF sets it.
void DirectIF::ConfigureC2HHforHighIF(unsigned char type) {
    unsigned int value = 0x44805180;
    switch (type) {
    case AFE_MODE_EUROPEAN_HIGH_IF:
        value = 0x4499D180;
        break;
    case AFE_MODE_US_HIGH_IF:
        value = 0x449F5180;
        break;
    case AFE_MODE_JAPANESE_HIGH_IF:
        value = 0x44A8D180;
        break;
    default:
        break;
    }
    mRegs->RegMaskWrite(32, kConverter, 0, 31, value);
}

// The carrier is read once, before the tries, so a rejected reading never accumulates into it.
// Each rejected reading is followed by a 1 ms wait; a failed read ends the attempt at once.
IOReturn DirectIF::correctSignalOffset() {
    unsigned int carrier = 0;
    if (const IOReturn status = mRegs->readDword(kCarrier, &carrier); status != kIOReturnSuccess)
        return status;
    for (int attempt = 0; attempt < kOffsetTries; ++attempt) {
        unsigned int raw = 0;
        if (const IOReturn status = mRegs->readDword(kCarrierOffset, &raw);
            status != kIOReturnSuccess)
            return status;
        const int offset = signedOffset(raw);
        // A negative offset works through unsigned wrap-around: adding -16 as 0xFFFFFFF0 lowers
        // the carrier by 16.
        if (std::abs(offset) < kOffsetLimit)
            return mRegs->writeDword(kCarrier, carrier + static_cast<unsigned int>(offset));
        IOSleep(1);
    }
    return kIOReturnSuccess;
}

// The mode switch comes first because it can reload 0x33C, whose bit 21 is set further down. The
// product is formed in 64 bits, as 5 MHz times 2^28 is far beyond 32; it gives 26,843,545, a tenth
// of 2^28 rounded down.
char DirectIF::setDIFbandpass(unsigned int frequency, signed char invert, unsigned int mode) {
    setStandard(mStandard, mode);
    // The frequency as a 28-bit fraction of 50 MHz.
    const unsigned long long carrier =
        static_cast<unsigned long long>(frequency) * kCarrierScale / kCarrierReferenceHz;
    const long long f = frequency;
    long long rowHz = 0;
    if (mode == kAlternativeIfMode) {
        if (frequency == kAlternativeCarrierFrequency) {
            mRegs->writeDword(kCarrier, kAlternativeCarrier);
            rowHz = kAlternativeCarrierFrequency;
        } else {
            // The flag is bit 28, just above the 28-bit fraction, so the two do not overlap for
            // frequencies below 50 MHz.
            mRegs->writeDword(kCarrier,
                              static_cast<unsigned int>(carrier) | kAlternativeCarrierFlag);
            // In this mode invert only picks the side of the shift; bit 21 of 0x33C is not
            // written. An inverted 12.0 MHz uses the 6.5 MHz row.
            const long long shifted = invert ? f - kSoundCarrierHz : f + kSoundCarrierHz;
            rowHz = shifted / kBandPassStepHz * kBandPassStepHz;
        }
    } else {
        mRegs->writeDword(kCarrier, static_cast<unsigned int>(carrier));
        mRegs->RegMaskWrite(32, kAgcControl, 21, 21, invert ? 1 : 0);
        // The division drops the part below 100 kHz: 5.44 MHz gives 5.84 MHz, k = 58 and the 5.8
        // MHz row, or k = 50 and the 5.0 MHz row when inverted.
        const long long k =
            (invert ? f - kPictureOffsetHz : f + kPictureOffsetHz) / kBandPassStepHz;
        // Rows below the table (a negative k included) take its first row.
        rowHz = k >= kBandPassLowestHz / kBandPassStepHz ? k * kBandPassStepHz : kBandPassLowestHz;
        if (rowHz > kBandPassHighestHz)
            rowHz = kBandPassHighestHz;
    }
    // Null can occur only in the alternative mode, whose shifted frequency is not clamped: 12.0
    // MHz without inversion asks for 17.5 MHz. The coefficient registers then keep the previous
    // row, although the carrier has changed.
    if (const BandPassRow *row = bandPassRow(rowHz)) {
        for (int i = 0; i < kBandPassWordCount; ++i)
            mRegs->writeDword(static_cast<unsigned short>(kBandPassFirstRegister + 4 * i),
                              (*row)[i]);
    }
    IOSleep(2);
    return 0;
}

// context must be the DirectIF itself, whereas static_Gen_Si_Tuner_Callback expects a Kestrin.
char DirectIF::static_setDIFbandpass(void *context, unsigned int frequency, signed char invert,
                                     unsigned int mode) {
    if (!context)
        return invert;
    return static_cast<DirectIF *>(context)->setDIFbandpass(frequency, invert, mode);
}

// Reads 0x33C before changing it, since the last write puts that value back; if the read fails,
// nothing is written.
IOReturn DirectIF::ResetAGCafterChannelChange() {
    unsigned int saved = 0;
    if (const IOReturn status = mRegs->readDword(kAgcControl, &saved); status != kIOReturnSuccess)
        return status;
    mRegs->writeDword(kAgcControl, 0x02000001);
    IOSleep(10);
    // After the 10 ms wait each write adds one bit to the one before: 27, then 28, then 29.
    mRegs->writeDword(kAgcControl, 0x0A000001);
    mRegs->writeDword(kAgcControl, 0x1A000001);
    mRegs->writeDword(kAgcControl, 0x3A000001);
    return mRegs->writeDword(kAgcControl, saved);
}

void DirectIF::preChannelChange() {
    // Only the top byte changes. It stays 0x33 until postChannelChange, so the two calls belong
    // together around a channel change.
    mRegs->readModifyWriteDword(kChannelChange, 0xFF000000, 0x33000000);
}

// 0x44 and 0x88 are top bytes the columns load too, as in 0x444C1380 for PAL-B and 0x888C0380 for
// SECAM-B. The choice follows mStandard, so a new standard has to be stored before this call.
void DirectIF::postChannelChange() {
    const bool secam = mStandard == KS_AnalogVideo_SECAM_B || mStandard == KS_AnalogVideo_SECAM_D ||
                       mStandard == KS_AnalogVideo_SECAM_L;
    mRegs->readModifyWriteDword(kChannelChange, 0xFF000000, secam ? 0x88000000 : 0x44000000);
}

// Failed and out-of-range reads use up a try without entering the sum. If every read is valid the
// loop ends at the 256th; the average is rounded down.
unsigned int DirectIF::CalculateAverageSNR(unsigned int *out) {
    assert(out && "out");
    unsigned long long sum = 0;
    int summed = 0;
    unsigned int result = kSnrUnknown;
    for (int reads = 1; reads <= kSnrReads; ++reads) {
        unsigned int value = 0;
        if (mRegs->readDword(kSignalToNoise, &value) == kIOReturnSuccess && value < kSnrInvalid) {
            sum += value;
            ++summed;
        }
        if (summed == kSnrSamples) {
            // The 256th valid reading must arrive by read 999; on read 1,000 the result stays
            // kSnrUnknown.
            if (reads < kSnrReads)
                result = static_cast<unsigned int>(sum / kSnrSamples);
            break;
        }
    }
    *out = result;
    return result;
}

namespace {

// Both sources are read before either state is written, so a failed read leaves the AGC untouched.
// The returned status is that of the RF write only.
IOReturn freezeAgc(SyncRegIo &regs, bool limited) {
    unsigned int a = 0;
    unsigned int b = 0;
    if (const IOReturn status = regs.readDword(kFreezeRfSource, &a); status != kIOReturnSuccess)
        return status;
    if (const IOReturn status = regs.readDword(kFreezeIfSource, &b); status != kIOReturnSuccess)
        return status;
    // Compares the whole word, so any bit above 15 also triggers it. 0xA000 becomes 0xC226FFFF,
    // while 0x9FFF passes and ends as 0xC2269FFF.
    if (limited && a > 0x9FFF)
        a = 0xC226FFFF;
    // The upper half of the source becomes the lower half of the state and the rest is 0:
    // 0x26001700 gives 0x00002600.
    regs.writeDword(kIfAgcState, b >> 16);
    return regs.writeDword(kRfAgcState, a | 0xC2260000);
}

} // namespace

IOReturn DirectIF::FreezeAgcForMaxSenstivity() {
    return freezeAgc(*mRegs, true);
}

IOReturn DirectIF::FreezeAgcForNormalSenstivity() {
    return freezeAgc(*mRegs, false);
}

IOReturn DirectIF::setIFAgcState(unsigned int *value) {
    assert(value && "value");
    // Replaces the whole register, including what a column or a freeze stored there.
    return mRegs->writeDword(kIfAgcState, *value);
}

IOReturn DirectIF::setRFAgcState(unsigned int *value) {
    assert(value && "value");
    return mRegs->writeDword(kRfAgcState, *value);
}

void DirectIF::DisableAgc() {
    unsigned int value = 0;
    // Clears bits 1-3, 24 and 26-31 and keeps the rest: 0x0A01C801 becomes 0x0201C801.
    if (mRegs->readDword(kAgcControl, &value) == kIOReturnSuccess)
        mRegs->writeDword(kAgcControl, value & 0x02FFFFF1);
}

void DirectIF::EnableAgc() {
    // Each step replaces the top byte, sets bit 0 and keeps bits 1-23: 0x0201C801 goes through
    // 0x2201C801 and 0x3201C801 to 0x3A01C801. A step whose read fails is skipped and the next
    // still runs.
    for (unsigned int step : {0x22000001u, 0x32000001u, 0x3A000001u}) {
        unsigned int value = 0;
        if (mRegs->readDword(kAgcControl, &value) == kIOReturnSuccess)
            mRegs->writeDword(kAgcControl, (value & 0x00FFFFFF) | step);
        if (step == 0x22000001u)
            IOSleep(10);
    }
}

// Unlike ResetAGCafterChannelChange this does not restore 0x33C: its top byte ends as 0x3A, and
// bits 1-3 stay cleared.
void DirectIF::ResetAgc() {
    DisableAgc();
    IOSleep(2);
    EnableAgc();
    IOSleep(2);
}

signed char DirectIF::GetAgcAlgorithmEnableState(signed char *out) {
    assert(out && "out");
    *out = mAgcAlgorithmEnable;
    return mAgcAlgorithmEnable;
}

// The result is cut to 8 bits, so the average has to be taken from *data: 300 (0x12C) comes back
// as 0x2C. A return of 0 is also ambiguous, since it can be a successful status, an operation
// without a result, or type 0 with no demodulator.
char DirectIF::static_Gen_Si_Tuner_Callback(void *context, unsigned int type, void *data) {
    DirectIF *dif = context ? static_cast<Kestrin *>(context)->getDIF() : nullptr;
    const auto lowByte = [](unsigned int value) { return static_cast<char>(value & 0xFF); };
    if (!dif)
        return lowByte(type);
    switch (type) {
    case 0:
        return lowByte(dif->CalculateAverageSNR(static_cast<unsigned int *>(data)));
    case 1:
        return lowByte(dif->FreezeAgcForMaxSenstivity());
    case 2:
        return lowByte(dif->FreezeAgcForNormalSenstivity());
    case 3:
        return lowByte(dif->setIFAgcState(static_cast<unsigned int *>(data)));
    case 4:
        return lowByte(dif->setRFAgcState(static_cast<unsigned int *>(data)));
    case 5:
        dif->DisableAgc();
        return 0;
    case 6:
        dif->EnableAgc();
        return 0;
    case 7:
        dif->ResetAgc();
        return 0;
    case 8:
        return dif->GetAgcAlgorithmEnableState(static_cast<signed char *>(data));
    default:
        return lowByte(type);
    }
}
