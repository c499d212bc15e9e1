#pragma once

// A chip's register accesses as the bus carried them out, for checking a
// sequence's values, order and access width against the chip's own lists.

#include "Platform/usb/simulated_chip_registers.h"

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

namespace testing_support {

struct RegisterStep {
    bool read = false;
    uint16_t reg = 0;
    uint16_t width = 4; // bytes
    uint32_t value = 0; // written; not compared for reads
    bool operator==(const RegisterStep &other) const {
        return read == other.read && reg == other.reg && width == other.width &&
               (read || value == other.value);
    }
};

inline void PrintTo(const RegisterStep &step, std::ostream *out) {
    *out << (step.read ? "read " : "write ") << std::hex << "0x" << step.reg << "/" << step.width;
    if (!step.read)
        *out << " = 0x" << step.value;
}

inline RegisterStep readOf(uint16_t reg, uint16_t width = 4) {
    return {true, reg, width, 0};
}
inline RegisterStep writeOf(uint16_t reg, uint32_t value, uint16_t width = 4) {
    return {false, reg, width, value};
}

// The accesses of one device that went through, in order.
inline std::vector<RegisterStep> registerSteps(const platform::SimulatedChipRegisters &chips,
                                               uint8_t address) {
    std::vector<RegisterStep> steps;
    for (const auto &access : chips.transcript()) {
        if (access.address == address && access.status == kIOReturnSuccess)
            steps.push_back({access.read, access.reg, access.length, access.value()});
    }
    return steps;
}

// Appends to a list of expected steps.
class StepList {
public:
    StepList &read(uint16_t reg, uint16_t width = 4) {
        mSteps.push_back(readOf(reg, width));
        return *this;
    }
    StepList &write(uint16_t reg, uint32_t value, uint16_t width = 4) {
        mSteps.push_back(writeOf(reg, value, width));
        return *this;
    }
    // A read of the register followed by the write of its new value.
    StepList &update(uint16_t reg, uint32_t value, uint16_t width = 4) {
        return read(reg, width).write(reg, value, width);
    }
    StepList &append(const std::vector<RegisterStep> &steps) {
        mSteps.insert(mSteps.end(), steps.begin(), steps.end());
        return *this;
    }
    const std::vector<RegisterStep> &steps() const { return mSteps; }
    operator const std::vector<RegisterStep> &() const { return mSteps; }

private:
    std::vector<RegisterStep> mSteps;
};

// value into bits low to high of old, as a field write leaves it.
inline uint32_t withField(uint32_t old, int low, int high, uint32_t value) {
    const uint32_t mask =
        high - low + 1 >= 32 ? 0xFFFFFFFFu : ((1u << (high - low + 1)) - 1) << low;
    return (old & ~mask) | ((value << low) & mask);
}

} // namespace testing_support
