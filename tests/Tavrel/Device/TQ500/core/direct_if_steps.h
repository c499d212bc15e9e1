#pragma once

// Register sequences of the IF demodulator that several tests expect.

#include "tests/Tavrel/Device/TQ500/core/register_steps.h"

namespace testing_support {

// The switch to the alternative IF configuration (ifMode 2): plain writes
// in this order.
inline StepList alternativeIfConfigurationSteps() {
    StepList steps;
    steps.write(0x33C, 0x4A08FFF0)
        .write(0x338, 0)
        .write(0x334, 0x01312B13)
        .write(0x314, 0x444C0600)
        .write(0x318, 0xDA302600)
        .write(0x31C, 0xDA260000)
        .write(0x320, 0xDA260000);
    return steps;
}

} // namespace testing_support
