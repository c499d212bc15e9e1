/*
 * Checks Kestrin, the analog front end's driver, and the tuner callbacks that also program the
 * demodulator through DirectIF. Tests seed simulated registers, run a method, and compare the
 * ordered accesses at the front end's address, the simulated clock and the returned status with
 * expectations. Helpers build the expected lists for the two long sequences, the start of the
 * control block and the IF set-ups of channel 3. Channels 1 to 3 have their registers at 0x20,
 * 0x40 and 0x60, so one offset such as +0x08 names the same register in each.
 */
#include "Tavrel/Device/TQ500/core/Kestrin.h"

#include "Tavrel/Device/TQ500/core/DifBandPassTable.h"
#include "Tavrel/Device/TQ500/core/DirectIF.h"
#include "Tavrel/Device/TQ500/core/SyncRegIo.h"
#include "Tavrel/Device/TQ500/standards.h"
#include "tests/Tavrel/Device/TQ500/core/chip_stack_fixture.h"
#include "tests/Tavrel/Device/TQ500/core/register_steps.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>

namespace {

using testing_support::RegisterStep;
using testing_support::registerSteps;
using testing_support::StepList;
using testing_support::withField;
using Fault = platform::SimulatedChipRegisters::Fault;
using namespace std::chrono_literals;

constexpr uint8_t kFront = platform::SimulatedChipRegisters::kFrontEnd;
constexpr uint8_t kMain = platform::SimulatedChipRegisters::kMainChip;

class KestrinTest : public ChipStackTest {
protected:
    // The body runs after the members below are constructed, so a test's records begin empty
    // whatever their construction did.
    KestrinTest() { clearRecords(); }

    // Accesses to the main chip are left out here. Tests that care about the order between the two
    // chips use the full transcript.
    std::vector<RegisterStep> steps() const { return registerSteps(*chips, kFront); }
    uint8_t reg(uint16_t r) const {
        return static_cast<uint8_t>(chips->registerValue(kFront, r, 1));
    }
    void setReg(uint16_t r, uint8_t value) { chips->setRegister(kFront, r, value, 1); }
    bool loggedLocation() const {
        static const std::regex location(R"(Kestrin\.cpp:\d+)");
        // The whole message must match, so a line that merely contains a source location does not
        // count.
        const auto lines = log.messages();
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string &l) { return std::regex_match(l, location); });
    }

    // Declared in order of use: dif is given regs, and frontEnd is given dif. Destruction runs the
    // other way round.
    SyncRegIo regs{&i2c};
    DirectIF dif{nullptr, &regs, 0};
    Kestrin frontEnd{&i2c, &dif, nullptr};
};

// Byte steps of the front end.
StepList &w(StepList &s, uint16_t reg, uint8_t value) {
    // Returns the list it was given, so that a read can be chained to the write, as for 0x08
    // below.
    return s.write(reg, value, 1);
}

// The control block's start with a configuration: 0x28 held o, 0x27 held r.
StepList superBlockSteps(unsigned int config, uint8_t o, uint8_t r, bool referenceHigh = false) {
    // Bits 8-9 of the configuration go to 0x00 and the low byte goes to 0x01. For 0x210 that is 2
    // and 0x10, so 0x00 holds 0x42 during the start and 0xBE at its end.
    const uint8_t bits = (config >> 8) & 3;
    StepList s;
    w(s, 0x01, config & 0xFF);
    w(s, 0x00, bits | 0x40);
    w(s, 0x05, 0x0F);
    // The value is read back at once, because the start goes on only when the chip confirms 0x18.
    // This list assumes that the first try succeeds.
    w(s, 0x08, 0x18).read(0x08, 1);
    w(s, 0x02, 0x40);
    w(s, 0x02, 0x00);
    w(s, 0x0A, 0x52);
    s.read(0x28, 1);
    // Advances the field in bits 4-5 by one, modulo 4, and keeps the other bits. A held 0x35 has 3
    // there, which wraps to 0 and gives 0x05. The old value is written back after the pulse on
    // 0x21.
    w(s, 0x28, (o & 0xCF) | ((((o >> 4) + 1) & 3) << 4));
    w(s, 0x21, 1);
    w(s, 0x21, 0);
    // Bit 1 of this reading decides whether 0x0A is raised from 0x52 to 0x72.
    s.read(0x21, 1);
    if (referenceHigh)
        w(s, 0x0A, 0x72);
    w(s, 0x28, o);
    // Bits 0-1 become 1 and the rest stay: 0xFE turns into 0xFD.
    s.update(0x27, (r & ~3) | 1, 1);
    w(s, 0x00, bits | 0xBC);
    return s;
}

