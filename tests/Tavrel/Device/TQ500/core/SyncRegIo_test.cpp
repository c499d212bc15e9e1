/*
 * Drives SyncRegIo through the I2C and USB layers against simulated chip registers, from single
 * register accesses up to loading, running, stopping and verifying an audio program. The tests
 * prepare registers, faults or an image file, make the call, then compare the recorded accesses,
 * the final registers and the processor state. Order matters: constructing a SyncRegIo writes
 * 0x800 and reads 0x100, so register setup and record clearing have to allow for it. An upload
 * must succeed before a restart has any effect, because the object tracks whether the processor is
 * not loaded, halted or running.
 */
#include "Tavrel/Device/TQ500/core/SyncRegIo.h"

#include "Tavrel/Device/TQ500/core/BoardConstants.h"
#include "tests/Tavrel/Device/TQ500/core/chip_stack_fixture.h"
#include "tests/support/audio_firmware_image.h"

#include <algorithm>
#include <optional>
#include <tuple>

namespace {

using testing_support::generatedAudioFirmwareImage;
using testing_support::ScopedAudioFirmwareImage;
using Access = platform::SimulatedChipRegisters::I2cAccess;
using Fault = platform::SimulatedChipRegisters::Fault;

constexpr uint8_t kMain = platform::SimulatedChipRegisters::kMainChip;
constexpr uint16_t kProgramPort = platform::SimulatedChipRegisters::kProgramPort;

// Adds a SyncRegIo built on first use, and views of the access transcript that make a program of
// thousands of pieces comparable.
class SyncRegIoTest : public ChipStackTest {
protected:
    // A register object whose construction is already out of the records.
    SyncRegIo &regs() {
        // Building late lets a test preset registers first. The records are cleared on the first
        // call only, so later calls keep what the test has gathered.
        if (!mRegs) {
            mRegs.emplace(&i2c);
            clearRecords();
        }
        return *mRegs;
    }
    uint32_t reg(uint16_t r, int bytes = 4) const { return chips->registerValue(kMain, r, bytes); }

    // The main chip's accesses as (read, register, length, value), with the
    // program data folded into one ("program") entry.
    using Step = std::tuple<bool, uint16_t, uint16_t, uint32_t>;
    // Length 0 marks this as a placeholder for a run of program writes, since its real pieces have
    // 1 or 4 bytes.
    static constexpr Step kProgram{false, 0x802, 0, 0};
    std::vector<Step> steps() const {
        std::vector<Step> result;
        for (const Access &a : chips->transcript()) {
            const bool program = !a.read && a.reg == kProgramPort;
            // Only neighbouring program writes are merged. Another access in between would give a
            // second program entry, so the comparison also shows whether the program was
            // interrupted.
            if (program && !result.empty() && result.back() == kProgram)
                continue;
            result.push_back(program ? kProgram : Step{a.read, a.reg, a.length, a.value()});
        }
        return result;
    }
    std::vector<Access> programPieces() const {
        std::vector<Access> pieces;
        for (const Access &a : chips->transcript()) {
            if (!a.read && a.reg == kProgramPort)
                pieces.push_back(a);
        }
        return pieces;
    }

private:
    std::optional<SyncRegIo> mRegs;
};

// The constructor overwrites the whole of 0x800 without reading it first: the preset 0x13001234
// becomes 0x03000000. The revision is the low four bits of 0x100, so 0x5A gives 0xA.
TEST_F(SyncRegIoTest, ConstructionHaltsTheAudioProcessorAndReadsTheRevision) {
    chips->setRegister(kMain, 0x100, 0x5A, 1);
    chips->setRegister(kMain, 0x800, 0x13001234);
    SyncRegIo regs(&i2c);
    // writeDword (0x800, 0x03000000): sub-address 00 08, data 00 00 00 03.
    const std::vector<Request> sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Request{0x40, 0, 0x8819, 0x0800, 4, {0x00, 0x00, 0x00, 0x03}}));
    EXPECT_EQ(sent[1], (Request{0xC0, 4, 0x8819, 0x0100, 1, {0x5A}}));
    EXPECT_EQ(regs.revisionNibble(), 0xA);
    EXPECT_EQ(regs.audioProcessorState(), SyncRegIo::kAudioNotLoaded);
    EXPECT_EQ(regs.stopMask(), 0u);
    EXPECT_EQ(usbI2c.addRef(), 3); // the object holds one
}

