/*
 * Checks the decoder's mode sequences and fixed settings against the registers of a simulated
 * chip. The sequence tests prepare a decoder, seed the registers, clear the record, switch the
 * mode and compare the writes that follow. Seeding matters because a field write changes some bits
 * and carries the rest over. Preparation has to come before clearRecords(), or its writes would
 * count as the mode's.
 */
#include "Tavrel/Device/TQ500/core/Varnel.h"

#include "tests/Tavrel/Device/TQ500/core/varnel_fixture.h"

#include <chrono>

namespace {

using namespace varnel_testing;

class VarnelModesTest : public VarnelTest {
protected:
    // The main chip's registers the decoder and the demodulator program.
    std::vector<uint32_t> decoderRegisters() const {
        std::vector<uint32_t> values;
        for (uint16_t reg = 0x000; reg < 0x500; reg += 4)
            values.push_back(chips->registerValue(kMain, reg));
        return values;
    }
};

TEST_F(VarnelModesTest, EveryModeHasItsSequence) {
    struct Case {
        const char *name;
        int mode;
        unsigned int standard; // the stored standard
        unsigned int input;
        bool muted;
    } cases[] = {
        {"PAL", 0, 0x20, 2, false},
        {"NTSC", 1, 0x1, 2, false},
        {"NTSC with PAL-M: format code 5", 1, 0x200, 2, false},
        {"SECAM", 2, 0x1000, 2, false},
        {"PAL-M / PAL-60 as standard_mode gives it", 3, 0x200, 2, false},
        {"PAL-N", 4, 0x400, 2, false},
        {"PAL-N combination", 5, 0x100000, 2, false},
        {"unknown mode: PAL, overrides only 0x490", 9, 0x20, 2, false},
        {"on S-Video", 1, 0x1, 0, false},
        {"on the IF input", 0, 0x4, 12, false},
        {"muted", 2, 0x1000, 2, true},
    };
    for (const Case &c : cases) {
        // The second pattern is the first with its bits inverted, so a field write that disturbs a
        // neighbouring bit shows in one of the two runs.
        for (uint32_t pattern : {0xA5A5A5A5u, 0x5A5A5A5Au}) {
            SCOPED_TRACE(testing::Message() << c.name << " on " << std::hex << pattern);
            auto decoder = makeDecoder(c.standard);
            ASSERT_EQ(decoder->standard(), c.standard);
            // Input and mute are set before seeding: both write registers, and the sequence has to
            // start from the pattern.
            decoder->setVideoInput(c.input, c.input == 0 ? Varnel::kMuxSVideo : 2);
            if (c.muted)
                decoder->videoMute();
            seedRegisters(pattern);
            ExpectedWrites expected = expect();
            // The last three arguments are the brightness, saturation and contrast bytes the
            // sequence must write: zeros while muted, otherwise those of the default 5000, which
            // maps to 0x00, 0x80 and 0x80.
            if (c.muted)
                expected.standardMode(c.mode, c.standard, c.input, 0, 0, 0);
            else
                expected.standardMode(c.mode, c.standard, c.input, 0x00, 0x80, 0x80);
            clearRecords();
            const auto before = clock.now();

            decoder->setStandardMode(static_cast<STANDARD_MODE>(c.mode));

            EXPECT_EQ(mainWrites(), expected.writes());
            EXPECT_EQ(static_cast<int>(decoder->mode()), c.mode);
            EXPECT_EQ(decoder->muted(), c.muted);
            // The overrides wait 75 ms at the end of the routing and again at the end.
            EXPECT_GE(clock.now() - before, std::chrono::milliseconds(150));
        }
    }
}

TEST_F(VarnelModesTest, PalNCombinationWritesWhatPalNWrites) {
    auto decoder = makeDecoder(KS_AnalogVideo_PAL_N);
    std::vector<std::vector<Write>> runs;
    for (STANDARD_MODE mode : {STANDARD_MODE_PAL_N, STANDARD_MODE_PAL_NC}) {
        // Seeded again for the second mode; otherwise it would start from what the first one left,
        // and field writes could differ.
        seedRegisters();
        clearRecords();
        decoder->setStandardMode(mode);
        runs.push_back(mainWrites());
    }
    EXPECT_EQ(runs[0], runs[1]);
}

// No step may build on its own earlier result: the second run must end on the contents the first
// one left.
TEST_F(VarnelModesTest, RunningAModeTwiceGivesTheSameRegisters) {
    for (int mode : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(mode);
        auto decoder = makeDecoder();
        seedRegisters(0x3C3C3C3C ^ static_cast<uint32_t>(mode));
        decoder->setStandardMode(static_cast<STANDARD_MODE>(mode));
        const std::vector<uint32_t> once = decoderRegisters();
        decoder->setStandardMode(static_cast<STANDARD_MODE>(mode));
        EXPECT_EQ(decoderRegisters(), once);
    }
}

TEST_F(VarnelModesTest, PalMAndPal60ScaleFor625Lines) {
    auto decoder = makeDecoder(KS_AnalogVideo_PAL_M); // mode 1 by setVideoStandard
    ASSERT_EQ(decoder->mode(), STANDARD_MODE_NTSC);
    decoder->setStandardMode(standard_mode(KS_AnalogVideo_PAL_M)); // mode 3
    clearRecords();
    decoder->setResolution(720, 480);
    // (576 - 480) << 9 over 480 is 102, and 0x10000 - 102 cut to 13 bits is 0x1F9A; mode 1, with
    // 480 lines, would give 0.
    EXPECT_EQ(mainWrites(), (std::vector<Write>{{0x418, 0, 4}, {0x41C, 0x1F9A, 4}}));
}

TEST_F(VarnelModesTest, FixedSettingsWhateverTheRegistersHeld) {
    auto decoder = makeDecoder();
    // 0x00500000 puts 1 into both fields of 0x478, neither the 2 nor the 0 expected there.
    for (uint32_t pattern : {0u, 0xFFFFFFFFu, 0x00500000u, 0xA5A5A5A5u}) {
        SCOPED_TRACE(pattern);
        for (uint16_t reg : {0x414, 0x420, 0x478})
            chips->setRegister(kMain, reg, pattern);
        EXPECT_EQ(decoder->initializeVarnel(), 0);
        EXPECT_EQ((chips->registerValue(kMain, 0x478) >> 20) & 3, 2u);
        EXPECT_EQ((chips->registerValue(kMain, 0x478) >> 22) & 3, 0u);
        EXPECT_EQ((chips->registerValue(kMain, 0x414) >> 20) & 3, 1u);
        EXPECT_EQ((chips->registerValue(kMain, 0x420) >> 24) & 3, 1u);
        EXPECT_EQ(chips->registerValue(kMain, 0x478) & ~0x00F00000u, pattern & ~0x00F00000u);
    }
}

} // namespace
