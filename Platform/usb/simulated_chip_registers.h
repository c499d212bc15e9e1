#pragma once

// The chips behind the simulated TQ500's USB bridge, at the control-request
// boundary: GPIO and the bridge's I2C ports with the devices on port 0. Plug
// it into a SimulatedTq500 (addControlRequestHandler) and the driver's whole
// bridge / I2C / register stack runs against it.
//
// Requests it answers (all others are left to other handlers):
// - GPIO: 0x40 with bRequest 8 or 10 (alternate) stores the bytes under
//   bits = wValue << 16 | wIndex; 0xC0 with bRequest 9 or 11 answers the
//   bytes last stored there (zeros before).
// - I2C: 0x40 with bRequest p writes and 0xC0 with bRequest p + 4 reads on
//   port p (0 to 3), with the command word in wValue:
//     address << 9 | noStart << 6 | speed << 4 | subLength << 2 | noStop << 1 | 1
//   the sub-address in wIndex (subLength 1: its low byte; 2: low byte first)
//   and the data length in wLength (1 to 255). A word with bit 0 clear, bits
//   7-8 set or subLength 3, or a length of 0 or above 255, is stalled.
//
// The bus: a command with a start condition addresses the device and sends
// the sub-address bytes, then the data; a read with a sub-address sets the
// device's register pointer that way and then reads. A command without a
// start sends only its data, continuing the transfer that the last command
// on the port left open by having no stop. The devices on port 0:
// - 0x44, the main chip: 64 KiB of byte registers with a 2-byte address, low
//   byte first; multi-byte accesses go to consecutive bytes, so a 32-bit
//   register n is bytes n to n + 3, least significant first. A write whose
//   data starts at 0x802 (the audio processor's program-data port) sends
//   every data byte of the transfer, continuation pieces included, into the
//   program buffer instead (program()); 0x802 written as part of an access
//   from 0x800 is the control register's byte.
// - 0x30, the front end: the same 64 KiB byte registers, 2-byte address.
// - 0x4C, the audio switch: 256 byte registers, 1-byte address.
// Any other address, and every address on ports 1 to 3, is not acknowledged:
// the transfer ends and the request is stalled. Registers start at 0.
//
// While a transfer is left open on a port, the only command the bridge
// carries out there is its continuation (no start, same address and
// direction); any other I2C command, and a continuation when nothing is
// open, is stalled and changes nothing.
//
// Faults: a command that fails on the bus (any status but a stall) moves no
// data and ends the port's open transfer, as a bus master does on an error;
// an injected stall refuses the command before it runs, so the host's retry
// goes through.
//
// Every I2C request is written to the transcript, in order, with the
// virtual time of the program's clock (currentClock()).
//
// A device reset brings the registers back to 0, empties the program buffer
// and ends open transfers. Status values, scripted reads, faults and the
// transcripts stay.
//
// Any thread; requests are handled one at a time.

#include "Platform/usb/control_request_handler.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

class SimulatedChipRegisters final : public ControlRequestHandler {
public:
    // I2C addresses of the devices on port 0.
    static constexpr uint8_t kMainChip = 0x44;
    static constexpr uint8_t kFrontEnd = 0x30;
    static constexpr uint8_t kAudioSwitch = 0x4C;
    static constexpr uint16_t kProgramPort = 0x802; // of the main chip

    // A decoded I2C request, as the bridge saw it.
    struct I2cAccess {
        uint8_t port = 0;
        uint8_t address = 0; // 7-bit device address of the command word
        bool read = false;
        uint16_t reg = 0;           // register the data starts at (0x802 for program data)
        uint8_t subLength = 0;      // sub-address bytes of the command word
        uint16_t length = 0;        // data bytes asked for (wLength)
        std::vector<uint8_t> bytes; // data written, or answered; empty when it failed
        bool start = true;          // start condition (noStart clear)
        bool stop = true;           // stop condition (noStop clear)
        uint8_t speed = 0;
        IOReturn status = kIOReturnSuccess;
        std::chrono::nanoseconds time{0}; // currentClock().now() when it arrived
        // The first four bytes as a little-endian value.
        uint32_t value() const;
    };
    // A register write that went through (program data excluded).
    struct RegisterWrite {
        uint16_t reg;
        uint32_t value; // the bytes written, least significant first
        uint16_t length;
        bool operator==(const RegisterWrite &) const = default;
    };
    struct GpioAccess {
        bool read;
        bool alternate; // bRequest 10 / 11
        uint32_t bits;
        std::vector<uint8_t> bytes; // written, or answered
    };

