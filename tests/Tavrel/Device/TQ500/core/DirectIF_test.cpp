/*
 * Checks the register traffic of DirectIF: programming a video standard, the alternative IF mode,
 * converter set-up, carrier correction, AGC control, SNR averaging and the tuner callback. Tests
 * preset simulated registers, clear the records, call a method and compare the recorded reads and
 * writes, in order, with an expected StepList. The expectations for standards come from a table of
 * values per column together with a write order per column. DirectIF keeps its standard and IF
 * mode between calls, so the order of calls within a test matters. Injected faults show which
 * failures stop the later writes, and a simulated clock shows the waits.
 */
#include "Tavrel/Device/TQ500/core/DirectIF.h"

#include "Tavrel/Device/TQ500/core/Kestrin.h"
#include "Tavrel/Device/TQ500/core/SyncRegIo.h"
#include "Tavrel/Device/TQ500/standards.h"
#include "tests/Tavrel/Device/TQ500/core/chip_stack_fixture.h"
#include "tests/Tavrel/Device/TQ500/core/direct_if_steps.h"
#include "tests/Tavrel/Device/TQ500/core/register_steps.h"

#include <chrono>
#include <optional>

namespace {

using testing_support::alternativeIfConfigurationSteps;
using testing_support::RegisterStep;
using testing_support::registerSteps;
using testing_support::StepList;
using testing_support::withField;
using Fault = platform::SimulatedChipRegisters::Fault;
using namespace std::chrono_literals;

constexpr uint8_t kMain = platform::SimulatedChipRegisters::kMainChip;
// Passed to setStandard in place of a standard; it is stored and returned by getStandard like one,
// but takes a path of its own that writes no table column.
constexpr unsigned int kBaseband = 0xFFFFFFFF;

// Each test gets its own object, in IF mode 1 with NTSC-M stored, and starts with empty records so
// that steps left by the set-up cannot enter a comparison.
class DirectIFTest : public ChipStackTest {
protected:
    DirectIFTest() { clearRecords(); }

    std::vector<RegisterStep> steps() const { return registerSteps(*chips, kMain); }
    uint32_t reg(uint16_t r) const { return chips->registerValue(kMain, r); }
    // Leaves no step in the records, so a test may preset a register after clearRecords and still
    // compare steps() exactly.
    void setReg(uint16_t r, uint32_t value) { chips->setRegister(kMain, r, value); }

