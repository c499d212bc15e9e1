/*
 * Plays, in memory, the I2C devices and GPIO pins reached through USB vendor requests.
 * handleControlRequest() decodes a request, handleI2c() checks it against the port's open transfer
 * and the injected faults, and a Chip then takes or gives the bytes at its pointer. Registers,
 * scripts and faults can be set up beforehand and the transcripts read afterwards. mMutex guards
 * this state; handleI2c(), knownChip() and takeFault() expect it to be held already.
 */
#include "Platform/usb/simulated_chip_registers.h"

#include "Platform/app/clock.h"

#include <algorithm>
#include <cassert>
#include <deque>

namespace platform {

namespace {

constexpr uint8_t kGpioWrite = 8;
constexpr uint8_t kGpioRead = 9;
constexpr uint8_t kGpioAltWrite = 10;
constexpr uint8_t kGpioAltRead = 11;
constexpr int kPorts = 4;
constexpr uint16_t kMaxLength = 255;
constexpr uint16_t kCommandWordUnusedBits = 0x0180;

// Lowest byte first, so {0x34, 0x12} gives 0x1234; bytes past the fourth are ignored and an empty
// list gives 0.
uint32_t littleEndian(const std::vector<uint8_t> &bytes) {
    uint32_t value = 0;
    for (size_t i = 0; i < std::min<size_t>(bytes.size(), 4); ++i)
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return value;
}

} // namespace

// One device on the bus: its registers and where the current transfer
// stands in them.
struct SimulatedChipRegisters::Chip {
    uint8_t address;
    int addressBytes;    // sub-address bytes the device expects
    bool hasProgramPort; // the main chip
    std::vector<uint8_t> memory;
    std::map<uint16_t, uint8_t> status; // the chip's own values; host writes leave them
    std::map<uint16_t, std::deque<uint32_t>> scripts;

    uint16_t pointer = 0;
    int addressPending = 0; // address bytes still to come in this transfer
    uint32_t addressSoFar = 0;
    bool toProgramPort = false;

    // Two address bytes give 65536 registers and one gives 256, where wrap() turns 0x1FF into
    // 0xFF.
    Chip(uint8_t address, int addressBytes, bool hasProgramPort)
        : address(address), addressBytes(addressBytes), hasProgramPort(hasProgramPort),
          memory(size_t{1} << (8 * addressBytes), 0) {}

    uint16_t wrap(uint32_t reg) const { return static_cast<uint16_t>(reg % memory.size()); }
    uint8_t byteAt(uint16_t reg) const {
        const auto found = status.find(reg);
        return found != status.end() ? found->second : memory[reg];
    }
    // Stores from the chip's side, so unlike send() it does change status entries; otherwise a
    // scripted value would stay hidden behind them in byteAt().
    void store(uint16_t reg, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const uint16_t at = wrap(reg + i);
            const auto byte = static_cast<uint8_t>(value >> (8 * i));
            if (auto found = status.find(at); found != status.end())
                found->second = byte;
            else
                memory[at] = byte;
        }
    }

    // A start condition: the next bytes sent are the register address.
    void beginAddressing() {
        // A start also leaves program-port mode, which otherwise carries over into continued
        // transfers.
        addressPending = addressBytes;
        addressSoFar = 0;
        toProgramPort = false;
    }
    // Bytes count as address until addressPending reaches 0, low byte first: 0x34 then 0x09 on a
    // two-byte chip set the pointer to 0x0934. Sub-address and payload bytes both come through
    // here, so a write with too few sub-address bytes takes the rest from its data.
    void send(uint8_t byte, std::vector<uint8_t> &program) {
        if (addressPending > 0) {
            addressSoFar |= static_cast<uint32_t>(byte) << (8 * (addressBytes - addressPending));
            if (--addressPending == 0) {
                pointer = wrap(addressSoFar);
                toProgramPort = hasProgramPort && pointer == kProgramPort;
            }
        } else if (toProgramPort) {
            // The pointer stays on the port, so a program sent over several requests collects in
            // one list, in order.
            program.push_back(byte);
        } else {
            // A host write to a status register is dropped, but the pointer still moves on so that
            // the bytes after it keep their addresses.
            if (!status.count(pointer))
                memory[pointer] = byte;
            pointer = wrap(pointer + 1);
        }
    }
    void receive(std::vector<uint8_t> &out, uint16_t length) {
        // Only the register where the read starts is looked up, and a read uses up one scripted
        // value. With 1 and 2 queued, one-byte reads give 1, 2 and then 2 again, because store()
        // leaves the last value in place.
        if (auto script = scripts.find(pointer);
            script != scripts.end() && !script->second.empty()) {
            store(pointer, script->second.front(), std::min<int>(length, 4));
            script->second.pop_front();
        }
        for (uint16_t i = 0; i < length; ++i) {
            out.push_back(byteAt(pointer));
            pointer = wrap(pointer + 1);
        }
    }
    // Status entries and scripts survive; only the memory and the transfer position are cleared.
    void reset() {
        std::fill(memory.begin(), memory.end(), 0);
        pointer = 0;
        addressPending = 0;
        toProgramPort = false;
    }
};