TEST_F(KestrinTest, InitializeStartsTheControlBlockThenSetsUpTheChannels) {
    // 0x35 makes the field in bits 4-5 wrap from 3 to 0. The seeds of 0x2A, 0x4A and 0x6A show
    // which bits the channel set-up keeps there.
    setReg(0x28, 0x35);
    setReg(0x27, 0xFE);
    setReg(0x2A, 0xFF);
    setReg(0x4A, 0x0F);
    setReg(0x6A, 0xF8);
    EXPECT_EQ(frontEnd.initialize(), kIOReturnSuccess);

    // The set-up goes register by register across the three channels, not channel by channel, so
    // the loops below must stay separate to match the order.
    StepList expected = superBlockSteps(0x210, 0x35, 0xFE);
    for (uint16_t c : {0x20, 0x40, 0x60})
        w(expected, c + 0x03, 0);
    w(expected, 0x0B, 2);
    for (uint16_t c : {0x20, 0x40, 0x60})
        w(expected, c + 0x07, 0x17);
    for (uint16_t c : {0x20, 0x40, 0x60})
        w(expected, c + 0x02, 0x10);
    for (uint16_t c : {0x20, 0x40, 0x60})
        w(expected, c + 0x07, 7);
    for (uint16_t c : {0x20, 0x40, 0x60})
        w(expected, c + 0x09, 0xF0);
    // Bits 3-7 are cleared and bits 0-2 kept: 0xFF and 0x0F both give 0x07, and 0xF8 gives 0x00.
    expected.update(0x2A, 0x07, 1).update(0x4A, 0x07, 1).update(0x6A, 0x00, 1);
    for (uint16_t c : {0x20, 0x40, 0x60})
        w(expected, c + 0x06, 3);
    EXPECT_EQ(steps(), expected.steps());
    // 0x01 = 0x10; 0x00 = 0x42 during start-up, then 0xBE.
    EXPECT_EQ(reg(0x01), 0x10);
    EXPECT_EQ(reg(0x00), 0xBE);
    EXPECT_EQ(reg(0x28), 0x35);

    // The waits: the start pulse 5 ms, the reference pulse 10 + 50 + 50 ms,
    // the channel set-up 5 ms.
    const auto t = chips->transcript();
    // Indexes count single accesses, and a read counts like a write: 4 is the read of 0x08 and 8
    // that of 0x28. An access added earlier in the start shifts all the indexes below.
    const auto at = [&](size_t i) { return t.at(i).time; };
    EXPECT_EQ(at(6) - at(5), 5ms);   // 0x02 = 0x40 .. 0x02 = 0
    EXPECT_EQ(at(10) - at(9), 10ms); // 0x28 advanced .. 0x21 = 1
    EXPECT_EQ(at(11) - at(10), 50ms);
    EXPECT_EQ(at(12) - at(11), 50ms);
    // 5 + 110 + 5 ms. The wait of the channel set-up is covered by this total alone.
    EXPECT_EQ(clock.slept(), 120ms);
}

TEST_F(KestrinTest, TheReferencePulseReadingBit1SelectsTheHighReference) {
    // A fixed status is needed because the pulse itself writes 1 and then 0 to 0x21. An ordinary
    // register value would be overwritten before the reading.
    chips->setStatus(kFront, 0x21, 0x02, 1);
    EXPECT_EQ(frontEnd.initSuperBlock(0x210), kIOReturnSuccess);
    EXPECT_EQ(steps(), superBlockSteps(0x210, 0, 0, true).steps());
    EXPECT_EQ(reg(0x0A), 0x72);
}

