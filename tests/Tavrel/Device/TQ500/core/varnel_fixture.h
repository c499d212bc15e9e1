#pragma once

// The video decoder on the register model with the session's real IF
// demodulator and front end, and the main-chip writes its sequences must
// make, built step by step from the decoder's own lists.

#include "Tavrel/Device/TQ500/core/DirectIF.h"
#include "Tavrel/Device/TQ500/core/Kestrin.h"
#include "Tavrel/Device/TQ500/core/SyncRegIo.h"
#include "Tavrel/Device/TQ500/core/Varnel.h"
#include "tests/Tavrel/Device/TQ500/core/chip_stack_fixture.h"
#include "tests/Tavrel/Device/TQ500/core/register_steps.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace varnel_testing {

using Write = platform::SimulatedChipRegisters::RegisterWrite;
using Fault = platform::SimulatedChipRegisters::Fault;
constexpr uint8_t kMain = platform::SimulatedChipRegisters::kMainChip;
constexpr uint8_t kFront = platform::SimulatedChipRegisters::kFrontEnd;

// The main-chip writes a sequence should make. Each step is one of the
// register steps of the lists; values follow from a mirror of the registers
// that starts from the model's contents when a register is first used, so
// build the expectation before running the sequence.
class ExpectedWrites {
public:
    // demodulator: whether the decoder has an IF demodulator; device: whether
    // it has a device.
    explicit ExpectedWrites(const platform::SimulatedChipRegisters &chips, bool demodulator = true,
                            bool device = false)
        : mChips(chips), mDemodulator(demodulator), mDevice(device) {}