uint32_t SimulatedChipRegisters::I2cAccess::value() const {
    return littleEndian(bytes);
}

SimulatedChipRegisters::SimulatedChipRegisters() {
    mChips.emplace_back(kMainChip, 2, true);
    mChips.emplace_back(kFrontEnd, 2, false);
    mChips.emplace_back(kAudioSwitch, 1, false);
}

SimulatedChipRegisters::~SimulatedChipRegisters() = default;

std::optional<ControlReply>
SimulatedChipRegisters::handleControlRequest(const UsbDeviceRequest &request) {
    const bool out = request.bmRequestType == kUsbVendorOut;
    const bool in = request.bmRequestType == kUsbVendorIn;
    auto *bytes = static_cast<uint8_t *>(request.pData);

    const bool gpioWrite =
        out && (request.bRequest == kGpioWrite || request.bRequest == kGpioAltWrite);
    const bool gpioRead = in && (request.bRequest == kGpioRead || request.bRequest == kGpioAltRead);
    if (gpioWrite || gpioRead) {
        if (request.wLength > 0 && !bytes)
            return ControlReply{kIOUSBPipeStalled, 0};
        // Requests 8 and 9 use the first bank, 10 and 11 the second. Within a bank wValue and
        // wIndex together form the key, so wValue 1 with wIndex 2 is 0x00010002.
        const bool alternate = request.bRequest >= kGpioAltWrite;
        const uint32_t bits = static_cast<uint32_t>(request.wValue) << 16 | request.wIndex;
        std::lock_guard lock(mMutex);
        std::vector<uint8_t> &stored = mGpio[alternate][bits];
        if (gpioWrite) {
            stored.assign(bytes, bytes + request.wLength);
        } else {
            for (uint16_t i = 0; i < request.wLength; ++i)
                bytes[i] = i < stored.size() ? stored[i] : 0;
        }
        mGpioTranscript.push_back(
            {gpioRead, alternate, bits, std::vector<uint8_t>(bytes, bytes + request.wLength)});
        return ControlReply{kIOReturnSuccess, request.wLength};
    }

    // Requests 0 to 3 write and 4 to 7 read on ports 0 to 3, so request 5 reads port 1. Anything
    // else goes back to the caller as nullopt.
    const bool i2cWrite = out && request.bRequest < kPorts;
    const bool i2cRead = in && request.bRequest >= kPorts && request.bRequest < 2 * kPorts;
    if (!i2cWrite && !i2cRead)
        return std::nullopt;

    // For example, wValue 0x6409 decodes to address 0x32, start, speed 0, two sub-address bytes
    // and stop. Bits 6 and 1 are inverted: when set, they suppress the start and the stop.
    I2cAccess access;
    access.port = request.bRequest % kPorts;
    access.read = i2cRead;
    access.address = static_cast<uint8_t>(request.wValue >> 9);
    access.start = !(request.wValue & 0x40);
    access.speed = (request.wValue >> 4) & 3;
    access.subLength = (request.wValue >> 2) & 3;
    access.stop = !(request.wValue & 0x02);
    access.length = request.wLength;
    access.time = currentClock().now();

    // One lock spans the access and its entry, so the transcript keeps the order in which accesses
    // took effect. Refused accesses are recorded too, with their status.
    std::lock_guard lock(mMutex);
    const ControlReply reply = handleI2c(request, access);
    access.status = reply.status;
    mTranscript.push_back(std::move(access));
    return reply;
}