    // An injected bus fault. It counts the I2C commands that match (among
    // those the bridge would carry out) from when it is injected; with
    // several faults due at once, the first injected decides.
    struct Fault {
        static constexpr int kEvery = -1;
        // Which commands match: unset matches any device, register (where
        // the data starts) or direction (true: reads only).
        std::optional<uint8_t> address = std::nullopt;
        std::optional<uint16_t> reg = std::nullopt;
        std::optional<bool> read = std::nullopt;
        int skip = 0;  // matching commands let through first
        int count = 1; // matching commands that then fail, or kEvery
        // kIOUSBPipeStalled: the command is refused before it runs. Any other
        // status: it fails on the bus. kIOReturnNoDevice with kEvery models a
        // device that went away.
        IOReturn status = kIOReturnNotResponding;
    };

    SimulatedChipRegisters();
    ~SimulatedChipRegisters() override;

    std::optional<ControlReply> handleControlRequest(const UsbDeviceRequest &request) override;
    void deviceReset() override;

    // --- Register contents (address: one of the three devices) ---
    // Sets `bytes` (1 to 4) registers from reg, least significant first, as if
    // the host had written them.
    void setRegister(uint8_t address, uint16_t reg, uint32_t value, int bytes = 4);
    // Sets them as the chip's own status: reads answer this value, host
    // writes to these bytes are acknowledged but change nothing, and a device
    // reset keeps it.
    void setStatus(uint8_t address, uint16_t reg, uint32_t value, int bytes = 4);
    // The next reads whose data starts at reg answer these values in turn
    // (as many bytes as each reads, least significant first); each value
    // taken stays in the register, so the last one is what later reads see.
    void scriptReads(uint8_t address, uint16_t reg, std::vector<uint32_t> values);
    // What a read of `bytes` registers from reg would answer now.
    uint32_t registerValue(uint8_t address, uint16_t reg, int bytes = 4) const;
    // Every byte sent to the main chip's program-data port since the last
    // reset, in order.
    std::vector<uint8_t> program() const;
    // Whether a transfer is left open on the port.
    bool transferOpen(uint8_t port = 0) const;

    // --- Faults ---
    void injectFault(const Fault &fault);
    void clearFaults();

    // --- Transcripts ---
    std::vector<I2cAccess> transcript() const;
    // The register writes to a device that went through, in order.
    std::vector<RegisterWrite> writes(uint8_t address) const;
    // How many reads of the device, starting at reg, went through.
    int reads(uint8_t address, uint16_t reg) const;
    std::vector<GpioAccess> gpioAccesses() const;
    void clearTranscript();

private:
    struct Chip;
    struct OpenTransfer {
        uint8_t address;
        bool read;
    };
    struct ActiveFault {
        Fault fault;
        int skipLeft;
        int countLeft;
    };

    ControlReply handleI2c(const UsbDeviceRequest &request, I2cAccess &access);
    Chip *chipAt(uint8_t port, uint8_t address);
    Chip &knownChip(uint8_t address);
    const Chip &knownChip(uint8_t address) const;
    std::optional<IOReturn> takeFault(const I2cAccess &access);

    mutable std::mutex mMutex; // guards everything below
    std::vector<Chip> mChips;
    std::array<std::optional<OpenTransfer>, 4> mOpen;
    std::vector<uint8_t> mProgram;
    std::vector<ActiveFault> mFaults;
    std::vector<I2cAccess> mTranscript;
    std::map<uint32_t, std::vector<uint8_t>> mGpio[2]; // by alternate, then bits
    std::vector<GpioAccess> mGpioTranscript;
};

} // namespace platform
