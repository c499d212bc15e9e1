/*
 * Drives Tamsel through a SyncRegIo against simulated chip registers and compares the register
 * writes it makes, in order, with expected lists. A typical test puts the chip in a known state
 * with seeded registers or status values, clears the records, calls one Tamsel method, then checks
 * the recorded writes and what Tamsel reports. The fixture shares one chip, one clock and one set
 * of records, so the clearing has to come after the setup and before the call under test. Injected
 * faults show where a sequence stops, and recorded times show how long it waits.
 */
#include "Tavrel/Device/TQ500/core/Tamsel.h"

#include "Tavrel/Device/TQ500/core/BoardConstants.h"
#include "Tavrel/Device/TQ500/core/SyncRegIo.h"
#include "tests/Tavrel/Device/TQ500/core/chip_stack_fixture.h"
#include "tests/support/audio_firmware_image.h"

#include <algorithm>
#include <chrono>

namespace {

using testing_support::generatedAudioFirmwareImage;
using testing_support::ScopedAudioFirmwareImage;
using Write = platform::SimulatedChipRegisters::RegisterWrite;
using Fault = platform::SimulatedChipRegisters::Fault;
using Access = platform::SimulatedChipRegisters::I2cAccess;

constexpr uint8_t kMain = platform::SimulatedChipRegisters::kMainChip;

// Length is in bytes and defaults to a full 32-bit register; writes to single bytes such as 0x810
// pass 1, and the length takes part in the comparison.
constexpr Write W(uint16_t reg, uint32_t value, uint16_t length = 4) {
    return Write{reg, value, length};
}

// The writes every setAudioInput starts with: the temporary mute of 0x8D0,
// the 48,000 Hz converter and the routing hold bit of byte 0x810.
std::vector<Write> routingPrologue(uint32_t outputs, uint8_t hold) {
    // Takes the contents of 0x8D0 and 0x810 before the call, because both writes keep the old
    // bits. With 0x63073 and 0x5A the list begins with 0x1F063073 and ends with 0x5B.
    return {W(0x8D0, outputs | 0x1F000000), W(0x8F8, 0x0801867C), W(0x8FC, 0x0801867C),
            W(0x900, 0x08014FAA),           W(0x904, 0x08014FAA), W(0x90C, 0x08014FAA),
            W(0x810, hold | 1u, 1)};
}

// The first list is taken by value so it can be extended and returned, which lets calls nest to
// chain several stages in order.
std::vector<Write> joined(std::vector<Write> a, const std::vector<Write> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class TamselTest : public ChipStackTest {
protected:
    // Runs after the base fixture and the members below are built, so traffic from construction
    // does not count in a test's records.
    TamselTest() { clearRecords(); }

    ScopedAudioFirmwareImage image;
    // Declared before tamsel, which receives its address: members are built in this order and
    // destroyed in reverse, so regs outlives its user.
    SyncRegIo regs{&i2c};
    Tamsel tamsel{nullptr, &regs, nullptr};

    // The program uploaded and halted, as initialize leaves it.
    void uploadProgram() {
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_EQ(regs.writeAudioFirmware(0, Device_getRevID()), kIOReturnSuccess);
        clearRecords();
    }
    // Sets the simulated register directly. Seeding does not show up in writes():
    // MutesAndTheUnmuteValue seeds 0x8D0 without clearing the records and still expects a single
    // write.
    void seed(uint16_t reg, uint32_t value, int bytes = 4) {
        chips->setRegister(kMain, reg, value, bytes);
    }
    // Two bytes wide: the low byte holds the flag bits the mode tests use, the high byte the
    // sound-system code that isFMLocked waits on.
    void soundStatus(uint32_t status) { chips->setStatus(kMain, 0x804, status, 2); }
    std::vector<Write> writes() const { return chips->writes(kMain); }
    // Reads and writes together in the order they happened, with their times; writes() alone
    // cannot show where a read falls between two writes.
    std::vector<Access> mainAccesses() const {
        std::vector<Access> result;
        for (const Access &a : chips->transcript()) {
            if (a.address == kMain)
                result.push_back(a);
        }
        return result;
    }
};

TEST_F(TamselTest, InitializeUploadsReadsTheVersionAndEndsOnTheLineInput) {
    // 0x806 supplies the high byte and 0x807 the low byte, so 0x12 and 0x34 give version 0x1234.
    chips->setStatus(kMain, 0x806, 0x12, 1);
    chips->setStatus(kMain, 0x807, 0x34, 1);

    EXPECT_EQ(tamsel.initialize(), kIOReturnSuccess);

    EXPECT_EQ(chips->program(), generatedAudioFirmwareImage());
    EXPECT_EQ(tamsel.version(), 0x1234u);
    EXPECT_EQ(tamsel.getAudioInput(), Tamsel::AUDIO_INPUT_LINE);
    EXPECT_EQ(tamsel.audioStandard(), 1u); // country 1: NTSC-M
    EXPECT_EQ(regs.audioProcessorState(), SyncRegIo::kAudioHalted);

    // Register writes around the upload; the program bytes are compared separately through
    // program(). The closing 0x03000000 in 0x800 is the halted value, and the running value
    // 0x13000000 differs from it in bit 28.
    const std::vector<Write> upload = {W(0x803, 0x0B, 1), W(0x000, 0x20, 1), W(0x801, 0, 1),
                                       W(0x800, 0, 1),    W(0x000, 0x00, 1), W(0x800, 0x03000000)};
    const std::vector<Write> fixed = {W(0x914, 0x80), W(0x918, 0x1A0), W(0x808, 0xF6)};
    // Run, 0x808 written back, 0x800 back; run again, 0x808 byte cleared;
    // then 0x808 and 0x800 restored.
    const std::vector<Write> version = {W(0x800, 0x13000000), W(0x808, 0xF6), W(0x800, 0x03000000),
                                        W(0x800, 0x13000000), W(0x808, 0, 1), W(0x808, 0xF6),
                                        W(0x800, 0x03000000)};
    // No 0x800 write appears here, because the program is already halted when the line input is
    // routed. 0x810 returns to 0 once the hold bit is dropped.
    const std::vector<Write> lineInput = {W(0x124, 0),          W(0x91C, 0x01000000),
                                          W(0x910, 0),          W(0x8D4, 0x7FFF0000),
                                          W(0x8DC, 0x7FFF0000), W(0x810, 0, 1)};
    // The whole sequence must match, so an extra, lost or reordered write fails. Both prologue
    // arguments are 0 because 0x8D0 and 0x810 were not seeded.
    EXPECT_EQ(
        writes(),
        joined(joined(joined(joined(upload, fixed), version), routingPrologue(0, 0)), lineInput));

    // The version bytes are read low first, 50 ms after the 0x808 byte was
    // cleared, each as one byte.
    const std::vector<Access> accesses = mainAccesses();
    // The length of 1 tells this write apart from the four-byte writes to 0x808 that come before
    // and after it.
    const auto cleared = std::find_if(accesses.begin(), accesses.end(), [](const Access &a) {
        return !a.read && a.reg == 0x808 && a.length == 1;
    });
    ASSERT_NE(cleared, accesses.end());
    const auto low = cleared + 1;
    ASSERT_NE(low, accesses.end());
    EXPECT_TRUE(low->read && low->reg == 0x807 && low->length == 1);
    EXPECT_TRUE((low + 1)->read && (low + 1)->reg == 0x806 && (low + 1)->length == 1);
    EXPECT_GE(low->time - cleared->time, std::chrono::milliseconds(50));
}

TEST_F(TamselTest, InitializeStopsAtAFailedFixedRegisterWrite) {
    // The fixed registers are written in the order 0x914, 0x918, 0x808. The failing write is not
    // recorded, so 0x914 is the last one seen.
    chips->injectFault(Fault{.address = kMain, .reg = 0x918, .read = false});
    EXPECT_EQ(tamsel.initialize(), kIOReturnError);
    const std::vector<Write> done = writes();
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back(), W(0x914, 0x80)); // no 0x808, no version read, no routing
    EXPECT_EQ(chips->reads(kMain, 0x807), 0);
    EXPECT_EQ(tamsel.version(), 0u);
}

TEST_F(TamselTest, InitializeWithoutAProgramStillSetsUpTheLineInput) {
    // Puts an empty image in force for this test, in place of the one the fixture holds.
    ScopedAudioFirmwareImage noImage{std::nullopt};
    clearRecords();
    // Having no program does not count as a failure: the upload writes are skipped, so the first
    // write is the fixed register 0x914, and the line input is still routed to the end.
    EXPECT_EQ(tamsel.initialize(), kIOReturnSuccess);
    EXPECT_TRUE(chips->program().empty());
    ASSERT_FALSE(writes().empty());
    EXPECT_EQ(writes().front(), W(0x914, 0x80));
    EXPECT_EQ(writes().back(), W(0x810, 0, 1));
}

// A complete run makes seven writes: run, 0x808 back, halt, run, 0x808 byte cleared, 0x808
// restored, 0x800 restored. The writesDone counts follow from that order. The last case skips
// three writes to 0x800 and fails the fourth, after six recorded writes.
TEST_F(TamselTest, GetVersionStopsAtTheFirstFailedTransfer) {
    struct Case {
        const char *name;
        Fault fault;
        size_t writesDone;
    } cases[] = {
        {"first read of 0x800", {.address = kMain, .reg = 0x800, .read = true}, 0},
        {"0x808 written back", {.address = kMain, .reg = 0x808, .read = false}, 1},
        {"second read of 0x800", {.address = kMain, .reg = 0x800, .read = true, .skip = 1}, 3},
        {"low version byte", {.address = kMain, .reg = 0x807, .read = true}, 5},
        {"high version byte", {.address = kMain, .reg = 0x806, .read = true}, 5},
        {"0x800 restored", {.address = kMain, .reg = 0x800, .read = false, .skip = 3}, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what is left of the previous case's fault, so that just one is armed at a time.
        chips->clearFaults();
        clearRecords();
        // A new object for each case, so a version kept from an earlier one cannot show in
        // version().
        Tamsel fresh(nullptr, &regs, nullptr);
        chips->injectFault(c.fault);
        EXPECT_EQ(fresh.GetVersion(), kIOReturnError);
        EXPECT_EQ(writes().size(), c.writesDone);
        EXPECT_EQ(fresh.version(), 0u);
    }
}

TEST_F(TamselTest, EachInputHasItsRouting) {
    // Registers the routings change, seeded so that kept bits show.
    constexpr uint32_t k488 = 0x5A5A5A5A;
    constexpr uint32_t k91C = 0x00000011;
    constexpr uint32_t kFm9C4 = 0xFFFFFFFF;
    constexpr uint32_t kFm81C = 0x1234ABCD;
    constexpr uint32_t kFm824 = 0x12345678;
    constexpr uint32_t kFm8CC = 0xFFFFFFFF;
    // The seeded 0x8D0 value 0x63073 with the mute bits 0x1F000000 added.
    constexpr uint32_t kMuted = 0x1F063073;
    struct Case {
        int input;
        std::vector<Write> routing; // between the hold bit set and cleared
        int state;                  // of the program afterwards
    } cases[] = {
        {0, {W(0x8D0, 0x1F011012)}, SyncRegIo::kAudioHalted},
        {1,
         {W(0x124, 0), W(0x91C, k91C | 0x01000000), W(0x910, 0), W(0x8D4, 0x7FFF0000),
          W(0x8DC, 0x7FFF0000)},
         SyncRegIo::kAudioHalted},
        // TV sound: the sound standard (1: code 0xF6) with the stereo TV
        // sound code 4 in byte 0x809, then the program runs.
        {2,
         {W(0x910, 0x12B000C9), W(0x124, 3), W(0x8D0, kMuted), W(0x809, 4, 1), W(0x808, 0x4F6),
          W(0x800, 0x13000000)},
         SyncRegIo::kAudioRunning},
        {3, {W(0x124, 0x80), W(0x8D0, 2)}, SyncRegIo::kAudioHalted},
        {4,
         {W(0x9C4, (kFm9C4 & ~0xFu) | 1), W(0x81C, (kFm81C & 0xFFFF) | 0x57630000),
          W(0x824, (kFm824 & 0xFF3FFF3F) | 0x00C000C0),
          W(0x8CC, (kFm8CC & 0xFF00FFFF) | 0x00800000), W(0x818, 0x31C0), W(0x8D0, kMuted),
          W(0x808, 0x4FA), W(0x800, 0x13000000), W(0x488, k488 & 0xAFF000C0)},
         SyncRegIo::kAudioRunning},
        // Above 4: routed as TV sound.
        {7,
         {W(0x910, 0x12B000C9), W(0x124, 3), W(0x8D0, kMuted), W(0x800, 0x13000000)},
         SyncRegIo::kAudioRunning},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        // A separate SyncRegIo with its own upload starts each case from a halted program,
        // whatever state the case before left.
        SyncRegIo caseRegs(&i2c);
        ASSERT_EQ(caseRegs.writeAudioFirmware(0, Device_getRevID()), kIOReturnSuccess);
        Tamsel t(nullptr, &caseRegs, nullptr);
        for (auto [reg, value] : {std::pair{0x488, k488},
                                  {0x91C, k91C},
                                  {0x9C4, kFm9C4},
                                  {0x81C, kFm81C},
                                  {0x824, kFm824},
                                  {0x8CC, kFm8CC}})
            seed(static_cast<uint16_t>(reg), value);
        // Bit 0 is clear in 0x5A, so the hold bit shows as 0x5B during routing, and the last write
        // must bring back exactly 0x5A.
        seed(0x810, 0x5A, 1);
        seed(0x8D0, 0x63073);
        seed(0x808, 0);
        seed(0x809, 0, 1);
        clearRecords();

        EXPECT_EQ(t.setAudioInput(static_cast<Tamsel::AUDIO_INPUT>(c.input)), kIOReturnSuccess);

        EXPECT_EQ(writes(),
                  joined(joined(routingPrologue(0x63073, 0x5A), c.routing), {W(0x810, 0x5A, 1)}));
        EXPECT_EQ(caseRegs.audioProcessorState(), c.state);
        EXPECT_EQ(static_cast<int>(t.getAudioInput()), c.input);
    }
}

// In the table above the line input starts from a halted program and writes nothing to 0x800. Here
// the program is running first, so the halt itself must appear among the writes.
TEST_F(TamselTest, TheLineInputHaltsARunningProgramAndLeavesItHalted) {
    uploadProgram();
    tamsel.setAudioInput(Tamsel::AUDIO_INPUT_TV);
    ASSERT_EQ(regs.audioProcessorState(), SyncRegIo::kAudioRunning);
    clearRecords();
    tamsel.setAudioInput(Tamsel::AUDIO_INPUT_LINE);
    EXPECT_EQ(regs.audioProcessorState(), SyncRegIo::kAudioHalted);
    const std::vector<Write> done = writes();
    EXPECT_NE(std::find(done.begin(), done.end(), W(0x800, 0x03000000)), done.end());
    EXPECT_EQ(std::find(done.begin(), done.end(), W(0x800, 0x13000000)), done.end());
}

TEST_F(TamselTest, SetAudioInputReturnsTheStatusOfTheLastWrite) {
    uploadProgram();
    // The first write to 0x810 sets the hold bit and is let through; the second, which clears it
    // and ends the routing, fails and supplies the returned status.
    chips->injectFault(Fault{.address = kMain, .reg = 0x810, .read = false, .skip = 1});
    EXPECT_EQ(tamsel.setAudioInput(Tamsel::AUDIO_INPUT_LINE), kIOReturnError);
    chips->clearFaults();
    // A failed step in between is not examined.
    chips->injectFault(Fault{.address = kMain, .reg = 0x124, .read = false});
    EXPECT_EQ(tamsel.setAudioInput(Tamsel::AUDIO_INPUT_LINE), kIOReturnSuccess);
}

// 48000 also writes 0x8FC, which 32000 and 44100 leave alone. An unlisted rate such as 22050
// writes nothing, yet sampleRate() reports it.
TEST_F(TamselTest, SampleRatesProgramTheConverter) {
    struct Case {
        unsigned int rate;
        std::vector<Write> expected;
    } cases[] = {
        {32000,
         {W(0x8F8, 0x08010000), W(0x900, 0x08020000), W(0x904, 0x08020000), W(0x90C, 0x08020000)}},
        {44100,
         {W(0x8F8, 0x080160CD), W(0x900, 0x08017385), W(0x904, 0x08017385), W(0x90C, 0x08017385)}},
        {48000,
         {W(0x8F8, 0x0801867C), W(0x8FC, 0x0801867C), W(0x900, 0x08014FAA), W(0x904, 0x08014FAA),
          W(0x90C, 0x08014FAA)}},
        {22050, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        clearRecords();
        tamsel.setFrequency(c.rate);
        EXPECT_EQ(tamsel.sampleRate(), c.rate);
        EXPECT_EQ(writes(), c.expected);
    }
}

// Routing programs the converter for the stored rate, so with 22050 stored the converter writes
// drop out of the prologue.
TEST_F(TamselTest, AnUnknownRateIsKeptAndLaterRoutingWritesNoConverter) {
    tamsel.setFrequency(22050);
    clearRecords();
    tamsel.setAudioInput(Tamsel::AUDIO_INPUT_0);
    for (const Write &w : writes())
        EXPECT_FALSE(w.reg >= 0x8F8 && w.reg <= 0x90C) << std::hex << w.reg;
    EXPECT_EQ(tamsel.sampleRate(), 22050u);
}

TEST_F(TamselTest, SoundStandardCodesOnTheTvInput) {
    uploadProgram();
    tamsel.setAudioInput(Tamsel::AUDIO_INPUT_TV);
    struct Case {
        AUDIO_STANDARD standard;
        uint32_t code;
    } cases[] = {{1, 0xF6}, {2, 0xF7}, {3, 0xFF}, {4, 0xFF}, {5, 0xF5},
                 {6, 0xF4}, {7, 0xF8}, {0, 0xF6}, {8, 0xF6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.standard);
        // The seed shows which bits survive: byte 0x809 goes from 0xEF to 0xE4, then the low byte
        // of 0x808 takes the code, so standard 2 ends at 0xABCDE4F7.
        seed(0x808, 0xABCDEF00);
        seed(0x8D0, 0x63073);
        clearRecords();
        tamsel.setAudioStandard(c.standard);
        // Mute, the TV sound mode again (stereo: code 4 in bits 0-3 of byte
        // 0x809), then the code in bits 0-7 of 0x808.
        EXPECT_EQ(writes(), (std::vector<Write>{W(0x8D0, 0x1F063073), W(0x809, 0xE4, 1),
                                                W(0x808, 0xABCDE400 | c.code)}));
        EXPECT_EQ(tamsel.audioStandard(), c.standard);
    }
}

// Standard 7 would give code 0xF8 on the TV input; FM writes its own 0x4FA instead, and the line
// input and input 0 get the mute alone. A restart becomes pending in each case, even where no code
// was written.
TEST_F(TamselTest, SoundStandardOnOtherInputs) {
    struct Case {
        Tamsel::AUDIO_INPUT input;
        std::vector<Write> afterMute;
    } cases[] = {
        {Tamsel::AUDIO_INPUT_LINE, {}},
        {Tamsel::AUDIO_INPUT_0, {}},
        {Tamsel::AUDIO_INPUT_FM, {W(0x808, 0xABCDE4FA)}}, // bits 0-11 = 0x4FA
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        tamsel.setAudioInput(c.input);
        tamsel.notifyPostChannelChange(); // clears the pending restart
        ASSERT_FALSE(tamsel.restartPending());
        seed(0x808, 0xABCDEF00);
        seed(0x8D0, 0x63073);
        clearRecords();
        tamsel.setAudioStandard(7);
        EXPECT_EQ(writes(), joined({W(0x8D0, 0x1F063073)}, c.afterMute));
        EXPECT_EQ(tamsel.audioStandard(), 7u);
        EXPECT_TRUE(tamsel.restartPending());
    }
}

// Bit 0x02 wins over 0x20, and 0x20 wins over 0x40: mode 0x22 gives code 4 and 0x60 gives code 1.
// Mode 0x40 depends on status bit 2, giving code 2 when set and 7 when clear, which is why 0xFB
// gives 7.
TEST_F(TamselTest, TvSoundModeChoosesTheSoundCode) {
    struct Case {
        unsigned int mode;
        uint32_t status; // of 0x804
        int code;
    } cases[] = {
        {0x02, 0, 4},    {0x03, 0, 4},    {0x22, 0, 4}, {0x20, 0, 1},    {0x60, 0, 1},
        {0x40, 0x04, 2}, {0x40, 0xFB, 7}, {0x01, 0, 0}, {0x10, 0x04, 0}, {0x00, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        soundStatus(c.status);
        seed(0x809, 0xA5, 1);
        clearRecords();
        tamsel.setTVSoundMode(c.mode);
        EXPECT_EQ(tamsel.tvSoundMode(), c.mode);
        EXPECT_EQ(tamsel.tvSoundCode(), c.code);
        // The seed 0xA5 proves that just the low four bits of the byte change; the upper 0xA must
        // stay.
        EXPECT_EQ(writes(), (std::vector<Write>{W(0x809, 0xA0u | c.code, 1)}));
        // Status is read for mode 0x40 alone, since the other modes fix the code without it.
        EXPECT_EQ(chips->reads(kMain, 0x804), c.mode == 0x40 ? 1 : 0);
    }
}

// Line and FM report 0x12 whatever the status. On input 0 the sound code decides which status bits
// count: bit 0 gives 0x12 under code 4, but under code 0 even status 0x17 stays at 0x11.
TEST_F(TamselTest, CurrentModeByInputSoundCodeAndStatus) {
    struct Case {
        Tamsel::AUDIO_INPUT input;
        unsigned int soundMode; // gives the code: 0x20 1, 0x40 2 or 7, 0x02 4, 0x01 0
        uint32_t status;
        unsigned int expected;
    } cases[] = {
        {Tamsel::AUDIO_INPUT_LINE, 0x02, 0x01, 0x12}, {Tamsel::AUDIO_INPUT_FM, 0x20, 0x02, 0x12},
        {Tamsel::AUDIO_INPUT_0, 0x20, 0x02, 0x21},    {Tamsel::AUDIO_INPUT_0, 0x20, 0x10, 0x21},
        {Tamsel::AUDIO_INPUT_0, 0x20, 0x01, 0x12},    {Tamsel::AUDIO_INPUT_0, 0x20, 0x00, 0x11},
        {Tamsel::AUDIO_INPUT_0, 0x40, 0x05, 0x41}, // code 2
        {Tamsel::AUDIO_INPUT_0, 0x02, 0x01, 0x12},    {Tamsel::AUDIO_INPUT_0, 0x02, 0x16, 0x11},
        {Tamsel::AUDIO_INPUT_0, 0x40, 0x00, 0x11}, // code 7
        {Tamsel::AUDIO_INPUT_0, 0x01, 0x17, 0x11}, // code 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " " << c.soundMode << " " << c.status);
        tamsel.setAudioInput(c.input);
        // Must come before setTVSoundMode, which picks code 2 or 7 for mode 0x40 from the status
        // at that moment.
        soundStatus(c.status);
        tamsel.setTVSoundMode(c.soundMode);
        EXPECT_EQ(tamsel.getCurrentMode(), c.expected);
    }
    // Code 7 with bit 1, 2 or 4 gives the third language; the status is read
    // again for the mode.
    tamsel.setAudioInput(Tamsel::AUDIO_INPUT_0);
    soundStatus(0x00);
    tamsel.setTVSoundMode(0x40);
    ASSERT_EQ(tamsel.tvSoundCode(), 7);
    // The mode is not set again inside the loop, so the code stays 7 even for status 0x04, which
    // would have chosen code 2.
    for (uint32_t status : {0x02u, 0x04u, 0x10u}) {
        soundStatus(status);
        EXPECT_EQ(tamsel.getCurrentMode(), 0x41u) << status;
    }
    soundStatus(0x01);
    EXPECT_EQ(tamsel.getCurrentMode(), 0x12u);
}

// On the TV input the result starts at 0x11. Status 0x0013 adds 0x02 for bit 0 and 0x20 for bits 1
// and 4, making 0x33 with standard 8; standard 1 adds 0x40 as well, making 0x73. A high byte of
// 0xFF leaves 0x11 despite the low bits, while 0x0E does not suppress them. Line and FM report
// 0x12.
TEST_F(TamselTest, AvailableModesByInputStandardAndStatus) {
    struct Case {
        Tamsel::AUDIO_INPUT input;
        AUDIO_STANDARD standard;
        uint32_t status;
        unsigned int expected;
    } cases[] = {
        {Tamsel::AUDIO_INPUT_TV, 8, 0x0013, 0x33}, {Tamsel::AUDIO_INPUT_TV, 1, 0x0013, 0x73},
        {Tamsel::AUDIO_INPUT_TV, 1, 0xFF17, 0x11}, {Tamsel::AUDIO_INPUT_TV, 0, 0x0002, 0x31},
        {Tamsel::AUDIO_INPUT_TV, 0, 0x0004, 0x71}, {Tamsel::AUDIO_INPUT_TV, 7, 0x0E01, 0x13},
        {Tamsel::AUDIO_INPUT_0, 3, 0x0010, 0x71},  {Tamsel::AUDIO_INPUT_LINE, 1, 0x0017, 0x12},
        {Tamsel::AUDIO_INPUT_FM, 1, 0xFF00, 0x12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " " << c.standard << " " << c.status);
        tamsel.setAudioInput(c.input);
        tamsel.setAudioStandard(c.standard);
        soundStatus(c.status);
        EXPECT_EQ(tamsel.getAvailableModes(), c.expected);
    }
}

TEST_F(TamselTest, FmLockWaitsLongerOnceAfterAPostChannelChangeRestart) {
    uploadProgram();
    soundStatus(0x0D00); // sound-system code 13: never locked
    struct Step {
        bool restartFirst;
        int reads;
    } steps[] = {{false, 6}, {true, 21}, {false, 6}};
    // The normal limit of 6 reads takes 50 + 5 * 20 = 150 ms; after a restart 21 reads take 50 +
    // 20 * 20 = 450 ms. The third step shows that the longer wait is used up by one call.
    for (const Step &s : steps) {
        if (s.restartFirst) {
            // Setting the standard makes the restart pending, and notifyPostChannelChange then
            // carries it out; without the first call there would be no restart to lengthen the
            // wait.
            tamsel.setAudioStandard(1);
            tamsel.notifyPostChannelChange();
        }
        clearRecords();
        const auto before = clock.now();
        EXPECT_FALSE(tamsel.isFMLocked());
        EXPECT_EQ(chips->reads(kMain, 0x804), s.reads);
        EXPECT_EQ(clock.now() - before, std::chrono::milliseconds(50 + 20 * (s.reads - 1)));
    }
    // A carrier that locks on the third reading ends the wait there.
    chips->scriptReads(kMain, 0x804, {0x0D00, 0x0D00, 0x0E00});
    clearRecords();
    EXPECT_TRUE(tamsel.isFMLocked());
    EXPECT_EQ(chips->reads(kMain, 0x804), 3);
}

TEST_F(TamselTest, PostChannelChangeRestartsTheProgramOncePerStandardChange) {
    uploadProgram();
    tamsel.setAudioInput(Tamsel::AUDIO_INPUT_TV); // running
    ASSERT_TRUE(tamsel.restartPending());
    clearRecords();
    tamsel.notifyPostChannelChange();
    // The restart is a halt followed by a run. Doing it clears the pending flag, so a second
    // post-change call writes nothing.
    EXPECT_EQ(writes(), (std::vector<Write>{W(0x800, 0x03000000), W(0x800, 0x13000000)}));
    EXPECT_FALSE(tamsel.restartPending());
    clearRecords();
    tamsel.notifyPostChannelChange();
    tamsel.notifyPreChannelChange();
    EXPECT_TRUE(writes().empty());
}

TEST_F(TamselTest, MutesAndTheUnmuteValue) {
    seed(0x8D0, 0x12345678);
    // Replaces the whole register: nothing of 0x12345678 remains. The temporary mute below instead
    // keeps the old bits and sets bits 24-28.
    tamsel.unMuteAll(0x63073);
    EXPECT_EQ(writes(), (std::vector<Write>{W(0x8D0, 0x63073)}));
    clearRecords();
    tamsel.muteAllTemporary();
    EXPECT_EQ(writes(), (std::vector<Write>{W(0x8D0, 0x1F063073)}));
    // A failed read writes nothing.
    clearRecords();
    // The count of 2 covers one read in each call. unMuteAll therefore also reads 0x8D0 first and
    // gives up when that fails, although its value does not depend on what was read.
    chips->injectFault(Fault{.address = kMain, .reg = 0x8D0, .read = true, .count = 2});
    tamsel.muteAllTemporary();
    tamsel.unMuteAll(0x63073);
    EXPECT_TRUE(writes().empty());
}

TEST_F(TamselTest, PowerUpRoutesTheStoredInputAgainAndCapabilitiesAreFixed) {
    uploadProgram();
    EXPECT_EQ(tamsel.getCapabilities(), 0x73u);
    tamsel.setAudioInput(Tamsel::AUDIO_INPUT_TV);
    tamsel.powerDown();
    EXPECT_EQ(tamsel.getCapabilities(), 0x73u);
    clearRecords();
    EXPECT_EQ(tamsel.powerUp(), kIOReturnSuccess);
    // The first write is already the routing's mute, so powerUp does not upload the program or
    // write the fixed registers again as initialize does. The last write releases the hold bit.
    EXPECT_EQ(writes().front(), W(0x8D0, 0x1F000000));
    EXPECT_EQ(writes().back(), W(0x810, 0, 1));
    EXPECT_EQ(tamsel.getAudioInput(), Tamsel::AUDIO_INPUT_TV);
}

} // namespace