ControlReply SimulatedChipRegisters::handleI2c(const UsbDeviceRequest &request, I2cAccess &access) {
    constexpr ControlReply stalled{kIOUSBPipeStalled, 0};
    auto *bytes = static_cast<uint8_t *>(request.pData);
    const bool malformed = !(request.wValue & 1) || (request.wValue & kCommandWordUnusedBits) ||
                           access.subLength == 3 || access.length == 0 ||
                           access.length > kMaxLength || !bytes;
    // A malformed request leaves an open transfer as it was and uses up no injected fault.
    if (malformed)
        return stalled;

    // A transfer without a stop keeps the port: the next request must carry no start and have the
    // same address and direction. A write left open and followed by a read with a start is
    // therefore stalled.
    std::optional<OpenTransfer> &open = mOpen[access.port];
    if (open ? access.start || open->address != access.address || open->read != access.read
             : !access.start)
        return stalled; // the port belongs to the open transfer, or there is none to continue

    Chip *chip = chipAt(access.port, access.address);
    const bool addressed = chip && access.start && access.subLength >= chip->addressBytes;
    // This is worked out before any byte moves because takeFault() matches on it. Without a full
    // sub-address the access begins at the chip's current pointer.
    access.reg = addressed ? chip->wrap(request.wIndex) : chip ? chip->pointer : request.wIndex;

    // Faults strike before the chip is touched. A stall keeps the open transfer, so the same
    // request can be repeated; other statuses end it.
    if (const std::optional<IOReturn> fault = takeFault(access)) {
        if (*fault == kIOUSBPipeStalled)
            return stalled;
        open.reset();
        return ControlReply{*fault, 0};
    }
    if (!chip) {
        open.reset();
        return stalled; // not acknowledged
    }

    // A write with a start but no sub-address still begins addressing, and its first data bytes
    // are the address. A read in that case goes on from the current pointer, as does a continued
    // transfer.
    if (access.start && (!access.read || access.subLength > 0)) {
        chip->beginAddressing();
        for (int i = 0; i < access.subLength; ++i)
            chip->send(static_cast<uint8_t>(request.wIndex >> (8 * i)), mProgram);
    }
    if (access.read) {
        chip->receive(access.bytes, access.length);
        std::copy(access.bytes.begin(), access.bytes.end(), bytes);
    } else {
        access.bytes.assign(bytes, bytes + access.length);
        for (uint8_t byte : access.bytes)
            chip->send(byte, mProgram);
    }
    if (access.stop)
        open.reset();
    else
        open = OpenTransfer{access.address, access.read};
    return ControlReply{kIOReturnSuccess, access.length};
}

// Injected faults and both transcripts are kept, as are status values and scripts.
void SimulatedChipRegisters::deviceReset() {
    std::lock_guard lock(mMutex);
    for (Chip &chip : mChips)
        chip.reset();
    mOpen.fill(std::nullopt);
    mProgram.clear();
    mGpio[0].clear();
    mGpio[1].clear();
}

SimulatedChipRegisters::Chip *SimulatedChipRegisters::chipAt(uint8_t port, uint8_t address) {
    if (port != 0)
        return nullptr;
    auto found = std::find_if(mChips.begin(), mChips.end(),
                              [address](const Chip &chip) { return chip.address == address; });
    return found == mChips.end() ? nullptr : &*found;
}

SimulatedChipRegisters::Chip &SimulatedChipRegisters::knownChip(uint8_t address) {
    Chip *chip = chipAt(0, address);
    assert(chip && "address of a device on port 0");
    return *chip;
}

const SimulatedChipRegisters::Chip &SimulatedChipRegisters::knownChip(uint8_t address) const {
    return const_cast<SimulatedChipRegisters *>(this)->knownChip(address);
}

// Skip and count step on matching accesses only: with skip 1 and count 2 the first passes, the
// second and third fail and the fourth passes. A negative count never runs out.
std::optional<IOReturn> SimulatedChipRegisters::takeFault(const I2cAccess &access) {
    std::optional<IOReturn> result;
    for (ActiveFault &active : mFaults) {
        const Fault &fault = active.fault;
        const bool matches = (!fault.address || *fault.address == access.address) &&
                             (!fault.reg || *fault.reg == access.reg) &&
                             (!fault.read || *fault.read == access.read);
        if (!matches || active.countLeft == 0)
            continue;
        if (active.skipLeft > 0) {
            --active.skipLeft;
            continue;
        }
        if (active.countLeft > 0)
            --active.countLeft;
        // There is no early exit, so later matching faults count this access too, while the
        // earliest injected one that is due sets the status.
        if (!result)
            result = fault.status;
    }
    return result;
}