TEST_F(KestrinTest, SetUpConfirmationIsRetriedUpTo20Times1MsApart) {
    // Confirmed on the third try.
    chips->scriptReads(kFront, 0x08, {0x00, 0x10, 0x18});
    EXPECT_EQ(frontEnd.initSuperBlock(0x210), kIOReturnSuccess);
    EXPECT_EQ(chips->reads(kFront, 0x08), 3);
    const std::vector<RegisterStep> all = steps();
    // Each try writes 0x18 again before it reads.
    EXPECT_EQ(std::count(all.begin(), all.end(), RegisterStep{false, 0x08, 1, 0x18}), 3);
    // Waits fall between tries, so three tries cost 2 ms. The 5 ms start pulse and the 110 ms
    // reference pulse follow.
    EXPECT_EQ(clock.slept(), 2ms + 5ms + 110ms);
}

TEST_F(KestrinTest, AFrontEndThatNeverConfirmsEndsInitializeWithinItsBound) {
    // The chip keeps 0x08 at 0 whatever is written.
    chips->setStatus(kFront, 0x08, 0x00, 1);
    EXPECT_EQ(frontEnd.initialize(), kIOReturnTimeout);

    StepList expected;
    w(expected, 0x01, 0x10);
    w(expected, 0x00, 0x42);
    w(expected, 0x05, 0x0F);
    // The list ends with these tries: neither the start pulse on 0x02 nor any channel register may
    // follow a missing confirmation.
    for (int i = 0; i < Kestrin::kSetupConfirmTries; ++i)
        w(expected, 0x08, 0x18).read(0x08, 1);
    EXPECT_EQ(steps(), expected.steps());
    // Twenty tries have 19 gaps of 1 ms, with no wait after the last one.
    EXPECT_EQ(clock.slept(), 19ms);
    EXPECT_TRUE(loggedLocation());

    // Powering the channels on waits for the same confirmation.
    clearRecords();
    EXPECT_EQ(frontEnd.UpdatePowerControl(AV_MODE_CHANNELS_ON), kIOReturnTimeout);
    // All 20 writes are tries on 0x08, so no channel was powered on. The value of 0x23 alone would
    // not show that, since powering on writes 0 there.
    EXPECT_EQ(chips->writes(kFront).size(), 20u);
    EXPECT_EQ(reg(0x23), 0);
}

TEST_F(KestrinTest, AFrontEndThatNeverAnswersEndsInitializeAtOnce) {
    chips->injectFault({.address = kFront, .count = Fault::kEvery});
    // A transfer error is told apart from a missing confirmation: it returns kIOReturnError
    // without any retry wait, where a chip that answers wrongly leads to kIOReturnTimeout after
    // the full count.
    EXPECT_EQ(frontEnd.initialize(), kIOReturnError);
    // Failed accesses are no steps, though the transcript can still hold the attempts.
    EXPECT_TRUE(steps().empty());
    EXPECT_EQ(clock.slept(), 0ms);
    // Three unexamined writes and the first write of the set-up register.
    EXPECT_LE(chips->transcript().size(), 8u);
}

TEST_F(KestrinTest, FailedTransfersEndTheStartAndTheChannelSetUp) {
    struct Case {
        const char *what;
        Fault fault;
        uint16_t lastRegister; // the last register written before the end
    };
    // The last successful write shows where the sequence stopped. A fault on 0x0B leaves 0x63, the
    // end of the first channel loop, and a failed read of 0x4A leaves 0x2A, the same field one
    // channel earlier. With skip = 1 the first write of 0x02 passes and the second one fails.
    const Case cases[] = {
        {"set-up read", {.address = kFront, .reg = 0x08, .read = true}, 0x08},
        {"start pulse", {.address = kFront, .reg = 0x02, .read = false}, 0x08},
        {"end of the start pulse",
         {.address = kFront, .reg = 0x02, .read = false, .skip = 1},
         0x02},
        {"channel set-up", {.address = kFront, .reg = 0x0B, .read = false}, 0x63},
        {"channel field", {.address = kFront, .reg = 0x4A, .read = true}, 0x2A},
    };
    for (const Case &c : cases) {
        chips->deviceReset();
        chips->clearFaults();
        chips->injectFault(c.fault);
        clearRecords();
        EXPECT_EQ(frontEnd.initialize(), kIOReturnError) << c.what;
        const auto written = chips->writes(kFront);
        ASSERT_FALSE(written.empty()) << c.what;
        EXPECT_EQ(written.back().reg, c.lastRegister) << c.what;
    }
}