// The word 0x11223344 at 0x414 lies in the chip as 44 33 22 11, so the byte at 0x415 is 0x33 and
// writing 0xAB to 0x416 replaces 0x22.
TEST_F(SyncRegIoTest, RegistersAreBytesAndLittleEndianWords) {
    chips->setRegister(kMain, 0x414, 0x11223344);
    unsigned char byte = 0;
    ASSERT_EQ(regs().readByte(0x415, &byte), kIOReturnSuccess);
    EXPECT_EQ(byte, 0x33);
    unsigned int word = 0;
    ASSERT_EQ(regs().readDword(0x414, &word), kIOReturnSuccess);
    EXPECT_EQ(word, 0x11223344u);

    ASSERT_EQ(regs().writeByte(0x416, 0xAB), kIOReturnSuccess);
    EXPECT_EQ(reg(0x414), 0x11AB3344u);
    ASSERT_EQ(regs().writeDword(0x420, 0xDEADBEEF), kIOReturnSuccess);
    unsigned char bytes[] = {1, 2, 3};
    ASSERT_EQ(regs().writeMultiByte(0x430, bytes, 3), kIOReturnSuccess);
    // Index 3 is the dword write, after two reads and one byte write; construction is already out
    // of the records.
    EXPECT_EQ(requests().at(3).data, (Bytes{0xEF, 0xBE, 0xAD, 0xDE}));
    EXPECT_EQ(chips->writes(kMain),
              (std::vector<Chips::RegisterWrite>{
                  {0x416, 0xAB, 1}, {0x420, 0xDEADBEEF, 4}, {0x430, 0x030201, 3}}));
}

// Whatever the bus reported, callers see kIOReturnError. A failed read must leave the caller's
// variable alone, which the 0x99 presets show.
TEST_F(SyncRegIoTest, FailedTransfersAreErrorsAndLeaveTheValue) {
    chips->setRegister(kMain, 0x420, 0x12345678);
    regs();
    chips->injectFault({.reg = 0x420, .count = Fault::kEvery});
    unsigned char byte = 0x99;
    unsigned int word = 0x99;
    unsigned char bytes[] = {1, 2};
    EXPECT_EQ(regs().readByte(0x420, &byte), kIOReturnError);
    EXPECT_EQ(regs().readDword(0x420, &word), kIOReturnError);
    EXPECT_EQ(regs().writeByte(0x420, 1), kIOReturnError);
    EXPECT_EQ(regs().writeDword(0x420, 1), kIOReturnError);
    EXPECT_EQ(regs().writeMultiByte(0x420, bytes, 2), kIOReturnError);
    EXPECT_EQ(byte, 0x99);
    EXPECT_EQ(word, 0x99u);
    EXPECT_EQ(reg(0x420), 0x12345678u);
    // Longer than a command block can hold: refused unsent.
    std::vector<unsigned char> tooLong(300, 0);
    // The failed transfers above were recorded as requests, so they have to go before checking
    // that nothing is sent.
    clearRecords();
    EXPECT_EQ(regs().writeMultiByte(0x500, tooLong.data(), 300), kIOReturnError);
    EXPECT_TRUE(requests().empty());
}

