/*
 * Checks Flatrion, which drives the audio switch over I2C, against simulated chip registers. A
 * test seeds registers 0x0E and 0x0F, calls one method, and compares the ordered bus accesses at
 * the switch's address with an expected step list. Seeding leaves no step in the transcript, so
 * the lists hold just what Flatrion did. An update step is a read followed by a write, while a
 * write step means the old value was not consulted.
 */
#include "Tavrel/Device/TQ500/core/Flatrion.h"

#include "tests/Tavrel/Device/TQ500/core/chip_stack_fixture.h"
#include "tests/Tavrel/Device/TQ500/core/register_steps.h"

namespace {

using testing_support::RegisterStep;
using testing_support::registerSteps;
using testing_support::StepList;
using Fault = platform::SimulatedChipRegisters::Fault;

constexpr uint8_t kSwitch = platform::SimulatedChipRegisters::kAudioSwitch;

class FlatrionTest : public ChipStackTest {
protected:
    std::vector<RegisterStep> steps() const { return registerSteps(*chips, kSwitch); }
    uint8_t reg(uint8_t r) const {
        return static_cast<uint8_t>(chips->registerValue(kSwitch, r, 1));
    }
    void setReg(uint8_t r, uint8_t value) { chips->setRegister(kSwitch, r, value, 1); }

    Flatrion audioSwitch{&i2c};
};

TEST_F(FlatrionTest, InitializeSelectsTheLineInputAndPowersOn) {
    // Bit 7 is added to the seeded 0x0E, 0x12 | 0x80 = 0x92, so its other bits must survive. 0x0F
    // is written without a read, so the seeded 0x55 is lost.
    setReg(0x0E, 0x12);
    setReg(0x0F, 0x55);
    EXPECT_EQ(audioSwitch.initialize(), kIOReturnSuccess);
    EXPECT_EQ(steps(), StepList().update(0x0E, 0x92, 1).write(0x0F, 0x00, 1).steps());
    // One sub-address byte: the register number.
    for (const auto &access : chips->transcript())
        EXPECT_EQ(access.subLength, 1);
}

TEST_F(FlatrionTest, InitializeStopsAtTheFirstFailure) {
    struct Case {
        const char *what;
        Fault fault;
        size_t written;
    };
    // A failed write is not counted, so a fault on 0x0F leaves one write, that of 0x0E.
    const Case cases[] = {
        {"read of 0x0E", {.address = kSwitch, .reg = 0x0E, .read = true}, 0},
        {"write of 0x0E", {.address = kSwitch, .reg = 0x0E, .read = false}, 0},
        {"write of 0x0F", {.address = kSwitch, .reg = 0x0F, .read = false}, 1},
    };
    for (const Case &c : cases) {
        chips->clearFaults();
        chips->injectFault(c.fault);
        clearRecords();
        EXPECT_EQ(audioSwitch.initialize(), kIOReturnError) << c.what;
        EXPECT_EQ(chips->writes(kSwitch).size(), c.written) << c.what;
    }
}

TEST_F(FlatrionTest, SetAudioInput) {
    // Unlike initialize(), this path writes 0x0F first and replaces 0x0E whole: the seeded 0x7F
    // becomes 0x80, not 0xFF.
    setReg(0x0E, 0x7F);
    audioSwitch.setAudioInput(Flatrion::AUDIO_INPUT_LINE);
    EXPECT_EQ(steps(), StepList().write(0x0F, 0x00, 1).write(0x0E, 0x80, 1).steps());

    clearRecords();
    // Other inputs are ignored without even a read.
    for (int other : {0, 2, 3})
        audioSwitch.setAudioInput(static_cast<Flatrion::AUDIO_INPUT>(other));
    EXPECT_TRUE(chips->transcript().empty());
}

TEST_F(FlatrionTest, PowerControl) {
    struct Case {
        AV_MODE mode;
        uint8_t before;
        StepList expected;
    };
    // The first three modes set bits 1-7 and keep bit 0: 0x01 gives 0xFF and 0x00 gives 0xFE.
    // Audio on clears the register without reading it.
    const Case cases[] = {
        {AV_MODE_CHANNELS_OFF, 0x01, StepList().update(0x0F, 0xFF, 1)},
        {AV_MODE_CHANNELS_ON, 0x00, StepList().update(0x0F, 0xFE, 1)},
        {static_cast<AV_MODE>(0), 0x00, StepList().update(0x0F, 0xFE, 1)},
        {AV_MODE_CHANNELS_AND_AUDIO_ON, 0xFF, StepList().write(0x0F, 0x00, 1)},
    };
    for (const Case &c : cases) {
        setReg(0x0F, c.before);
        clearRecords();
        EXPECT_EQ(audioSwitch.UpdatePowerControl(c.mode), kIOReturnSuccess) << c.mode;
        EXPECT_EQ(steps(), c.expected.steps()) << c.mode;
    }

    // Without the register's value nothing is written.
    setReg(0x0F, 0x01);
    chips->injectFault({.address = kSwitch, .reg = 0x0F, .read = true});
    clearRecords();
    EXPECT_EQ(audioSwitch.UpdatePowerControl(AV_MODE_CHANNELS_OFF), kIOReturnError);
    EXPECT_TRUE(chips->writes(kSwitch).empty());
    EXPECT_EQ(reg(0x0F), 0x01);
    // A failed write is returned.
    chips->injectFault({.address = kSwitch, .reg = 0x0F, .read = false});
    EXPECT_EQ(audioSwitch.UpdatePowerControl(AV_MODE_CHANNELS_AND_AUDIO_ON), kIOReturnError);
}

} // namespace