TEST_F(KestrinTest, InputMuxSelectsEachChannelsInput) {
    struct Case {
        unsigned int mux;
        std::vector<std::pair<uint16_t, uint8_t>> writes;
    };
    // Each of the low three bytes belongs to one channel. A byte n other than 0 writes (n - 1) <<
    // 4 to that channel's +0x08 register, and 0 leaves the channel alone. So 0x030201 writes 0x00,
    // 0x10 and 0x20 to 0x28, 0x48 and 0x68.
    const Case cases[] = {
        {0x101, {{0x28, 0x00}, {0x48, 0x00}}}, // S-Video
        {0x2, {{0x28, 0x10}}},                 // composite
        {0x030201, {{0x28, 0x00}, {0x48, 0x10}, {0x68, 0x20}}},
        {0x040000, {{0x68, 0x30}}},
        {0x0, {}},
        {0xFF000002, {{0x28, 0x10}}}, // byte 3 is no channel
    };
    for (const Case &c : cases) {
        // Seeding 0xFF shows that the register is replaced whole: input 2 must give 0x10, with
        // none of the old bits left.
        for (uint16_t r : {0x28, 0x48, 0x68})
            setReg(r, 0xFF);
        clearRecords();
        frontEnd.setInputMux(c.mux);
        StepList expected;
        for (const auto &[r, v] : c.writes)
            w(expected, r, v);
        EXPECT_EQ(steps(), expected.steps()) << std::hex << c.mux;
    }
}

TEST_F(KestrinTest, AdjustRefCountPicksTheConfigurationFromTheInputSettings) {
    struct Case {
        const char *what;
        unsigned int mode;
        uint8_t x, y; // +0x08 and +0x09 of the channel read
        unsigned int expected;
    };
    // The code is built from bits 1-2 of +0x08, as its upper half, and bits 0-1 of +0x09: 0x04 and
    // 0x01 give 2 * 4 + 1 = 9. Codes 9 and 10 choose 0x225, and codes 0 and 4 choose 0x210. Codes
    // 1 and 5 keep what the row before them left, so the order of the rows matters.
    const Case cases[] = {
        {"code 9", 2, 0x04, 0x01, 0x225},
        {"code 10", 0, 0x04, 0x02, 0x225},
        {"code 5 keeps it", 2, 0x02, 0x01, 0x225},
        {"code 4", 2, 0x02, 0x00, 0x210},
        {"code 1 keeps it", 2, 0x00, 0x01, 0x210},
        {"code 0 from channel 3", 1, 0x00, 0x00, 0x210},
        {"other bits ignored", 2, 0xF9, 0xFC, 0x210},
    };
    for (const Case &c : cases) {
        // Mode 1 takes the settings from channel 3. The other modes tried here, 0 and 2, take them
        // from channel 1.
        const uint16_t channel = c.mode == 1 ? 0x60 : 0x20;
        setReg(channel + 0x08, c.x);
        setReg(channel + 0x09, c.y);
        clearRecords();
        frontEnd.adjustRefCount(c.mode);
        EXPECT_EQ(frontEnd.refMode(), c.mode) << c.what;
        EXPECT_EQ(frontEnd.superBlockConfig(), c.expected) << c.what;
        StepList expected;
        expected.read(channel + 0x08, 1).read(channel + 0x09, 1);
        expected.append(superBlockSteps(c.expected, reg(0x28), reg(0x27)));
        const std::vector<RegisterStep> all = steps();
        ASSERT_GE(all.size(), 4u) << c.what;
        // Four steps are compared: the two reads, then the writes of 0x01 and 0x00 that carry the
        // chosen configuration. The full start is checked in the tests above.
        EXPECT_EQ(std::vector<RegisterStep>(all.begin(), all.begin() + 4),
                  std::vector<RegisterStep>(expected.steps().begin(), expected.steps().begin() + 4))
            << c.what;
        EXPECT_EQ(reg(0x01), c.expected & 0xFF) << c.what;
        EXPECT_EQ(reg(0x00), 0xBE) << c.what; // bits 0-1 = 2 for both configurations
    }

    // Without both settings the configuration stays, and the block starts again.
    setReg(0x28, 0x04);
    setReg(0x29, 0x01);
    frontEnd.adjustRefCount(2);
    ASSERT_EQ(frontEnd.superBlockConfig(), 0x225u);
    // Had the failed read counted as 0, code 4 would have picked 0x210, and the first write would
    // be 0x10 instead of 0x25.
    setReg(0x28, 0x02); // code 4 with a 0 for the failed read
    chips->injectFault({.address = kFront, .reg = 0x29, .read = true});
    clearRecords();
    frontEnd.adjustRefCount(2);
    EXPECT_EQ(frontEnd.superBlockConfig(), 0x225u);
    EXPECT_EQ(chips->writes(kFront).front(), (Chips::RegisterWrite{0x01, 0x25, 1}));
}