    SyncRegIo regs{&i2c};
    DirectIF dif{nullptr, &regs, 0};
};

// --- setStandard: the table of standards -------------------------------------

// The columns of the demodulator's table.
enum Column { kNtsc, kPalBG, kPalD, kPalI, kPalM, kPalN, kSecam, kSecamL, kColumns };
// Can mark an absent entry because no value in the table has all bits set; a real entry of this
// value would be dropped from the expected steps.
constexpr uint32_t kNone = 0xFFFFFFFF; // "-" and "(not written)"

// Every row needs a full set of values: entries left out of an initializer become 0, which counts
// as a write of zero and not as kNone.
struct TableRow {
    uint16_t reg;
    uint32_t values[kColumns];
};
const TableRow kTable[] = {
    {0x304,
     {0x6503BC0C, 0x6503BC0C, 0x6503BC0C, 0x6503BC0C, 0xFF01FF0C, 0xFF01FF0C, 0x6503BC0C,
      0x6503BC0C}},
    {0x308,
     {0xBD038C85, 0xBD038C85, 0xBD038C85, 0xBD038C85, 0xBD038C85, 0xBD038C85, 0xBD038C85,
      0xBD038C85}},
    {0x30C,
     {0x1DB4640A, 0x1DB4640A, 0x1DB4640A, 0x1DB4640A, 0x1DB4640A, 0x1DB4640A, 0x1DB4640A,
      0x1DB4640A}},
    {0x310,
     {0x00008800, 0x00008800, 0x00008800, 0x00008800, 0x00008800, 0x00008800, 0x00008800,
      0x00008800}},
    {0x314,
     {0x444C0380, 0x444C1380, 0x444C1380, 0x444C1380, 0x444C1380, 0x444C1380, 0x888C0380,
      0x888C0380}},
    {0x318,
     {0xC2262600, 0xDA302600, 0xDA302600, 0xDA302600, 0xC2262600, kNone, 0xE0262600, 0xE0262600}},
    {0x31C,
     {0xC2260000, 0xDA260000, 0xDA260000, 0xDA260000, 0xC2260000, 0xC2260000, 0xC2170000,
      0xC2170000}},
    {0x320,
     {0xC2260000, 0xDA260000, 0xDA260000, 0xDA260000, 0xC2260000, 0xC2260000, 0xC2260000,
      0xC2260000}},
    {0x324,
     {0x26001700, 0x26001700, 0x26001700, 0x26001700, 0x26001700, 0x26001700, 0x26001700,
      0x26001700}},
    {0x328,
     {0x00002660, 0x00002660, 0x00002660, 0x00002660, 0x00002660, 0x00002660, 0x00002660,
      0x00002660}},
    {0x32C,
     {0x04000800, 0x72500800, 0x72500800, 0x72500800, 0x72500800, 0x72500800, 0xF4000000,
      0xF2560000}},
    {0x330,
     {0x27000100, 0x27000100, 0x27000100, 0x27000100, 0x27000100, 0x27000100, 0x27000100,
      0x27000100}},
    {0x334,
     {0x01296E1F, 0x3F3530EC, 0x3F3934EA, 0x5F39A934, 0x012C405D, 0x012C405D, 0x3F3530EC,
      0x3F3530EC}},
    {0x338,
     {0x009F50C1, 0x00A653A8, 0x00000000, 0x00000000, 0x009F50C1, 0x009F50C1, 0x00000000,
      0x00000000}},
    {0x340,
     {0x1BEFBF06, 0x1BEFBF06, 0x1BEFBF06, 0x1BEFBF06, 0x1BEFBF06, 0x1BEFBF06, 0x1BEFBF06,
      0x1BEFBF06}},
    {0x344,
     {0x000035E8, 0x000035E8, 0x000035E8, 0x000035E8, 0x000035E8, 0x000035E8, 0x000035E8,
      0x000035E8}},
    {0x394, {kNone, 0, 0, 0, kNone, kNone, 0, 0}},
    {0x398, {kNone, kNone, kNone, kNone, 0, 0, kNone, kNone}},
};
// The 0x33C value for each column, without bit 21, which is taken from the chip and combined with
// it. For PAL-N with the bit set, 0x0A01C800 | 0x00200000 = 0x0A21C800.
constexpr uint32_t kAgcControlBits[kColumns] = {0x0A00C800, 0x0A01C801, 0x0A02C801, 0x0A03C801,
                                                0x0A02C800, 0x0A01C800, 0x0A02C801, 0x0A02C801};

// The write order of each column.
const std::vector<uint16_t> kNtscOrder = {0x304, 0x308, 0x30C, 0x310, 0x314, 0x324, 0x328, 0x32C,
                                          0x330, 0x334, 0x338, 0x340, 0x344, 0x318, 0x31C, 0x320};
// Unlike NTSC, which leaves 0x318 to 0x320 until the end, these columns write them right after
// 0x314. PAL-N has no value for 0x318, so it makes one write fewer than PAL-M.
const std::vector<uint16_t> kPalMNOrder = {0x304, 0x308, 0x30C, 0x310, 0x314, 0x318,
                                           0x31C, 0x320, 0x324, 0x328, 0x32C, 0x330,
                                           0x334, 0x338, 0x340, 0x344, 0x398};
const std::vector<uint16_t> kPalOrder = {0x304, 0x308, 0x30C, 0x310, 0x314, 0x318,
                                         0x31C, 0x320, 0x324, 0x328, 0x32C, 0x330,
                                         0x334, 0x338, 0x340, 0x344, 0x394};
// 0x32C is taken out of its numeric place and written last, after 0x394.
const std::vector<uint16_t> kSecamOrder = {0x304, 0x308, 0x30C, 0x310, 0x314, 0x318,
                                           0x31C, 0x320, 0x324, 0x328, 0x330, 0x334,
                                           0x338, 0x340, 0x344, 0x394, 0x32C};

// A linear search by register. A register without a row gives kNone, just like an entry that is
// not written, so a mistyped address in an order list would silently shorten the expected steps.
uint32_t tableValue(Column column, uint16_t reg) {
    for (const TableRow &row : kTable) {
        if (row.reg == reg)
            return row.values[column];
    }
    return kNone;
}

// The column's writes in its order: plain writes, or field writes of bits
// 0-31 (a read, then the write) for the PAL B to I and SECAM columns.
StepList columnSteps(Column column) {
    const bool fieldWrites = column == kPalBG || column == kPalD || column == kPalI ||
                             column == kSecam || column == kSecamL;
    const std::vector<uint16_t> &order = column == kNtsc                         ? kNtscOrder
                                         : column == kPalM || column == kPalN    ? kPalMNOrder
                                         : column == kSecam || column == kSecamL ? kSecamOrder
                                                                                 : kPalOrder;
    StepList steps;
    for (uint16_t reg : order) {
        const uint32_t value = tableValue(column, reg);
        // Reached for PAL-N at 0x318; the order lists already leave out the other absent entries.
        if (value == kNone)
            continue;
        // The value is the same either way, but a field write is preceded by a read, and the
        // comparison of steps sees that read.
        if (fieldWrites)
            steps.update(reg, value);
        else
            steps.write(reg, value);
    }
    return steps;
}

// The converter set-up of 0x104 from 0: bits 30-31 = 1, 23-24 = width,
// 15-22 = d, bit 9 = 1, as four field writes.
StepList converterSteps(uint32_t d, uint32_t width = 1, uint32_t start = 0) {
    StepList steps;
    // Each step expects the whole register, so v carries the fields set so far. From 0 with width
    // 1 and d = 0x0E the writes are 0x40000000, 0x40800000, 0x40870000 and 0x40870200.
    uint32_t v = withField(start, 30, 31, 1);
    steps.update(0x104, v);
    v = withField(v, 23, 24, width);
    steps.update(0x104, v);
    v = withField(v, 15, 22, d);
    steps.update(0x104, v);
    v = withField(v, 9, 9, 1);
    steps.update(0x104, v);
    return steps;
}

TEST_F(DirectIFTest, EveryStandardWritesItsColumnInOrderThenTheAgcControl) {
    struct Case {
        unsigned int standard;
        Column column;
        std::optional<uint32_t> converter; // d of the low-IF set-up
        bool converterClock;               // 0x124 = 3 after it
    };
    // Standards without a converter value, among them 0 and a number that is no standard, fall
    // back to the NTSC column but leave 0x104 and 0x124 alone. The clock setting goes with d =
    // 0x0B: NTSC-M and its Japanese variant, PAL-M and both PAL-N forms.
    const Case cases[] = {
        {KS_AnalogVideo_None, kNtsc, std::nullopt, false},
        {KS_AnalogVideo_NTSC_M, kNtsc, 0x0B, true},
        {KS_AnalogVideo_NTSC_M_J, kNtsc, 0x0B, true},
        {KS_AnalogVideo_NTSC_433, kNtsc, std::nullopt, false},
        {KS_AnalogVideo_PAL_B, kPalBG, 0x0E, false},
        {KS_AnalogVideo_PAL_D, kPalD, 0x0F, false},
        {KS_AnalogVideo_PAL_G, kPalBG, 0x0E, false},
        {KS_AnalogVideo_PAL_H, kNtsc, std::nullopt, false},
        {KS_AnalogVideo_PAL_I, kPalI, 0x0F, false},
        {KS_AnalogVideo_PAL_M, kPalM, 0x0B, true},
        {KS_AnalogVideo_PAL_N, kPalN, 0x0B, true},
        {KS_AnalogVideo_PAL_60, kNtsc, std::nullopt, false},
        {KS_AnalogVideo_SECAM_B, kSecam, 0x0F, false},
        {KS_AnalogVideo_SECAM_D, kSecam, 0x0F, false},
        {KS_AnalogVideo_SECAM_G, kSecam, 0x0F, false},
        {KS_AnalogVideo_SECAM_H, kNtsc, std::nullopt, false},
        {KS_AnalogVideo_SECAM_K, kSecam, 0x0F, false},
        {KS_AnalogVideo_SECAM_K1, kSecam, 0x0F, false},
        {KS_AnalogVideo_SECAM_L, kSecamL, 0x0F, false},
        {KS_AnalogVideo_SECAM_L1, kSecamL, 0x0F, false},
        {KS_AnalogVideo_PAL_N_COMBO, kPalN, 0x0B, true},
        {0x3, kNtsc, std::nullopt, false}, // not a standard
    };
    for (const Case &c : cases) {
        // converterSteps counts from 0, so 0x104 must not carry over the bits of the previous
        // case. The reset has to come before the preset of 0x33C, which it could otherwise undo.
        chips->deviceReset();
        // Every bit set: bit 21 is kept, bit 19 is not.
        setReg(0x33C, 0xFFFFFFFF);
        clearRecords();

        EXPECT_EQ(dif.setStandard(c.standard), kIOReturnSuccess) << std::hex << c.standard;

        StepList expected;
        // The AGC control is read before anything is written, and its bit 21 goes into the last
        // write. For NTSC-M that write is 0x00200000 | 0x0A00C800 = 0x0A20C800.
        expected.read(0x33C);
        if (c.converter) {
            expected.append(converterSteps(*c.converter));
            if (c.converterClock)
                expected.update(0x124, 3);
        }
        expected.append(columnSteps(c.column));
        expected.write(0x33C, 0x00200000 | kAgcControlBits[c.column]);
        EXPECT_EQ(steps(), expected.steps()) << std::hex << c.standard;
        EXPECT_EQ(dif.getStandard(), c.standard);
    }
}

TEST_F(DirectIFTest, TheAgcControlKeepsOnlyBit21OfTheChip) {
    // Every bit but 21 is set here, and bit 21 alone below. Neither preset leaves a trace in the
    // result beyond bit 21 itself.
    setReg(0x33C, 0xFFDFFFFF);
    dif.setStandard(KS_AnalogVideo_PAL_M);
    EXPECT_EQ(reg(0x33C), 0x0A02C800u);

    setReg(0x33C, 0x00200000);
    dif.setStandard(KS_AnalogVideo_PAL_N);
    EXPECT_EQ(reg(0x33C), 0x0A21C800u);
    // PAL-M writes 0x318 plainly and PAL-N leaves it out, so neither reads it.
    EXPECT_EQ(chips->reads(kMain, 0x318), 0);
}

TEST_F(DirectIFTest, BasebandSetsTheFilterAndBit31AndWritesNothingOfTheTable) {
    // Bit 19 is set in the preset to show that it is cleared in a write of its own: 0x1208C800
    // gains bit 31 to become 0x9208C800, then loses bit 19 to become 0x9200C800.
    setReg(0x33C, 0x1208C800);
    setReg(0x104, 0x12345678);
    EXPECT_EQ(dif.setStandard(kBaseband), kIOReturnSuccess);
    EXPECT_EQ(steps(), StepList()
                           .read(0x33C)
                           .write(0x340, 0x0DF7DF83)
                           .read(0x33C)
                           .write(0x33C, 0x9208C800)
                           .write(0x33C, 0x9200C800)
                           .steps());
    EXPECT_EQ(dif.getStandard(), kBaseband);
    // Baseband makes no converter set-up, so the preset survives.
    EXPECT_EQ(reg(0x104), 0x12345678u);
}

TEST_F(DirectIFTest, AlternativeIfConfiguration) {
    // The same mode again does nothing.
    EXPECT_EQ(dif.setStandard(KS_AnalogVideo_PAL_D, 1), kIOReturnSuccess);
    EXPECT_TRUE(steps().empty());

    // Mode 2 loads its configuration, plain writes in this order; s is not stored.
    EXPECT_EQ(dif.setStandard(KS_AnalogVideo_PAL_D, 2), kIOReturnSuccess);
    EXPECT_EQ(steps(), alternativeIfConfigurationSteps().steps());
    // The switch to mode 2 ignores the standard passed with it, so the object still holds the
    // NTSC-M it began with.
    EXPECT_EQ(dif.getStandard(), KS_AnalogVideo_NTSC_M);
    EXPECT_EQ(dif.ifMode(), 2u);

    // In mode 2 a standard ends with the alternative gains and AGC control;
    // the converter takes d = 0xFF whatever the standard.
    clearRecords();
    // converterSteps assumes a start from 0.
    setReg(0x104, 0);
    EXPECT_EQ(dif.setStandard(KS_AnalogVideo_PAL_D), kIOReturnSuccess);
    StepList expected;
    // The PAL-D column is still written in full. The gains that follow overwrite part of it, so
    // 0x314 goes from 0x444C1380 to 0x444C1600, and the order of the two groups decides the
    // result.
    expected.read(0x33C).append(converterSteps(0xFF)).append(columnSteps(kPalD));
    expected.write(0x314, 0x444C1600)
        .write(0x318, 0xDA302600)
        .write(0x31C, 0xDA260000)
        .write(0x320, 0xDA260000)
        .write(0x33C, 0x4A08FFF0);
    EXPECT_EQ(steps(), expected.steps());
    EXPECT_EQ(reg(0x314), 0x444C1600u);

    // Baseband in mode 2: no converter set-up, no alternative values.
    clearRecords();
    setReg(0x33C, 0);
    dif.setStandard(kBaseband);
    // From 0 only bit 31 appears, so the mode 2 AGC value was not written after the baseband one.
    EXPECT_EQ(reg(0x33C), 0x80000000u);
    EXPECT_EQ(chips->reads(kMain, 0x104), 0);

    // Back to mode 1: setStandard (s).
    clearRecords();
    // Unlike the switch to mode 2, the return to mode 1 stores and programs the standard given.
    dif.setStandard(KS_AnalogVideo_NTSC_M, 1);
    EXPECT_EQ(dif.ifMode(), 1u);
    EXPECT_EQ(dif.getStandard(), KS_AnalogVideo_NTSC_M);
    EXPECT_EQ(reg(0x33C), 0x0A00C800u);
}

TEST_F(DirectIFTest, InitializeAndPowerUpApplyTheStoredStandard) {
    dif.setStandard(KS_AnalogVideo_SECAM_L);
    // Copied before the loop clears the records.
    const std::vector<RegisterStep> once = steps();
    for (auto apply : {&DirectIF::initialize, &DirectIF::powerUp}) {
        // The field writes expect values that depend on what the registers held, so each pass must
        // start from reset registers to repeat the same steps.
        chips->deviceReset();
        clearRecords();
        EXPECT_EQ((dif.*apply)(), kIOReturnSuccess);
        EXPECT_EQ(steps(), once);
    }
    // A fresh object applies NTSC-M.
    DirectIF fresh(nullptr, &regs, 0);
    clearRecords();
    fresh.initialize();
    // This value of 0x334 occurs in the NTSC column alone, so one register is enough to identify
    // it.
    EXPECT_EQ(reg(0x334), 0x01296E1Fu);
}

TEST_F(DirectIFTest, SetStandardReportsTheFinalWriteAndNeedsTheChipsAgcControl) {
    // With read = false the fault hits the write of 0x33C, the last step of setStandard, whose
    // status is the one returned.
    chips->injectFault({.address = kMain, .reg = 0x33C, .read = false, .skip = 0});
    EXPECT_EQ(dif.setStandard(KS_AnalogVideo_NTSC_M), kIOReturnError);

    // Without the chip's bit 21 the AGC control is not written; the table is.
    chips->clearFaults();
    // Now the read fails. The table is written all the same, as 0x334 shows below, but the AGC
    // control keeps its old value because its bit 21 is not known.
    chips->injectFault({.address = kMain, .reg = 0x33C, .read = true});
    setReg(0x33C, 0x12345678);
    clearRecords();
    EXPECT_EQ(dif.setStandard(KS_AnalogVideo_PAL_B), kIOReturnError);
    EXPECT_EQ(reg(0x33C), 0x12345678u);
    EXPECT_EQ(reg(0x334), 0x3F3530ECu);
}

TEST_F(DirectIFTest, ConverterSetUps) {
    // High IF: the whole register, as a field write.
    struct Case {
        unsigned char type;
        uint32_t value;
    };
    // Read with the field layout of converterSteps, the values differ only in bits 15-22: 0x33,
    // 0x3E and 0x51 for types 2, 3 and 4, and 0 for the others.
    for (const Case c : {Case{2, 0x4499D180}, Case{3, 0x449F5180}, Case{4, 0x44A8D180},
                         Case{0, 0x44805180}, Case{1, 0x44805180}, Case{5, 0x44805180}}) {
        clearRecords();
        dif.ConfigureC2HHforHighIF(c.type);
        // Converted to int because an unsigned char would be printed as a character.
        EXPECT_EQ(steps(), StepList().update(0x104, c.value).steps()) << int(c.type);
    }

    // Low IF: width in bits 23-24, the other bits as they were.
    dif.setStandard(KS_AnalogVideo_PAL_B);
    // Shows that bits outside the fields are kept while those inside are replaced: with width 3
    // and d = 0x0E the register ends as 0x41877FFF, where bit 15 has been cleared. Bit 9 is
    // already set, but its write is still made.
    setReg(0x104, 0x0000FFFF);
    clearRecords();
    // The first argument is the mode and the second the width; d comes from the stored standard,
    // 0x0E for PAL-B.
    dif.ConfigureC2HHforLowIF(1, 3);
    EXPECT_EQ(steps(), converterSteps(0x0E, 3, 0x0000FFFF).steps());

    // Mode 2 takes d = 0xFF, without the NTSC clock setting; baseband does nothing.
    dif.setStandard(KS_AnalogVideo_NTSC_M);
    setReg(0x104, 0);
    clearRecords();
    dif.ConfigureC2HHforLowIF(2, 1);
    EXPECT_EQ(steps(), converterSteps(0xFF).steps());
    // With baseband stored, both modes must leave the converter alone.
    dif.setStandard(kBaseband);
    clearRecords();
    dif.ConfigureC2HHforLowIF(2, 1);
    dif.ConfigureC2HHforLowIF(1, 1);
    EXPECT_TRUE(steps().empty());
}

// --- Carrier offset ------------------------------------------------------------

TEST_F(DirectIFTest, CorrectSignalOffset) {
    struct Case {
        const char *what;
        std::vector<uint32_t> offsets; // successive readings of 0x39C
        std::optional<uint32_t> carrier;
        int reads;
        std::chrono::nanoseconds waited;
    };
    // The offset is a signed 25-bit number: 0x1FFFFF0 is -16, and 0x1F00001 is 0x1F00001 -
    // 0x2000000 = -0xFFFFF. A reading is taken if its size is below 0x100000, so 0x0100000 and
    // 0x1F00000 are both refused. Each refused reading costs 1 ms, the third included, which gives
    // 2 ms when the third is good and 3 ms when none is.
    const Case cases[] = {
        {"offset -16", {0x1FFFFF0}, 0x01000000 - 16, 1, 0ms},
        {"largest positive", {0x00FFFFF}, 0x01000000 + 0xFFFFF, 1, 0ms},
        {"most negative taken", {0x1F00001}, 0x01000000 - 0xFFFFF, 1, 0ms},
        {"bits above 24 ignored", {0xFE000010}, 0x01000000 + 16, 1, 0ms},
        {"third reading", {0x0100000, 0x1F00000, 0x0000005}, 0x01000005, 3, 2ms},
        {"three large readings", {0x0100000}, std::nullopt, 3, 3ms},
    };
    for (const Case &c : cases) {
        setReg(0x300, 0x01000000);
        // A script with one value repeats it, which supplies the three large readings.
        chips->scriptReads(kMain, 0x39C, c.offsets);
        clearRecords();
        const auto before = clock.slept();
        // Three refused readings still count as success; the carrier is simply left as it was.
        EXPECT_EQ(dif.correctSignalOffset(), kIOReturnSuccess) << c.what;
        StepList expected;
        expected.read(0x300);
        for (int i = 0; i < c.reads; ++i)
            expected.read(0x39C);
        if (c.carrier)
            expected.write(0x300, *c.carrier);
        EXPECT_EQ(steps(), expected.steps()) << c.what;
        EXPECT_EQ(clock.slept() - before, c.waited) << c.what;
    }

    // The offset is valid here, so the missing write is due to the failed carrier read alone:
    // without the old carrier there is nothing to add to.
    chips->scriptReads(kMain, 0x39C, {0x10});
    chips->injectFault({.address = kMain, .reg = 0x300, .read = true});
    clearRecords();
    EXPECT_EQ(dif.correctSignalOffset(), kIOReturnError);
    EXPECT_TRUE(chips->writes(kMain).empty());
}

// --- AGC and channel changes ------------------------------------------------------

TEST_F(DirectIFTest, ResetAgcAfterChannelChangeRestoresTheControl) {
    // The register is read once and the saved value is written back at the end. In between, bits
    // 27, 28 and 29 are set one after another on top of 0x02000001.
    setReg(0x33C, 0x0A02C801);
    EXPECT_EQ(dif.ResetAGCafterChannelChange(), kIOReturnSuccess);
    EXPECT_EQ(steps(), StepList()
                           .read(0x33C)
                           .write(0x33C, 0x02000001)
                           .write(0x33C, 0x0A000001)
                           .write(0x33C, 0x1A000001)
                           .write(0x33C, 0x3A000001)
                           .write(0x33C, 0x0A02C801)
                           .steps());
    const auto t = chips->transcript();
    // Entry 0 is the read, so this is the wait between the first two writes.
    EXPECT_EQ(t.at(2).time - t.at(1).time, 10ms);

    chips->injectFault({.address = kMain, .reg = 0x33C, .read = true});
    clearRecords();
    EXPECT_EQ(dif.ResetAGCafterChannelChange(), kIOReturnError);
    // With the read failed there is no value to restore, so the sequence must not begin.
    EXPECT_TRUE(chips->writes(kMain).empty());
}

TEST_F(DirectIFTest, AgcEnableDisableAndReset) {
    // All ones show which bits DisableAgc clears: 1 to 3, 24 and 26 to 31.
    setReg(0x33C, 0xFFFFFFFF);
    dif.DisableAgc();
    EXPECT_EQ(steps(), StepList().update(0x33C, 0x02FFFFF1).steps());

    // The first write clears bit 28 and sets bits 29 and 0, the second sets bit 28 again and the
    // third sets bit 27; the remaining bits stay as preset.
    setReg(0x33C, 0x12345678);
    clearRecords();
    dif.EnableAgc();
    EXPECT_EQ(steps(), StepList()
                           .update(0x33C, 0x22345679)
                           .update(0x33C, 0x32345679)
                           .update(0x33C, 0x3A345679)
                           .steps());
    auto t = chips->transcript();
    // Each update is a read and a write, so entries 1 and 2 are the first write and the next read,
    // and the wait lies between the two updates.
    EXPECT_EQ(t.at(2).time - t.at(1).time, 10ms);

    setReg(0x33C, 0xFFFFFFFF);
    clearRecords();
    const auto before = clock.slept();
    dif.ResetAgc();
    // The steps of DisableAgc followed by those of EnableAgc, the latter starting from the value
    // the former left.
    EXPECT_EQ(steps(), StepList()
                           .update(0x33C, 0x02FFFFF1)
                           .update(0x33C, 0x22FFFFF1)
                           .update(0x33C, 0x32FFFFF1)
                           .update(0x33C, 0x3AFFFFF1)
                           .steps());
    EXPECT_EQ(clock.slept() - before, 14ms);
}

TEST_F(DirectIFTest, FreezeAgcLimitsOnlyForMaximumSensitivity) {
    struct Case {
        bool maximum;
        uint32_t a, b; // 0x328, 0x324
        uint32_t ifState, rfState;
    };
    // The IF state is the upper half of 0x324: 0x26001700 gives 0x2600. The RF state puts the
    // lower half of 0x328 under 0xC226. For maximum sensitivity a lower half of 0xA000 becomes
    // 0xFFFF, while 0x9FFF passes unchanged; the normal form leaves 0xA000 as it is.
    const Case cases[] = {
        {true, 0xA000, 0x26001700, 0x2600, 0xC226FFFF},
        {true, 0x9FFF, 0x26001700, 0x2600, 0xC2269FFF},
        {false, 0xA000, 0x12340000, 0x1234, 0xC226A000},
    };
    for (const Case &c : cases) {
        setReg(0x328, c.a);
        setReg(0x324, c.b);
        clearRecords();
        const IOReturn status =
            c.maximum ? dif.FreezeAgcForMaxSenstivity() : dif.FreezeAgcForNormalSenstivity();
        EXPECT_EQ(status, kIOReturnSuccess);
        EXPECT_EQ(steps(), StepList()
                               .read(0x328)
                               .read(0x324)
                               .write(0x318, c.ifState)
                               .write(0x320, c.rfState)
                               .steps());
    }
    // The second read fails after the first has succeeded, and still neither state is written.
    chips->injectFault({.address = kMain, .reg = 0x324, .read = true});
    clearRecords();
    EXPECT_EQ(dif.FreezeAgcForNormalSenstivity(), kIOReturnError);
    EXPECT_TRUE(chips->writes(kMain).empty());
}

TEST_F(DirectIFTest, AverageSnr) {
    struct Case {
        const char *what;
        std::vector<uint32_t> readings; // the last one repeats
        unsigned int expected;
        int reads;
    };
    // The average needs 256 valid readings within fewer than 1,000 reads. 744 + 256 = 1,000 is one
    // too many and gives 150000, while 743 + 256 = 999 gives the mean, 7. Readings of 0x1FFFF and
    // above are invalid.
    std::vector<uint32_t> invalidThenValid(744, 0x1FFFF);
    invalidThenValid.push_back(7);
    std::vector<uint32_t> oneFewerInvalid(743, 0x20000);
    oneFewerInvalid.push_back(7);
    const Case cases[] = {
        {"always invalid", {0x20000}, 150000, 1000},
        {"steady", {100}, 100, 256},
        {"mean truncated", {1, 2}, 1, 256}, // 1 + 255 x 2 = 511, / 256
        {"the 1,000th read completes", invalidThenValid, 150000, 1000},
        {"the 999th read completes", oneFewerInvalid, 7, 999},
        {"largest valid", {0x1FFFE}, 0x1FFFE, 256},
    };
    for (const Case &c : cases) {
        chips->scriptReads(kMain, 0x394, c.readings);
        clearRecords();
        unsigned int out = 0;
        // The result is both returned and stored through the pointer, also when it is the 150000
        // that stands for no average.
        EXPECT_EQ(dif.CalculateAverageSNR(&out), c.expected) << c.what;
        EXPECT_EQ(out, c.expected) << c.what;
        EXPECT_EQ(chips->reads(kMain, 0x394), c.reads) << c.what;
        EXPECT_TRUE(chips->writes(kMain).empty()) << c.what;
    }
}

TEST_F(DirectIFTest, AgcStatesAndAlgorithmFlag) {
    unsigned int value = 0x11223344;
    EXPECT_EQ(dif.setIFAgcState(&value), kIOReturnSuccess);
    value = 0x55667788;
    EXPECT_EQ(dif.setRFAgcState(&value), kIOReturnSuccess);
    // Both values reach their registers whole, by plain writes with no read before them.
    EXPECT_EQ(steps(), StepList().write(0x318, 0x11223344).write(0x320, 0x55667788).steps());

    // The flag is the constructor's last argument; a negative one shows that its sign survives
    // both the return and the pointer.
    DirectIF flagged(nullptr, &regs, -3);
    signed char out = 0;
    EXPECT_EQ(flagged.GetAgcAlgorithmEnableState(&out), -3);
    EXPECT_EQ(out, -3);
}

TEST_F(DirectIFTest, ChannelChangeSetsTheAgcGains) {
    struct Case {
        unsigned int standard;
        uint32_t after; // 0x314 after postChannelChange
    };
    // Only the top byte changes: 0x33 before the channel change, then 0x88 for the three SECAM
    // standards listed with it and 0x44 for the rest. The choice goes by standard and not by table
    // column, as SECAM-K shows.
    const Case cases[] = {
        {KS_AnalogVideo_SECAM_B, 0x88123456}, {KS_AnalogVideo_SECAM_D, 0x88123456},
        {KS_AnalogVideo_SECAM_L, 0x88123456}, {KS_AnalogVideo_SECAM_K, 0x44123456},
        {KS_AnalogVideo_PAL_B, 0x44123456},   {kBaseband, 0x44123456},
    };
    for (const Case &c : cases) {
        dif.setStandard(c.standard);
        // Set after setStandard, which writes 0x314 itself. The top byte 0xAB matches none of the
        // gains, so both updates must replace it.
        setReg(0x314, 0xAB123456);
        clearRecords();
        dif.preChannelChange();
        dif.postChannelChange();
        EXPECT_EQ(steps(), StepList().update(0x314, 0x33123456).update(0x314, c.after).steps())
            << std::hex << c.standard;
    }
}

TEST_F(DirectIFTest, TunerCallbackDispatchesByType) {
    // The callback's context is this object, through which it reaches dif.
    Kestrin frontEnd(&i2c, &dif, nullptr);
    setReg(0x33C, 0xFFFFFFFF);
    clearRecords();

    // 5: DisableAgc.
    EXPECT_EQ(DirectIF::static_Gen_Si_Tuner_Callback(&frontEnd, 5, nullptr), 0);
    EXPECT_EQ(reg(0x33C), 0x02FFFFF1u);
    // 3 and 4: the AGC states from data.
    unsigned int value = 0x0102;
    EXPECT_EQ(DirectIF::static_Gen_Si_Tuner_Callback(&frontEnd, 3, &value), 0);
    EXPECT_EQ(reg(0x318), 0x0102u);
    EXPECT_EQ(DirectIF::static_Gen_Si_Tuner_Callback(&frontEnd, 4, &value), 0);
    EXPECT_EQ(reg(0x320), 0x0102u);
    // 0: the low byte of the average.
    chips->scriptReads(kMain, 0x394, {0x1234});
    unsigned int snr = 0;
    // The return type is a char, so 0x1234 comes back as 0x34; the full average is in the output.
    EXPECT_EQ(DirectIF::static_Gen_Si_Tuner_Callback(&frontEnd, 0, &snr), 0x34);
    EXPECT_EQ(snr, 0x1234u);
    // 8: the algorithm flag.
    signed char flag = 5;
    // Here 0 is the flag given to the fixture's dif, and the preset of 5 shows that it was stored.
    EXPECT_EQ(DirectIF::static_Gen_Si_Tuner_Callback(&frontEnd, 8, &flag), 0);
    EXPECT_EQ(flag, 0);
    // 1 and 2: a failed freeze gives the status's low byte.
    chips->injectFault({.address = kMain, .reg = 0x328, .read = true, .count = 2});
    // The fault has a count of 2, so it covers the read of 0x328 in this call and in the next. The
    // expected value is cast to char because a low byte above 0x7F would otherwise differ in sign.
    EXPECT_EQ(DirectIF::static_Gen_Si_Tuner_Callback(&frontEnd, 1, nullptr),
              static_cast<char>(kIOReturnError & 0xFF));
    EXPECT_EQ(DirectIF::static_Gen_Si_Tuner_Callback(&frontEnd, 2, nullptr),
              static_cast<char>(kIOReturnError & 0xFF));

    // Other types (0x105 included, whose low byte is 5) do nothing.
    clearRecords();
    EXPECT_EQ(DirectIF::static_Gen_Si_Tuner_Callback(&frontEnd, 9, nullptr), 9);
    // The whole type is compared before it is narrowed: 0x105 returns 5 but must not run
    // DisableAgc, which would show in the transcript.
    EXPECT_EQ(DirectIF::static_Gen_Si_Tuner_Callback(&frontEnd, 0x105, nullptr), 5);
    EXPECT_EQ(DirectIF::static_Gen_Si_Tuner_Callback(nullptr, 6, nullptr), 6);
    // A front end without a demodulator is treated like a null context: the type comes back and no
    // register is touched.
    Kestrin withoutDemodulator(&i2c, nullptr, nullptr);
    EXPECT_EQ(DirectIF::static_Gen_Si_Tuner_Callback(&withoutDemodulator, 7, nullptr), 7);
    EXPECT_TRUE(chips->transcript().empty());
}

} // namespace
