/*
 * Checks the band-pass coefficient table and the way setDIFbandpass turns a frequency, an
 * inversion flag and a mode into register writes. The table tests compare rows with printed values
 * and probe the grid. The register tests run DirectIF against simulated chips and compare the
 * recorded steps, in order, with a StepList built from the same table. Since that would hide a
 * wrong row, a further test compares the registers with the printed constants themselves.
 */
#include "Tavrel/Device/TQ500/core/DifBandPassTable.h"
#include "Tavrel/Device/TQ500/core/DirectIF.h"
#include "Tavrel/Device/TQ500/core/SyncRegIo.h"
#include "Tavrel/Device/TQ500/standards.h"
#include "tests/Tavrel/Device/TQ500/core/chip_stack_fixture.h"
#include "tests/Tavrel/Device/TQ500/core/direct_if_steps.h"
#include "tests/Tavrel/Device/TQ500/core/register_steps.h"

#include <chrono>
#include <optional>

namespace {

using testing_support::alternativeIfConfigurationSteps;
using testing_support::registerSteps;
using testing_support::StepList;
using namespace std::chrono_literals;

constexpr uint8_t kMain = platform::SimulatedChipRegisters::kMainChip;

// The three rows printed in the chip's documentation, register 0x348 first.
const BandPassRow kRow3_0MHz = {0x00000002, 0x00080012, 0x001E0024, 0x001BFFF8, 0xFFB4FF50,
                                0xFED8FE68, 0xFE24FE34, 0xFEBAFFC7, 0x014D031F, 0x04F0065D,
                                0x07010688, 0x04C901D6, 0xFE00F9D3, 0xF600F342, 0xF235F337,
                                0xF64EFB22, 0x0105070F, 0x0C460FCE, 0x110D0000};
const BandPassRow kRow6_5MHz = {0x0000FFFD, 0xFFF9FFFB, 0x00120037, 0x00460010, 0xFF8EFF0F,
                                0xFF180000, 0x01750276, 0x01E8FF8D, 0xFC99FB31, 0xFCFB0198,
                                0x065607AD, 0x03CEFC64, 0xF614F592, 0xFC2E0656, 0x0D770C52,
                                0x02DAF6BD, 0xEFEAF33B, 0xFEF10BA3, 0x110D0000};
const BandPassRow kRow16_0MHz = {0xFFFF0001, 0x0006FFEF, 0x00020031, 0xFFBAFFE8, 0x00ADFF66,
                                 0xFF790198, 0xFF26FE6E, 0x02E5FF55, 0xFC99044A, 0x005BFA09,
                                 0x0545027F, 0xF7230541, 0x05B8F490, 0x03D20997, 0xF31300EB,
                                 0x0D55F341, 0xFCF6100E, 0xF544F8C3, 0x110D0000};

TEST(DifBandPassTableTest, ReproducesThePrintedRows) {
    // A missing row ends the test before the next line dereferences the pointer.
    ASSERT_NE(bandPassRow(3000000), nullptr);
    EXPECT_EQ(*bandPassRow(3000000), kRow3_0MHz);
    EXPECT_EQ(*bandPassRow(6500000), kRow6_5MHz);
    EXPECT_EQ(*bandPassRow(16000000), kRow16_0MHz);
}

TEST(DifBandPassTableTest, HasOneRowPer100KHzFrom3To16MHz) {
    int rows = 0;
    // Steps of 50 kHz land on each grid point and halfway between neighbours, and the range runs 1
    // MHz past both ends, so a lookup that rounds or clamps would be caught. The grid holds (16.0
    // - 3.0) / 0.1 + 1 = 131 rows.
    for (long long hz = 2000000; hz <= 17000000; hz += 50000) {
        const bool onGrid = hz >= 3000000 && hz <= 16000000 && hz % 100000 == 0;
        const BandPassRow *row = bandPassRow(hz);
        EXPECT_EQ(row != nullptr, onGrid) << hz;
        if (!row)
            continue;
        ++rows;
        // The centre tap, and the unused last coefficient.
        EXPECT_EQ(row->back(), 0x110D0000u) << hz;
    }
    EXPECT_EQ(rows, 131);
    EXPECT_EQ(bandPassRow(-3000000), nullptr);
    // Neighbouring rows must differ; the checks in the loop would also pass if one row were
    // returned for the whole grid.
    EXPECT_NE(*bandPassRow(3100000), *bandPassRow(3000000));
}

class SetDifBandPassTest : public ChipStackTest {
protected:
    SetDifBandPassTest() { clearRecords(); }