// The front-end mode set-ups: field writes of channel 3, in the table's order.
struct FieldWrite {
    // The field covers bits low to high, both included. Several entries may name the same
    // register, and each is a read and write of its own.
    uint16_t reg;
    int low, high;
    uint32_t value;
};

std::vector<FieldWrite> ifSetUp(AFE_MODE m) {
    struct Values {
        uint32_t band, reference, lowIf, loop, gain, biasLow, biasHigh;
    };
    // Any mode other than the three named ones gets the last row, so callers should pass IF modes
    // only. The zeros for loop and gain in the low IF row are not used, because that branch writes
    // neither field.
    const Values v = m == AFE_MODE_LOW_IF             ? Values{0, 1, 1, 0, 0, 6, 4}
                     : m == AFE_MODE_EUROPEAN_HIGH_IF ? Values{1, 2, 0, 3, 1, 3, 3}
                     : m == AFE_MODE_US_HIGH_IF       ? Values{2, 2, 0, 2, 1, 2, 2}
                                                      : Values{3, 3, 0, 1, 0, 0, 0};
    // Bit 0 of 0x61 is pulsed, first 1 and then 0, before any other field changes.
    std::vector<FieldWrite> writes = {{0x61, 0, 0, 1},
                                      {0x61, 0, 0, 0},
                                      {0x69, 0, 1, v.band},
                                      {0x68, 1, 2, v.reference},
                                      {0x67, 2, 2, v.lowIf}};
    // Low IF sets two bits of 0x66 where the high IF modes set three, and it sets bit 2 of 0x65
    // where they clear it.
    if (m == AFE_MODE_LOW_IF) {
        writes.insert(writes.end(), {{0x66, 0, 1, 3}, {0x65, 2, 2, 1}});
    } else {
        writes.insert(
            writes.end(),
            {{0x67, 0, 1, v.loop}, {0x66, 0, 2, 7}, {0x65, 0, 1, v.gain}, {0x65, 2, 2, 0}});
    }
    writes.insert(writes.end(),
                  {{0x64, 0, 2, v.biasLow}, {0x64, 4, 6, v.biasHigh}, {0x63, 5, 5, 1}});
    return writes;
}

TEST_F(KestrinTest, SetModeSetsUpChannel3ForEachIfMode) {
    for (AFE_MODE m : {AFE_MODE_LOW_IF, AFE_MODE_EUROPEAN_HIGH_IF, AFE_MODE_US_HIGH_IF,
                       AFE_MODE_JAPANESE_HIGH_IF}) {
        std::map<uint16_t, uint8_t> model;
        for (uint16_t r = 0x61; r <= 0x69; ++r) {
            // Every register gets a different seed, so a write that drops foreign bits or hits the
            // wrong register shows up.
            model[r] = static_cast<uint8_t>(0xA5 ^ r);
            setReg(r, model[r]);
        }
        clearRecords();
        frontEnd.SetMode(m);
        StepList expected;
        for (const FieldWrite &f : ifSetUp(m)) {
            // The model carries each result into the next write of the same register. In the
            // European mode 0x64 starts at 0xC1, becomes 0xC3 with 3 in bits 0-2, then 0xB3 with 3
            // in bits 4-6.
            model[f.reg] = static_cast<uint8_t>(withField(model[f.reg], f.low, f.high, f.value));
            expected.update(f.reg, model[f.reg], 1);
        }
        EXPECT_EQ(steps(), expected.steps()) << m;
        EXPECT_EQ(frontEnd.afeMode(), m);
    }
}