    uint32_t dword(uint16_t reg) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(byteAt(static_cast<uint16_t>(reg + i))) << (8 * i);
        return value;
    }
    // reg = value (with or without a read first: the writes are the same).
    ExpectedWrites &set(uint16_t reg, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            mBytes[static_cast<uint16_t>(reg + i)] = static_cast<uint8_t>(value >> (8 * i));
        mWrites.push_back({reg, value, 4});
        return *this;
    }
    // reg = (value & ~clear) | bits
    ExpectedWrites &change(uint16_t reg, uint32_t clear, uint32_t bits) {
        return set(reg, (dword(reg) & ~clear) | bits);
    }
    ExpectedWrites &field(uint16_t reg, int low, int high, uint32_t value) {
        return set(reg, testing_support::withField(dword(reg), low, high, value));
    }
    ExpectedWrites &byte(uint16_t reg, uint8_t value) {
        mBytes[reg] = value;
        mWrites.push_back({reg, value, 1});
        return *this;
    }
    ExpectedWrites &byteField(uint16_t reg, int low, int high, uint8_t value) {
        return byte(
            reg, static_cast<uint8_t>(testing_support::withField(byteAt(reg), low, high, value)));
    }

    // --- The decoder's lists ---
    // Rule 5: 0x400 bit 5 = 0 in modes 0 and 2, else 1.
    ExpectedWrites &formatDetection(int mode) {
        return field(0x400, 5, 5, mode == 0 || mode == 2 ? 0 : 1);
    }
    // The IF demodulator set to baseband operation: 0x340, then 0x33C with
    // bit 31 set and, in its final write, bit 19 cleared.
    ExpectedWrites &demodulatorBaseband() {
        set(0x340, 0x0DF7DF83);
        const uint32_t v = dword(0x33C) | 0x80000000u;
        set(0x33C, v);
        return set(0x33C, v & ~0x80000u);
    }
    // The IF demodulator set to a standard without settings of its own
    // (NTSC-4.43): no converter set-up, the first column of its table in its
    // write order, then 0x33C.
    ExpectedWrites &demodulatorFirstColumn() {
        const uint32_t v = dword(0x33C);
        set(0x304, 0x6503BC0C).set(0x308, 0xBD038C85).set(0x30C, 0x1DB4640A);
        set(0x310, 0x00008800).set(0x314, 0x444C0380);
        set(0x324, 0x26001700).set(0x328, 0x00002660).set(0x32C, 0x04000800);
        set(0x330, 0x27000100).set(0x334, 0x01296E1F).set(0x338, 0x009F50C1);
        set(0x340, 0x1BEFBF06).set(0x344, 0x000035E8);
        set(0x318, 0xC2262600).set(0x31C, 0xC2260000).set(0x320, 0xC2260000);
        return set(0x33C, ((v & 0x00200000) | 0x0A00C800) & ~0x80000u);
    }
    // The routing of setVideoInput for a baseband input (0, 2, 6, 7) or the IF
    // input (any other; with a demodulator, one set to NTSC-4.43), then the
    // steps that end it for every input.
    ExpectedWrites &route(unsigned int input, int mode) {
        const bool demodulator = mDemodulator;
        switch (input) {
        case 0:
            if (demodulator) {
                change(0x104, ~0xFE007FFFu, 0x01000010);
                demodulatorBaseband();
                change(0x488, 0, 0x58000000);
            }
            formatDetection(mode);
            field(0x400, 9, 10, 1);
            set(0x104, (dword(0x104) | 0x1000) & ~0x180u);
            break;
        case 2:
        case 6:
            if (demodulator) {
                // set bit 4, clear bit 5, clear bits 15-24, set bit 24
                set(0x104, ((dword(0x104) | 0x10) & ~0x20u & ~0x01FF8000u) | 0x01000000);
                field(0x404, 7, 7, 1);
                field(0x404, 0, 1, 2);
                demodulatorBaseband();
                change(0x488, 0, 0x58000000);
            }
            formatDetection(mode);
            field(0x400, 9, 10, 0);
            break;
        case 7:
            if (demodulator) {
                change(0x104, 0, 0x02000000);
                change(0x104, 0, 0x01800000);
                demodulatorBaseband();
                change(0x488, 0, 0x58000000);
            }
            formatDetection(mode);
            field(0x400, 9, 10, 3);
            change(0x134, 0, 0x0D);
            field(0x104, 7, 7, 0);
            field(0x104, 8, 8, 0);
            field(0x104, 5, 5, 0);
            field(0x104, 4, 4, 1);
            field(0x104, 3, 3, 1);
            break;
        default:
            if (demodulator) {
                demodulatorFirstColumn();
                field(0x33C, 31, 31, 0);
                const uint32_t agc = (dword(0x488) & ~0x08000000u) | 0x50200000;
                set(0x488, agc);
                set(0x488, agc & ~0x10000000u);
                if (mDevice)
                    change(0x120, 0, 7);
            }
            field(0x404, 7, 7, 1);
            field(0x404, 0, 1, 2);
            formatDetection(mode);
            field(0x400, 9, 10, 0);
            change(0x104, 0, 0x180);
            break;
        }
        return endOfInput(mode);
    }
    ExpectedWrites &endOfInput(int mode) {
        field(0x404, 3, 3, 1);
        bit19WhenBit1();
        return overrides(mode);
    }
    ExpectedWrites &bit19WhenBit1() {
        if (dword(0x404) & 0x2)
            set(0x404, dword(0x404) | 1u << 19);
        return *this;
    }
    ExpectedWrites &overrides(int mode) {
        set(0x490, 0xCD3F0280);
        if (mode == 1) {
            field(0x474, 0, 9, 0x1A);
            field(0x474, 12, 21, 0x1E6);
            field(0x474, 24, 31, 0x1E);
            field(0x470, 0, 9, 0x79);
        } else if (mode == 0 || (mode >= 2 && mode <= 5)) {
            field(0x474, 0, 9, 0x24);
            field(0x470, 0, 9, 0x85);
        }
        return *this;
    }
    ExpectedWrites &pictureBytes(uint8_t brightness, uint8_t saturation, uint8_t contrast) {
        return byte(0x414, brightness)
            .byte(0x420, saturation)
            .byte(0x421, saturation)
            .byte(0x415, contrast);
    }
    // initializeRegistersAutoDetect, for an unmuted decoder with the given
    // picture bytes.
    ExpectedWrites &autoDetect(unsigned int input, int mode, uint8_t brightness, uint8_t saturation,
                               uint8_t contrast) {
        const uint32_t reset = dword(0x138);
        set(0x138, reset | 1);
        set(0x138, reset & ~1u);
        set(0x4A4, 0x8000);
        set(0x4A4, 0);
        pictureBytes(brightness, saturation, contrast);
        change(0x498, ~0xFFF00000u, 0x40810);
        field(0x400, 5, 5, 1);
        change(0x400, 0x1800, 0);
        change(0x494, ~0xFFFF0000u, 0x1000);
        field(0x420, 29, 29, 0);
        field(0x404, 0, 1, 2);
        field(0x404, 3, 3, 1);
        route(input, mode);
        change(0x400, 0, 0x2000);
        field(0x33C, 31, 31, 1);
        return bit19WhenBit1();
    }
    // setStandardMode (mode) with the stored standard and input.
    ExpectedWrites &standardMode(int mode, unsigned int standard, unsigned int input,
                                 uint8_t brightness, uint8_t saturation, uint8_t contrast) {
        const bool ntsc = mode == 1;
        const bool secam = mode == 2;
        autoDetect(input, mode, brightness, saturation, contrast);
        field(0x400, 5, 5, 0);
        if (ntsc) {
            field(0x400, 0, 3, standard == 0x200 ? 5 : 1);
            field(0x400, 5, 5, 1);
            change(0x478, ~0x7FFFFFFFu, 0);
            set(0x42C, 0x66000000);
        } else {
            field(0x400, 0, 3, 0);
            field(0x400, 12, 12, 1);
            field(0x400, 11, 11, 1);
            field(0x400, 16, 16, 1);
            if (secam)
                change(0x488, ~0x000FFF00u, 0xE8200013);
            change(0x478, secam ? ~0x7FFFFFFFu : ~0x3FFFFFFFu, 0);
            set(0x42C, 0);
            if (mode == 4 || mode == 5) {
                field(0x400, 5, 5, 0);
                change(0x400, 0xF, 0x47);
                field(0x400, 5, 5, 1);
            }
        }
        return overrides(mode);
    }

    // initializeVarnel.
    ExpectedWrites &fixedSettings() {
        field(0x414, 20, 21, 1);
        field(0x420, 24, 25, 1);
        field(0x478, 20, 21, 2);
        return field(0x478, 22, 23, 0);
    }

    const std::vector<Write> &writes() const { return mWrites; }