TEST_F(SyncRegIoTest, ReadModifyWriteDword) {
    chips->setRegister(kMain, 0x420, 0xAB);
    // The bits in the mask are replaced and the others kept: 0xAB without its low four bits is
    // 0xA0, and 0x03 makes it 0xA3.
    ASSERT_EQ(regs().readModifyWriteDword(0x420, 0x0F, 0x03), kIOReturnSuccess);
    EXPECT_EQ(reg(0x420), 0xA3u);

    // Without the old value the bits outside the mask are unknown, so a failed read must prevent
    // the write.
    chips->injectFault({.reg = 0x420, .read = true});
    clearRecords();
    EXPECT_EQ(regs().readModifyWriteDword(0x420, 0xFF, 0x01), kIOReturnError);
    EXPECT_TRUE(chips->writes(kMain).empty());
}

// Takes the inclusive bit range low to high, shifts the value up to low and cuts it to the field.
// For bits 4-7, 0x15 becomes 0x150 and then 0x50, so the extra bit does not spill into bit 8.
TEST_F(SyncRegIoTest, RegMaskWriteChangesOnlyItsField) {
    struct Case {
        const char *what;
        unsigned char width;
        unsigned char low, high;
        unsigned int value;
        uint32_t before;
        uint32_t written;
    };
    // The whole-word case is the edge for building the mask: shifting a 32-bit value by 32 is
    // undefined in C++. The cases starting from all ones show that neighbouring bits survive,
    // those starting from zero that none are added.
    const Case cases[] = {
        {"bits 4-7 of a word", 32, 4, 7, 0x5, 0xFFFFFFFF, 0xFFFFFF5F},
        {"a value wider than its field", 32, 4, 7, 0x15, 0x00000000, 0x00000050},
        {"the whole word", 32, 0, 31, 0x12345678, 0xFFFFFFFF, 0x12345678},
        {"the top bits", 32, 28, 31, 0xFA, 0x00000000, 0xA0000000},
        {"one bit", 32, 17, 17, 1, 0x00000000, 0x00020000},
        {"bits 1-3 of a byte", 8, 1, 3, 0x7, 0x00, 0x0E},
        {"bit 4 of a byte cleared", 8, 4, 4, 0, 0xFF, 0xEF},
        {"a byte value wider than its field", 8, 1, 3, 0xF, 0x00, 0x0E},
    };
    for (const Case &c : cases) {
        chips->setRegister(kMain, 0x420, c.before, c.width / 8);
        clearRecords();
        ASSERT_EQ(regs().RegMaskWrite(c.width, 0x420, c.low, c.high, c.value), kIOReturnSuccess)
            << c.what;
        EXPECT_EQ(chips->writes(kMain),
                  (std::vector<Chips::RegisterWrite>{
                      {0x420, c.written, static_cast<uint16_t>(c.width / 8)}}))
            << c.what;
        // One read and one write per call, even when the field covers the whole register and no
        // old bit is kept.
        EXPECT_EQ(chips->reads(kMain, 0x420), 1) << c.what;
    }

    clearRecords();
    // A range reaching past the width is refused unsent, whether just its high end or both ends
    // are outside. For a byte, bit 8 is already out of range.
    EXPECT_EQ(regs().RegMaskWrite(32, 0x420, 4, 32, 1), kIOReturnError);
    EXPECT_EQ(regs().RegMaskWrite(32, 0x420, 32, 33, 1), kIOReturnError);
    EXPECT_EQ(regs().RegMaskWrite(8, 0x420, 8, 8, 1), kIOReturnError);
    EXPECT_EQ(regs().RegMaskWrite(8, 0x420, 0, 8, 1), kIOReturnError);
    EXPECT_TRUE(requests().empty());

    chips->injectFault({.reg = 0x420, .read = true});
    EXPECT_EQ(regs().RegMaskWrite(32, 0x420, 0, 3, 1), kIOReturnError);
    EXPECT_TRUE(chips->writes(kMain).empty());
}

// The value is multiplied up to the lowest set bit of the mask: 0x0C starts at bit 2, so 1 becomes
// 4. Unlike RegMaskWrite it does not cut the result to the mask, as 5 with mask 0x01 stays 5.
TEST(SyncRegIoSetFieldTest, ShiftsToTheLowestBitOfTheMask) {
    struct Case {
        unsigned int mask, value, expected;
    };
    for (const Case c : {Case{0x0C, 1, 4}, Case{0x01, 5, 5}, Case{0xF0, 3, 0x30},
                         Case{0x80000000, 1, 0x80000000}}) {
        EXPECT_EQ(SyncRegIo::Set_Field(c.mask, c.value), c.expected) << std::hex << c.mask;
    }
}