TEST_F(KestrinTest, SetModeBasebandAndTheReferenceAdjustment) {
    // Baseband clears bits 4 and 6 of 0x43 and keeps the others, so 0xFF becomes 0xAF.
    setReg(0x43, 0xFF);
    frontEnd.SetMode(AFE_MODE_BASEBAND);
    EXPECT_EQ(steps(), StepList().update(0x43, 0xAF, 1).steps());

    // refMode 2: a mode change starts nothing.
    clearRecords();
    frontEnd.SetMode(AFE_MODE_LOW_IF);
    EXPECT_EQ(chips->reads(kFront, 0x69), 1); // the set-up's field write only
    // 0x01 is the first register that a control block start writes, so a 0 here means that no
    // start took place.
    EXPECT_EQ(reg(0x01), 0);
    EXPECT_EQ(frontEnd.afeMode(), AFE_MODE_LOW_IF);

    // refMode 1: a change of mode adjusts the reference from channel 3.
    frontEnd.adjustRefCount(1);
    clearRecords();
    frontEnd.SetMode(AFE_MODE_BASEBAND);
    // The mode's own set-up comes first, so the adjustment reads channel 3 as the new mode leaves
    // it. The low IF values still held there, 1 in 0x68 and 0 in 0x69, make code 4, hence 0x210
    // and the write of 0x10.
    const std::vector<RegisterStep> all = steps();
    ASSERT_GE(all.size(), 5u);
    EXPECT_EQ(
        std::vector<RegisterStep>(all.begin(), all.begin() + 5),
        StepList().update(0x43, 0xAF, 1).read(0x68, 1).read(0x69, 1).write(0x01, 0x10, 1).steps());
    // ... but the same mode again does not.
    clearRecords();
    frontEnd.SetMode(AFE_MODE_BASEBAND);
    EXPECT_EQ(steps(), StepList().update(0x43, 0xAF, 1).steps());

    // A value outside the modes sets up nothing and is stored.
    clearRecords();
    frontEnd.SetMode(static_cast<AFE_MODE>(7));
    EXPECT_EQ(frontEnd.afeMode(), 7u);
    // Only the reference adjustment: its reads, then the control block's start.
    const std::vector<RegisterStep> start = superBlockSteps(0x210, reg(0x28), reg(0x27)).steps();
    const std::vector<RegisterStep> adjusted = steps();
    ASSERT_EQ(adjusted.size(), start.size() + 2);
    EXPECT_EQ(std::vector<RegisterStep>(adjusted.begin() + 2, adjusted.end()), start);
}

TEST_F(KestrinTest, PowerControl) {
    // The seed lets the update of 0x08 show its effect: powering off adds bits 0-2, 0x18 to 0x1F,
    // after the three channels are off.
    setReg(0x08, 0x18);
    EXPECT_EQ(frontEnd.UpdatePowerControl(AV_MODE_CHANNELS_OFF), kIOReturnSuccess);
    StepList off;
    w(off, 0x23, 0x70);
    w(off, 0x43, 0x70);
    w(off, 0x63, 0x70);
    off.update(0x08, 0x1F, 1);
    EXPECT_EQ(steps(), off.steps());

    for (AV_MODE on : {AV_MODE_CHANNELS_ON, AV_MODE_CHANNELS_AND_AUDIO_ON}) {
        clearRecords();
        EXPECT_EQ(frontEnd.UpdatePowerControl(on), kIOReturnSuccess);
        StepList expected;
        // Powering on reverses the order: 0x08 must be confirmed before a channel is released.
        // Both "on" modes are the same for the front end.
        w(expected, 0x08, 0x18).read(0x08, 1);
        w(expected, 0x23, 0);
        w(expected, 0x43, 0);
        w(expected, 0x63, 0);
        EXPECT_EQ(steps(), expected.steps()) << on;
    }

    clearRecords();
    // Modes outside the handled ones are accepted as success with no access at all.
    EXPECT_EQ(frontEnd.UpdatePowerControl(static_cast<AV_MODE>(0)), kIOReturnSuccess);
    EXPECT_EQ(frontEnd.UpdatePowerControl(static_cast<AV_MODE>(64)), kIOReturnSuccess);
    EXPECT_TRUE(chips->transcript().empty());

    // The first failure ends it.
    chips->injectFault({.address = kFront, .reg = 0x43, .read = false});
    EXPECT_EQ(frontEnd.UpdatePowerControl(AV_MODE_CHANNELS_OFF), kIOReturnError);
    // Nothing is rolled back: channel 1 stays off after channel 2 fails.
    EXPECT_EQ(chips->writes(kFront), (std::vector<Chips::RegisterWrite>{{0x23, 0x70, 1}}));
    chips->injectFault({.address = kFront, .reg = 0x08, .read = true});
    clearRecords();
    EXPECT_EQ(frontEnd.UpdatePowerControl(AV_MODE_CHANNELS_OFF), kIOReturnError);
    // The fault hits the read of 0x08, so all three channel writes are already done by then.
    EXPECT_EQ(chips->writes(kFront).size(), 3u);
}