private:
    uint8_t byteAt(uint16_t reg) {
        if (const auto found = mBytes.find(reg); found != mBytes.end())
            return found->second;
        const auto value = static_cast<uint8_t>(mChips.registerValue(kMain, reg, 1));
        mBytes[reg] = value;
        return value;
    }

    const platform::SimulatedChipRegisters &mChips;
    bool mDemodulator;
    bool mDevice;
    std::map<uint16_t, uint8_t> mBytes;
    std::vector<Write> mWrites;
};

class VarnelTest : public ChipStackTest {
protected:
    VarnelTest() { clearRecords(); }

    // Seeds every register the decoder's sequences touch with a pattern, so
    // that bits kept and bits changed both show.
    void seedRegisters(uint32_t pattern = 0xA5A5A5A5) {
        for (uint16_t reg : {0x104, 0x120, 0x134, 0x138, 0x33C, 0x400, 0x404, 0x414, 0x418, 0x41C,
                             0x420, 0x42C, 0x470, 0x474, 0x478, 0x488, 0x490, 0x494, 0x498, 0x4A4})
            chips->setRegister(kMain, reg, pattern);
    }
    std::vector<Write> mainWrites() const { return chips->writes(kMain); }
    ExpectedWrites expect(bool demodulator = true, bool device = false) const {
        return ExpectedWrites(*chips, demodulator, device);
    }
    std::vector<Write> frontEndWrites() const { return chips->writes(kFront); }

    // A decoder on this session's blocks, its construction out of the records.
    std::unique_ptr<Varnel> makeDecoder(unsigned int standard = KS_AnalogVideo_PAL_D,
                                        bool demodulator = true, Device *device = nullptr) {
        auto decoder = std::make_unique<Varnel>(device, standard, &regs,
                                                demodulator ? &dif : nullptr, &kestrin);
        clearRecords();
        return decoder;
    }

    SyncRegIo regs{&i2c};
    DirectIF dif{nullptr, &regs, 0};
    Kestrin kestrin{&i2c, &dif, nullptr};
};

} // namespace varnel_testing