TEST(BoardConstantsTest, AreThoseOfTheTq500) {
    // These are checked when the test is compiled, so the functions must stay usable in constant
    // expressions.
    static_assert(Device_getRevID() == 0x4002);
    static_assert(Device_getBoardType() == 8);
    static_assert(getAnalogTunerType() == 0);
}

// With a nonzero revision the 16382 bytes travel as one I2C transfer spread over many commands.
// Start and stop conditions must therefore appear exactly once, at its two ends.
TEST_F(SyncRegIoTest, UploadSendsTheImageAsOneSplitTransfer) {
    const ScopedAudioFirmwareImage image;
    chips->setRegister(kMain, 0x000, 0x41, 1);
    // Construction has to come before the next line: its four-byte write to 0x800 also covers
    // 0x802 and would wipe the 0x5A.
    regs();
    chips->setRegister(kMain, 0x802, 0x5A, 1); // not touched by the program data

    EXPECT_EQ(regs().writeAudioFirmware(0, Device_getRevID()), kIOReturnSuccess);
    EXPECT_EQ(chips->program(), generatedAudioFirmwareImage());
    EXPECT_EQ(regs().audioProcessorState(), SyncRegIo::kAudioHalted);

    // The download setting, the download flag (bit 5 of 0x000) around the
    // program, the start address, and the halt.
    EXPECT_EQ(steps(), (std::vector<Step>{{false, 0x803, 1, 0x0B},
                                          {true, 0x000, 1, 0x41},
                                          {false, 0x000, 1, 0x61},
                                          {false, 0x801, 1, 0x00},
                                          {false, 0x800, 1, 0x00},
                                          kProgram,
                                          {true, 0x000, 1, 0x61},
                                          {false, 0x000, 1, 0x41},
                                          {true, 0x800, 4, 0x0B5A0000},
                                          {false, 0x800, 4, 0x035A0000}}));

    // 4,095 pieces of 4 bytes, then 2 of 1; start only on the first, stop
    // only on the last.
    const std::vector<Access> pieces = programPieces();
    // 4095 * 4 + 2 = 16382, the image size.
    ASSERT_EQ(pieces.size(), 4097u);
    for (size_t k = 0; k < pieces.size(); ++k) {
        ASSERT_EQ(pieces[k].length, k < 4095 ? 4 : 1) << k;
        ASSERT_EQ(pieces[k].start, k == 0) << k;
        ASSERT_EQ(pieces[k].stop, k == 4096) << k;
        ASSERT_EQ(pieces[k].status, kIOReturnSuccess) << k;
    }
    EXPECT_FALSE(chips->transferOpen());
    // Everything after the upload is a whole transfer again.
    const std::vector<Access> all = chips->transcript();
    // The start and stop setting is shared by later commands, so the upload has to restore it or
    // the following register accesses would go out as fragments.
    EXPECT_TRUE(all.back().start && all.back().stop);
    EXPECT_TRUE(logLines().empty());
}

// Revision 0 selects the other way of sending: the same pieces, each with its own start and stop,
// so no transfer stays open between them.
TEST_F(SyncRegIoTest, UploadWithRevisionZeroSendsEveryPieceOnItsOwn) {
    const ScopedAudioFirmwareImage image;
    EXPECT_EQ(regs().writeAudioFirmware(0, 0), kIOReturnSuccess);
    EXPECT_EQ(chips->program(), generatedAudioFirmwareImage());
    const std::vector<Access> pieces = programPieces();
    ASSERT_EQ(pieces.size(), 4097u);
    EXPECT_TRUE(std::all_of(pieces.begin(), pieces.end(),
                            [](const Access &a) { return a.start && a.stop; }));
}