TEST_F(KestrinTest, AudioInputForTunerTv) {
    // The seeds separate the field in bits 4-5 from its neighbours: 0xC5 to 0xF5 puts 3 there, and
    // 0xFF to 0xDF puts 1. 0x43 gains bits 4-6.
    setReg(0x28, 0xC5);
    setReg(0x68, 0xFF);
    setReg(0x43, 0x00);
    EXPECT_EQ(frontEnd.initializeAudioInputTunerTv(), kIOReturnSuccess);
    EXPECT_EQ(steps(),
              StepList().update(0x28, 0xF5, 1).update(0x68, 0xDF, 1).update(0x43, 0x70, 1).steps());
}

TEST_F(KestrinTest, RegisterAccessWidths) {
    // Words go low byte first, so 0x100 to 0x103 hold 44 33 22 11. A read from 0x101 takes 33 22
    // 11 and the 0 at 0x104, which makes 0x00112233.
    ASSERT_EQ(frontEnd.writeDword(0x100, 0x11223344), kIOReturnSuccess);
    EXPECT_EQ(reg(0x100), 0x44);
    EXPECT_EQ(reg(0x103), 0x11);
    unsigned int word = 0;
    ASSERT_EQ(frontEnd.readDword(0x101, &word), kIOReturnSuccess);
    EXPECT_EQ(word, 0x00112233u);
    // Bits 4-7 take 0xA and the low half stays: 0x22 becomes 0xA2. A field up to bit 8 does not
    // fit an 8-bit access and is refused.
    ASSERT_EQ(frontEnd.RegMaskWrite(8, 0x102, 4, 7, 0xA), kIOReturnSuccess);
    EXPECT_EQ(reg(0x102), 0xA2);
    EXPECT_EQ(frontEnd.RegMaskWrite(8, 0x102, 4, 8, 1), kIOReturnError);
    for (const auto &access : chips->transcript()) {
        EXPECT_EQ(access.address, kFront);
        EXPECT_EQ(access.subLength, 2);
    }
    // 2-byte sub-address, low byte first: a register above 0xFF.
    EXPECT_EQ(chips->transcript().front().reg, 0x100);
}

// --- Tuner callbacks ---------------------------------------------------------

TEST_F(KestrinTest, CarrierOffsetByModeAndStandard) {
    struct Case {
        unsigned int standard;
        unsigned int mode;
        unsigned int offset;
    };
    // In mode 1 the offset follows the standard held by DirectIF, and 4832000 covers the standards
    // without a value of their own. The last row shows that PAL-B gets a different offset in mode
    // 2.
    const Case cases[] = {
        {KS_AnalogVideo_PAL_B, 1, 2700000},   {KS_AnalogVideo_PAL_G, 1, 2700000},
        {KS_AnalogVideo_PAL_D, 1, 2100000},   {KS_AnalogVideo_PAL_I, 1, 2100000},
        {KS_AnalogVideo_SECAM_B, 1, 2100000}, {KS_AnalogVideo_SECAM_L1, 1, 2100000},
        {KS_AnalogVideo_SECAM_H, 1, 4832000}, {KS_AnalogVideo_NTSC_M, 1, 4832000},
        {KS_AnalogVideo_PAL_M, 1, 4832000},   {DirectIF::kBasebandStandard, 1, 4832000},
        {KS_AnalogVideo_PAL_B, 2, 1100000},
    };
    for (const Case &c : cases) {
        dif.setStandard(c.standard);
        EXPECT_EQ(frontEnd.GetKestrinCarrierOffset(c.mode), c.offset) << std::hex << c.standard;
    }
    // Without a DirectIF there is no standard to ask, so the default applies.
    Kestrin alone(&i2c, nullptr, nullptr);
    EXPECT_EQ(alone.GetKestrinCarrierOffset(1), 4832000u);
}