    SyncRegIo regs{&i2c};
    // Declared after regs because it is given the address of regs, and members are constructed in
    // declaration order.
    DirectIF dif{nullptr, &regs, 0};
};

// One plain write per word at addresses four apart: word 0 goes to 0x348, and word 18, the last of
// a printed row, to 0x348 + 72 = 0x390.
StepList coefficientWrites(const BandPassRow &row) {
    StepList steps;
    for (int i = 0; i < kBandPassWordCount; ++i)
        steps.write(static_cast<uint16_t>(0x348 + 4 * i), row[i]);
    return steps;
}

TEST_F(SetDifBandPassTest, ProgramsTheCarrierAndTheRowOfTheFrequency) {
    struct Case {
        const char *what;
        unsigned int frequency;
        signed char invert;
        unsigned int mode;
        uint32_t carrier;
        std::optional<long long> rowHz; // none: no coefficients
    };
    // Apart from the 7.7 MHz cases, the low 28 bits of the carrier are frequency x 2^28 /
    // 50,000,000, truncated: 2,600,000 gives 13,958,643 = 0x00D4FDF3. Mode 2 also sets bit 28.
    // Mode 1 looks 0.4 MHz higher for its row, so 6.1 finds 6.5, or lower when inverted, and is
    // held to the ends of the table. Mode 2 moves 5.5 MHz, so 10 finds 15.5 and inverted 12 finds
    // 6.5; outside the table it writes no coefficients. 7.7 MHz keeps its own row and one carrier
    // for both inversions.
    const Case cases[] = {
        {"2.6 MHz", 2600000, 0, 1, 0x00D4FDF3, 3000000},
        {"inverted below the table", 3299999, 1, 1, 0x010E55FE, 3000000},
        {"shifted below zero", 100000, 1, 1, 0x00083126, 3000000},
        {"above the table", 20000000, 0, 1, 0x06666666, 16000000},
        {"6.1 MHz", 6100000, 0, 1, 0x01F3B645, 6500000},
        {"truncated to 100 kHz", 6199999, 0, 1, 0x01FBE767, 6500000},
        {"mode 2, 10 MHz", 10000000, 0, 2, 0x13333333, 15500000},
        {"mode 2, 7.7 MHz", 7700000, 0, 2, 0x905A1CAC, 7700000},
        {"mode 2, inverted 7.7 MHz", 7700000, 1, 2, 0x905A1CAC, 7700000},
        {"mode 2, 12 MHz inverted", 12000000, 1, 2, 0x13D70A3D, 6500000},
        {"mode 2, shifted below zero", 1234567, 1, 2, 0x106522BF, std::nullopt},
        {"mode 2, above the table", 11000000, 0, 2, 0x13851EB8, std::nullopt},
    };
    for (const Case &c : cases) {
        // A new object per case, because DirectIF remembers its IF mode and loads the alternative
        // configuration only when the mode changes; a shared one would skip those steps after the
        // first mode 2 case.
        DirectIF fresh(nullptr, &regs, 0);
        // Starts bit 21 opposite to the result expected in mode 1, with the other bits uniform, so
        // the update shows both that the bit changes and that its neighbours are kept.
        chips->setRegister(kMain, 0x33C, c.invert ? 0 : 0xFFFFFFFF);
        clearRecords();
        const auto before = clock.slept();

        EXPECT_EQ(fresh.setDIFbandpass(c.frequency, c.invert, c.mode), 0) << c.what;

        StepList expected;
        if (c.mode == 2) {
            // The switch to the alternative IF configuration comes first.
            expected.append(alternativeIfConfigurationSteps()).write(0x300, c.carrier);
        } else {
            expected.write(0x300, c.carrier);
            // bit 21 of 0x33C: the spectrum is inverted.
            expected.update(0x33C, c.invert ? 0x00200000 : 0xFFDFFFFF);
        }
        if (c.rowHz)
            expected.append(coefficientWrites(*bandPassRow(*c.rowHz)));
        EXPECT_EQ(registerSteps(*chips, kMain), expected.steps()) << c.what;
        EXPECT_EQ(clock.slept() - before, 2ms) << c.what;
    }
}

TEST_F(SetDifBandPassTest, PrintedRowsReachTheRegisters) {
    struct Case {
        unsigned int frequency;
        const BandPassRow &row;
    };
    // Each frequency lies 0.4 MHz below its row, for example 15.6 for 16.0.
    for (const Case &c :
         {Case{2600000, kRow3_0MHz}, Case{6100000, kRow6_5MHz}, Case{15600000, kRow16_0MHz}}) {
        clearRecords();
        dif.setDIFbandpass(c.frequency, 0, 1);
        for (int i = 0; i < kBandPassWordCount; ++i)
            EXPECT_EQ(chips->registerValue(kMain, static_cast<uint16_t>(0x348 + 4 * i)), c.row[i])
                << c.frequency << " word " << i;
    }
}

// Without a context the callback returns 1 and touches no register. With one it passes the
// arguments on and returns the method's 0; the carrier for 2.6 MHz is the same inverted or not.
TEST_F(SetDifBandPassTest, CallbackFormNeedsAContext) {
    EXPECT_EQ(DirectIF::static_setDIFbandpass(nullptr, 2600000, 1, 1), 1);
    EXPECT_TRUE(chips->transcript().empty());
    EXPECT_EQ(DirectIF::static_setDIFbandpass(&dif, 2600000, 1, 1), 0);
    EXPECT_EQ(chips->registerValue(kMain, 0x300), 0x00D4FDF3u);
}

} // namespace