// Follows a failure at the third piece through the cleanup: close the transfer, clear the download
// flag, halt the processor, and stay in the not-loaded state. The cases differ in whether the bus
// transfer is still open when the closing piece is sent.
TEST_F(SyncRegIoTest, UploadStopsAtAFailedPieceAndLeavesTheProcessorHaltedAndNotLoaded) {
    const ScopedAudioFirmwareImage image;
    const Bytes sent = generatedAudioFirmwareImage();
    struct Case {
        const char *what;
        IOReturn status;  // of the third piece's requests
        int count;        // how many of its requests fail
        IOReturn closing; // the answer to the piece that ends the transfer
        size_t received;  // image bytes in the processor's program buffer
        std::vector<std::string> logged;
    };
    // Two pieces of four bytes arrive before the fault, hence 8. In the second case the closing
    // piece is accepted and delivers one more image byte, hence 9. The count of 2 there covers the
    // first attempt and its repeat after the stall.
    const Case cases[] = {
        // The failure on the bus ended the transfer; the command that would
        // close it finds nothing open and is refused.
        {"failed on the bus",
         kIOReturnNotResponding,
         1,
         kIOUSBPipeStalled,
         8,
         {"orsino write error kIOReturnNotResponding", "orsino write error kIOUSBPipeStalled"}},
        // Refused, and refused again after the stall recovery: the transfer
        // is still open until a command with the stop condition closes it.
        {"refused twice",
         kIOUSBPipeStalled,
         2,
         kIOReturnSuccess,
         9,
         {"orsino write error kIOUSBPipeStalled"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        chips->setRegister(kMain, 0x000, 0x41, 1);
        // A new object for each case starts as not loaded and writes 0x800 again, so the second
        // case does not depend on how the first one ended.
        SyncRegIo mainChip(&i2c); // a session of its own
        clearRecords();
        // Program and log are compared from these sizes onwards, which keeps an earlier case's
        // bytes and lines out of the result.
        const size_t programBefore = chips->program().size();
        const size_t linesBefore = logLines().size();
        chips->injectFault({.address = kMain,
                            .reg = kProgramPort,
                            .read = false,
                            .skip = 2,
                            .count = c.count,
                            .status = c.status});

        EXPECT_EQ(mainChip.writeAudioFirmware(0, Device_getRevID()), kIOReturnError);
        const std::vector<Access> pieces = programPieces();
        ASSERT_GE(pieces.size(), 3u);
        EXPECT_EQ(pieces[2].status, c.status);
        // The transfer's last command is a one-byte piece with the stop
        // condition; no image bytes beyond it reach the processor.
        const std::vector<Access> transcript = chips->transcript();
        // Searching from the end finds the last command sent without a start condition. The
        // cleanup after it uses whole transfers, so this is the piece meant to close the upload.
        const auto closing = std::find_if(transcript.rbegin(), transcript.rend(),
                                          [](const Access &a) { return !a.start; });
        ASSERT_NE(closing, transcript.rend());
        EXPECT_TRUE(!closing->read && closing->stop && closing->length == 1);
        EXPECT_EQ(closing->status, c.closing);
        const Bytes program = chips->program();
        EXPECT_EQ(Bytes(program.begin() + programBefore, program.end()),
                  Bytes(sent.begin(), sent.begin() + c.received));

        // The download flag is cleared and the processor halted, in whole transfers.
        const std::vector<Step> all = steps();
        ASSERT_GE(all.size(), 4u);
        // The flag goes from 0x61 back to 0x41 before the halt. Both steps must happen although
        // the upload failed, otherwise the chip would be left in download mode.
        EXPECT_EQ(std::vector<Step>(all.end() - 4, all.end()),
                  (std::vector<Step>{{true, 0x000, 1, 0x61},
                                     {false, 0x000, 1, 0x41},
                                     {true, 0x800, 4, 0x0B000000},
                                     {false, 0x800, 4, 0x03000000}}));
        for (auto a = transcript.end() - 4; a != transcript.end(); ++a) {
            EXPECT_TRUE(a->start && a->stop);
            EXPECT_EQ(a->status, kIOReturnSuccess);
        }
        EXPECT_FALSE(chips->transferOpen());
        EXPECT_EQ(reg(0x000, 1), 0x41u);
        EXPECT_EQ(mainChip.audioProcessorState(), SyncRegIo::kAudioNotLoaded);
        const std::vector<std::string> lines = logLines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + linesBefore, lines.end()), c.logged);

        // The port is free for the rest of the session, and a program that
        // did not arrive whole is never run.
        unsigned char revision = 0;
        // A successful plain read shows that the failed upload left neither the bus nor the
        // command format in a split state.
        EXPECT_EQ(mainChip.readByte(0x100, &revision), kIOReturnSuccess);
        clearRecords();
        // Restart reports success but sends nothing, because the state is still not loaded.
        EXPECT_EQ(mainChip.restartAudioFirmware(1), kIOReturnSuccess);
        EXPECT_TRUE(requests().empty());
        chips->clearFaults();
    }
}