TEST_F(KestrinTest, CarrierFrequency) {
    struct Case {
        unsigned int f;
        signed char invert;
        unsigned int mode;
        unsigned int expected;
    };
    // The remainder of f divided by 703125 is subtracted from a base: 10750000 in mode 1 and
    // 7000000 in mode 2, or 25000000 minus that base when inverted. So 45750000 leaves 46875 and
    // gives 10703125, while 1406350 leaves 100 and gives 18000000 - 100 = 17999900.
    const Case cases[] = {
        {703125, 0, 1, 10750000},     {703125, 1, 1, 14250000},   {0, 0, 2, 7000000},
        {1406350, 1, 2, 17999900},    {45750000, 0, 1, 10703125}, {703124, 0, 1, 10046876},
        {0xFFFFFFFF, 0, 1, 10470205},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(frontEnd.calculateForKestrinCarrierFrequency(c.f, c.invert, c.mode), c.expected)
            << c.f;
    }
}

TEST_F(KestrinTest, TunerCallbacksSwitchTheFrontEndThenTuneTheDemodulator) {
    // Without a front end the callbacks return a nonzero value and touch no chip. Success is 0.
    EXPECT_EQ(Kestrin::static_setKestrinForLowIF(nullptr, 3000000, 1, 1), 1);
    EXPECT_EQ(Kestrin::static_setKestrinForHighIF(nullptr, 3000000, 1, 1, 3), 3);
    EXPECT_TRUE(chips->transcript().empty());

    // Low IF, PAL-B: the carrier 3.0 + 2.7 MHz, row 6.1 MHz.
    dif.setStandard(KS_AnalogVideo_PAL_B);
    // Starting from 0 makes the whole word below consist of the fields that the call sets.
    chips->setRegister(kMain, 0x104, 0);
    clearRecords();
    EXPECT_EQ(Kestrin::static_setKestrinForLowIF(&frontEnd, 3000000, 0, 1), 0);
    EXPECT_EQ(frontEnd.afeMode(), AFE_MODE_LOW_IF);
    // The word is the carrier times 2^28 / 50000000, cut to an integer: 5700000 gives 30601641, or
    // 0x01D2F1A9.
    EXPECT_EQ(chips->registerValue(kMain, 0x300), 0x01D2F1A9u);
    EXPECT_EQ(chips->registerValue(kMain, 0x348), (*bandPassRow(6100000))[0]);
    // 0x104: bits 30-31 = 1, 23-24 = 1, 15-22 = 0x0E, bit 9 = 1.
    EXPECT_EQ(chips->registerValue(kMain, 0x104), 0x40870200u);
    // The front end is switched before the demodulator is touched.
    const auto t = chips->transcript();
    const auto firstMain =
        std::find_if(t.begin(), t.end(), [](const auto &a) { return a.address == kMain; });
    // From the first main chip access on, no front end access may follow.
    EXPECT_TRUE(std::all_of(firstMain, t.end(), [](const auto &a) { return a.address == kMain; }));
    EXPECT_EQ(t.front().address, kFront);

    // High IF, European: the converter for type 2 and the computed carrier.
    clearRecords();
    // 45750000 in mode 1 gives the carrier 10703125 from the frequency table above. Scaled like
    // the low IF word it is 57461964, or 0x036CCCCC.
    EXPECT_EQ(Kestrin::static_setKestrinForHighIF(&frontEnd, 45750000, 1, 1, 2), 0);
    EXPECT_EQ(frontEnd.afeMode(), AFE_MODE_EUROPEAN_HIGH_IF);
    EXPECT_EQ(chips->registerValue(kMain, 0x104), 0x4499D180u);
    EXPECT_EQ(chips->registerValue(kMain, 0x300), 0x036CCCCCu);
    EXPECT_EQ(chips->registerValue(kMain, 0x33C) & 0x00200000, 0u); // invert not used
    EXPECT_EQ(chips->registerValue(kMain, 0x348), (*bandPassRow(11100000))[0]);
}

} // namespace