void SimulatedChipRegisters::setRegister(uint8_t address, uint16_t reg, uint32_t value, int bytes) {
    assert(bytes >= 1 && bytes <= 4 && "bytes");
    std::lock_guard lock(mMutex);
    Chip &chip = knownChip(address);
    // This goes to memory even where a status entry exists, and byteAt() then keeps showing the
    // status value.
    for (int i = 0; i < bytes; ++i)
        chip.memory[chip.wrap(reg + i)] = static_cast<uint8_t>(value >> (8 * i));
}

void SimulatedChipRegisters::setStatus(uint8_t address, uint16_t reg, uint32_t value, int bytes) {
    assert(bytes >= 1 && bytes <= 4 && "bytes");
    std::lock_guard lock(mMutex);
    Chip &chip = knownChip(address);
    for (int i = 0; i < bytes; ++i)
        chip.status[chip.wrap(reg + i)] = static_cast<uint8_t>(value >> (8 * i));
}

void SimulatedChipRegisters::scriptReads(uint8_t address, uint16_t reg,
                                         std::vector<uint32_t> values) {
    std::lock_guard lock(mMutex);
    Chip &chip = knownChip(address);
    auto &script = chip.scripts[chip.wrap(reg)];
    // Values still waiting from an earlier call are read before these.
    script.insert(script.end(), values.begin(), values.end());
}

uint32_t SimulatedChipRegisters::registerValue(uint8_t address, uint16_t reg, int bytes) const {
    assert(bytes >= 1 && bytes <= 4 && "bytes");
    std::lock_guard lock(mMutex);
    const Chip &chip = knownChip(address);
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<uint32_t>(chip.byteAt(chip.wrap(reg + i))) << (8 * i);
    return value;
}

std::vector<uint8_t> SimulatedChipRegisters::program() const {
    std::lock_guard lock(mMutex);
    return mProgram;
}

bool SimulatedChipRegisters::transferOpen(uint8_t port) const {
    std::lock_guard lock(mMutex);
    return port < kPorts && mOpen[port].has_value();
}

void SimulatedChipRegisters::injectFault(const Fault &fault) {
    std::lock_guard lock(mMutex);
    mFaults.push_back({fault, std::max(0, fault.skip), fault.count});
}

void SimulatedChipRegisters::clearFaults() {
    std::lock_guard lock(mMutex);
    mFaults.clear();
}

std::vector<SimulatedChipRegisters::I2cAccess> SimulatedChipRegisters::transcript() const {
    std::lock_guard lock(mMutex);
    return mTranscript;
}

std::vector<SimulatedChipRegisters::RegisterWrite>
SimulatedChipRegisters::writes(uint8_t address) const {
    std::lock_guard lock(mMutex);
    std::vector<RegisterWrite> result;
    for (const I2cAccess &access : mTranscript) {
        // Continued program requests are caught as well, since the pointer, and with it
        // access.reg, stays on the port.
        const bool programData = access.address == kMainChip && access.reg == kProgramPort;
        if (access.address == address && !access.read && access.status == kIOReturnSuccess &&
            !programData)
            result.push_back({access.reg, access.value(), access.length});
    }
    return result;
}

// Counts by starting register; a longer read that merely passes over reg is not counted.
int SimulatedChipRegisters::reads(uint8_t address, uint16_t reg) const {
    std::lock_guard lock(mMutex);
    return static_cast<int>(
        std::count_if(mTranscript.begin(), mTranscript.end(), [&](const I2cAccess &access) {
            return access.address == address && access.read && access.reg == reg &&
                   access.status == kIOReturnSuccess;
        }));
}

std::vector<SimulatedChipRegisters::GpioAccess> SimulatedChipRegisters::gpioAccesses() const {
    std::lock_guard lock(mMutex);
    return mGpioTranscript;
}

void SimulatedChipRegisters::clearTranscript() {
    std::lock_guard lock(mMutex);
    mTranscript.clear();
    mGpioTranscript.clear();
}

} // namespace platform