// The 101st piece stalls once and is sent again. The program must equal the image exactly, so the
// repeat neither drops nor doubles its bytes, and the split transfer goes on.
TEST_F(SyncRegIoTest, UploadGetsOverAPieceStalledOnce) {
    const ScopedAudioFirmwareImage image;
    regs();
    chips->injectFault({.reg = kProgramPort, .skip = 100, .status = kIOUSBPipeStalled});
    EXPECT_EQ(regs().writeAudioFirmware(0, Device_getRevID()), kIOReturnSuccess);
    EXPECT_EQ(chips->program(), generatedAudioFirmwareImage());
    EXPECT_EQ(sim.pipeStallClears(), 1);
    EXPECT_EQ(regs().audioProcessorState(), SyncRegIo::kAudioHalted);
}

// A file of the wrong size is treated like a missing one: kIOReturnNotFound and one log line,
// before any register is touched. The size must be exactly 16382, so a single byte either way is
// refused.
TEST_F(SyncRegIoTest, UploadWithoutAnImageOfTheRightSizeLogsOneLineAndSendsNothing) {
    struct Case {
        const char *what;
        // No value means no file at all, while 0 means a file that exists and is empty; the two
        // give different log lines.
        std::optional<size_t> size;
        const char *logged;
    };
    const Case cases[] = {
        {"missing", std::nullopt, "not found in"},
        {"one byte short", 16381, "has 16381 bytes, not 16382"},
        {"one byte over", 16383, "has 16383 bytes, not 16382"},
        {"empty", 0, "has 0 bytes, not 16382"},
    };
    for (const Case &c : cases) {
        std::optional<Bytes> content;
        if (c.size)
            content = generatedAudioFirmwareImage(*c.size);
        const ScopedAudioFirmwareImage image(content);
        // The missing case cannot be set up while a real image sits in the last search path.
        if (!c.size && std::filesystem::exists(audioFirmwareImagePaths().back()))
            GTEST_SKIP() << "an image is installed in " << audioFirmwareImagePaths().back();
        regs();
        const size_t linesBefore = logLines().size();
        EXPECT_EQ(regs().writeAudioFirmware(0, Device_getRevID()), kIOReturnNotFound) << c.what;
        EXPECT_TRUE(requests().empty()) << c.what;
        const std::vector<std::string> lines = logLines();
        ASSERT_EQ(lines.size(), linesBefore + 1) << c.what;
        EXPECT_NE(lines.back().find(c.logged), std::string::npos) << lines.back();
        EXPECT_NE(lines.back().find("tamselD_rom"), std::string::npos) << lines.back();
        EXPECT_EQ(regs().audioProcessorState(), SyncRegIo::kAudioNotLoaded);
    }
}

// Stop requests collect as bits in a mask: a stop adds its bits, a restart removes them. The chip
// is written only when the state changes, and a mute is added when the processor is halted with a
// mask of exactly 2.
TEST_F(SyncRegIoTest, StopAndRestartFollowTheProcessorState) {
    const ScopedAudioFirmwareImage image;
    // Never uploaded: a restart writes nothing.
    EXPECT_EQ(regs().restartAudioFirmware(1), kIOReturnSuccess);
    EXPECT_TRUE(requests().empty());
    ASSERT_EQ(regs().writeAudioFirmware(0, Device_getRevID()), kIOReturnSuccess);
    chips->setRegister(kMain, 0x8D0, 0x00063073);

    struct Case {
        const char *what;
        bool stop;
        unsigned int mask;
        std::vector<Chips::RegisterWrite> writes;
        int state;
    };
    // The rows build on each other and cannot be reordered. After the upload the mask is 0, and it
    // then goes 0, 0, 1, 3, 2, 6, 2, 2. A restart runs the processor even when bits remain, as in
    // the fifth row with 2 left. The last row adds no bit, but the remaining 2 makes it mute: 0x1F
    // replaces the top byte of 0x8D0 and the lower 24 bits stay.
    const Case cases[] = {
        {"restart a halted processor",
         false,
         1,
         {{0x800, 0x13000000, 4}},
         SyncRegIo::kAudioRunning},
        {"restart a running one", false, 1, {}, SyncRegIo::kAudioRunning},
        {"stop (1) halts, no mute", true, 1, {{0x800, 0x03000000, 4}}, SyncRegIo::kAudioHalted},
        {"stop (2) on a halted one mutes only when the mask is 2",
         true,
         2,
         {},
         SyncRegIo::kAudioHalted},
        {"restart (1) leaves bit 2 but runs",
         false,
         1,
         {{0x800, 0x13000000, 4}},
         SyncRegIo::kAudioRunning},
        {"stop (4) with mask 2 left: mask 6, no mute",
         true,
         4,
         {{0x800, 0x03000000, 4}},
         SyncRegIo::kAudioHalted},
        {"restart (4): mask 2", false, 4, {{0x800, 0x13000000, 4}}, SyncRegIo::kAudioRunning},
        {"stop (0) with mask 2 halts and mutes",
         true,
         0,
         {{0x800, 0x03000000, 4}, {0x8D0, 0x1F063073, 4}},
         SyncRegIo::kAudioHalted},
    };
    for (const Case &c : cases) {
        clearRecords();
        const IOReturn status =
            c.stop ? regs().stopAudioFirmware(c.mask) : regs().restartAudioFirmware(c.mask);
        EXPECT_EQ(status, kIOReturnSuccess) << c.what;
        EXPECT_EQ(chips->writes(kMain), c.writes) << c.what;
        EXPECT_EQ(regs().audioProcessorState(), c.state) << c.what;
    }
    EXPECT_EQ(regs().stopMask(), 2u);
}

// Here the mask goes straight from 0 to 2, so a single stop both halts and mutes, with the halt
// written first. Register 0x8D0 starts at 0, which leaves just 0x1F in its top byte.
TEST_F(SyncRegIoTest, StopWithMaskTwoOnARunningProcessorHaltsAndMutes) {
    const ScopedAudioFirmwareImage image;
    ASSERT_EQ(regs().writeAudioFirmware(0, Device_getRevID()), kIOReturnSuccess);
    ASSERT_EQ(regs().restartAudioFirmware(0), kIOReturnSuccess);
    clearRecords();
    ASSERT_EQ(regs().stopAudioFirmware(2), kIOReturnSuccess);
    EXPECT_EQ(chips->writes(kMain),
              (std::vector<Chips::RegisterWrite>{{0x800, 0x03000000, 4}, {0x8D0, 0x1F000000, 4}}));

    // A failed halt leaves the state as it was.
    ASSERT_EQ(regs().restartAudioFirmware(2), kIOReturnSuccess);
    // The processor is running again before the fault is set. Since a failed halt keeps the
    // running state, a later stop will still try to halt it.
    chips->injectFault({.reg = 0x800});
    EXPECT_EQ(regs().stopAudioFirmware(1), kIOReturnError);
    EXPECT_EQ(regs().audioProcessorState(), SyncRegIo::kAudioRunning);
}

// Verification reads 0x800 repeatedly. The low bits are a counter giving the address, and bits
// 16-23 the byte found there, which is compared with the odd byte of each image pair: address 0
// with program[1], address 1 with program[3].
TEST_F(SyncRegIoTest, VerifyReadsBackUntilTheFirstDifferenceThenHalts) {
    const ScopedAudioFirmwareImage image;
    const Bytes program = generatedAudioFirmwareImage();
    // Shifts bind tighter than the or, so this puts data in bits 16-23 and the address in the low
    // bits under a top byte of 0x0F.
    auto at = [&](uint32_t i, uint32_t data) { return 0x0F000000 | data << 16 | i; };
    // The counter comes to 0, then addresses 0 and 1 match and 2 does not.
    chips->scriptReads(
        kMain, 0x800, {0x00000002, at(0, program[1]), at(1, program[3]), at(2, program[5] ^ 0xFF)});
    regs().verifyAudioFirmware(0);
    // One read fetches the old value, and three cover addresses 0, 1 and 2. The read that shows
    // the counter at 0 is also the first comparison, and the first mismatch ends the loop.
    EXPECT_EQ(chips->reads(kMain, 0x800), 4);
    // Both writes keep the low 24 bits of the latest value read: 0x00000002 becomes 0x0F000002 to
    // start, and the mismatching value gets 0x03 on top to halt, without another read.
    EXPECT_EQ(chips->writes(kMain),
              (std::vector<Chips::RegisterWrite>{
                  {0x800, 0x0F000002, 4},
                  {0x800, (at(2, program[5] ^ 0xFF) & 0xFFFFFF) | 0x03000000, 4}}));
}

// The wait has to be bounded, as a counter that never reaches 0 would otherwise hang the caller.
// However the wait ends, the processor is halted.
TEST_F(SyncRegIoTest, VerifyWaitsForTheCounterAtMostOnePassAndAlwaysHalts) {
    const ScopedAudioFirmwareImage image;
    {
        SCOPED_TRACE("a counter that never comes to 0");
        chips->setStatus(kMain, 0x800, 0x0F000001);
        regs().verifyAudioFirmware(0);
        // One read before starting, then 0x4000 while waiting for 0.
        EXPECT_EQ(chips->reads(kMain, 0x800), 1 + 0x4000);
        EXPECT_EQ(chips->writes(kMain).back(), (Chips::RegisterWrite{0x800, 0x03000001, 4}));
    }
    {
        SCOPED_TRACE("a read that fails while waiting");
        chips->setStatus(kMain, 0x800, 0x00000007);
        // Skipping one read lets the initial fetch succeed, so the failure falls inside the wait.
        chips->injectFault({.reg = 0x800, .read = true, .skip = 1, .count = Fault::kEvery});
        clearRecords();
        regs().verifyAudioFirmware(0);
        // The count takes in the successful read only. The halt then builds on that last good
        // value, so 0x00000007 becomes 0x03000007.
        EXPECT_EQ(chips->reads(kMain, 0x800), 1);
        EXPECT_EQ(chips->writes(kMain), (std::vector<Chips::RegisterWrite>{
                                            {0x800, 0x0F000007, 4}, {0x800, 0x03000007, 4}}));
    }
}

// With nothing to compare against, verification returns before starting the processor, so there is
// nothing to halt either.
TEST_F(SyncRegIoTest, VerifyWithoutAnImageSendsNothing) {
    const ScopedAudioFirmwareImage image(std::nullopt);
    if (std::filesystem::exists(audioFirmwareImagePaths().back()))
        GTEST_SKIP() << "an image is installed";
    regs().verifyAudioFirmware(0);
    EXPECT_TRUE(requests().empty());
}

} // namespace
