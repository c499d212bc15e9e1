/*
 * Carries register, GPIO and I2C accesses to the device as USB vendor requests. They all pass
 * through vendorRequest, which remembers a vanished device and refuses further requests. I2C
 * transfers arrive at sendCommand as packed command blocks, which i2cRequest checks and unpacks.
 * The speed and the start and stop flags are object state read at that moment, so they must be set
 * before the transfer they are meant for.
 */
#include "Tavrel/Device/TQ500/core/OrsinoUsbInterface.h"

#include "Tavrel/Device/TQ500/alog.h"
#include "Tavrel/Device/TQ500/hw.h"
#include "Tavrel/Device/TQ500/io_strerror.h"

#include <array>
#include <cassert>
#include <cstring>

namespace {

constexpr unsigned char kRegisterWrite = 12;
constexpr unsigned char kRegisterRead = 13;
constexpr unsigned char kGpioWrite = 8;
constexpr unsigned char kGpioRead = 9;
constexpr unsigned char kGpioAltWrite = 10;
constexpr unsigned char kGpioAltRead = 11;
constexpr unsigned char kI2cReadOffset = 4; // bRequest p + 4 reads on port p
constexpr int kMaxSubLength = 2;
constexpr int kMaxDataLength = 255;

// A null name must not reach the %s of the log calls.
const char *statusName(IOReturn status) {
    const char *name = io_strerror(status);
    return name ? name : "(null)";
}

} // namespace

OrsinoUsbInterface::OrsinoUsbInterface(Device *device, platform::UsbInterface *interface)
    : mDevice(device), mInterface(interface) {
    assert(interface && "interface");
}

OrsinoUsbInterface::~OrsinoUsbInterface() {
    Release();
}

// The single limits come first and keep the sum small. A data length of 0 is refused, and 255 is
// the most that the block's one length byte can hold.
bool OrsinoUsbInterface::commandBlockFits(int subLength, int dataLength) {
    return subLength >= 0 && subLength <= kMaxSubLength && dataLength >= 1 &&
           dataLength <= kMaxDataLength &&
           kI2cCommandHeaderSize + subLength + dataLength <= kI2cCommandBlockSize;
}

IOReturn OrsinoUsbInterface::vendorRequest(unsigned char requestType, unsigned char request,
                                           unsigned short value, unsigned short index,
                                           unsigned short length, void *data) {
    if (mDeviceGone)
        return kIOReturnNoDevice;
    platform::UsbDeviceRequest raw;
    raw.bmRequestType = requestType;
    raw.bRequest = request;
    raw.wValue = value;
    raw.wIndex = index;
    raw.wLength = length;
    raw.pData = data;
    const IOReturn status = usbi_request_raw(mInterface, &raw);
    // From here on requests fail with the same status without touching the bus. Release does not
    // reset the flag.
    if (status == kIOReturnNoDevice)
        mDeviceGone = true;
    return status;
}

IOReturn OrsinoUsbInterface::registerRequest(unsigned char requestType, unsigned char request,
                                             unsigned short reg, unsigned char *data,
                                             unsigned char len) {
    if (len < 1 || len > 4)
        return kIOReturnBadArgument;
    assert(data && "data");
    // One enable bit for each byte, sent as wValue: length 1 gives 0x1, 3 gives 0x7 and 4 gives
    // 0xF.
    const auto byteEnable = static_cast<unsigned short>((1u << len) - 1);
    return vendorRequest(requestType, request, byteEnable, reg, len, data);
}

IOReturn OrsinoUsbInterface::getOrsinoRegister(unsigned short reg, unsigned char *data,
                                               unsigned char len) {
    return registerRequest(platform::kUsbVendorIn, kRegisterRead, reg, data, len);
}

IOReturn OrsinoUsbInterface::setOrsinoRegister(unsigned short reg, unsigned char *data,
                                               unsigned char len) {
    // The request works on a copy, so the caller's bytes are not handed to the USB layer. A length
    // outside 1 to 4 is not copied and is refused by registerRequest; null data is passed on as
    // null so that the assert there still sees it.
    std::array<unsigned char, 4> copy{};
    if (data && len >= 1 && len <= 4)
        std::memcpy(copy.data(), data, len);
    return registerRequest(platform::kUsbVendorOut, kRegisterWrite, reg,
                           data ? copy.data() : nullptr, len);
}

// The 32-bit pin mask is split over two request fields: 0x00010002 sends 1 as wValue and 2 as
// wIndex.
IOReturn OrsinoUsbInterface::setGpio(unsigned int bits, unsigned char *data, unsigned char len,
                                     unsigned char alt) {
    return vendorRequest(platform::kUsbVendorOut, alt ? kGpioAltWrite : kGpioWrite,
                         static_cast<unsigned short>(bits >> 16),
                         static_cast<unsigned short>(bits & 0xFFFF), len, data);
}

IOReturn OrsinoUsbInterface::getGpio(unsigned int bits, unsigned char *data, unsigned char len,
                                     unsigned char alt) {
    return vendorRequest(platform::kUsbVendorIn, alt ? kGpioAltRead : kGpioRead,
                         static_cast<unsigned short>(bits >> 16),
                         static_cast<unsigned short>(bits & 0xFFFF), len, data);
}

// A block holds the port, the device address, the sub-address length s, s sub-address bytes, the
// data length and then the data. blockLen may exceed what these need; the surplus is ignored.
IOReturn OrsinoUsbInterface::i2cRequest(unsigned char *block, unsigned int blockLen, bool read) {
    assert(block && "block");
    if (mDeviceGone)
        return kIOReturnNoDevice;
    const bool headerFits = blockLen >= kI2cCommandHeaderSize && blockLen <= kI2cCommandBlockSize;
    const int s = headerFits ? block[2] : 0;
    // The order of the tests matters: s is bounded before it is used to find the data length at
    // block[3 + s].
    const bool fits = headerFits && s <= kMaxSubLength && blockLen >= kI2cCommandHeaderSize + s &&
                      commandBlockFits(s, block[3 + s]) &&
                      kI2cCommandHeaderSize + s + block[3 + s] <= blockLen;
    if (!fits) {
        ALOG_LOCATION();
        return kIOReturnBadArgument;
    }
    const unsigned char port = block[0];
    const unsigned char address = block[1];
    const unsigned char *sub = block + 3;
    const unsigned char length = block[3 + s];
    unsigned char *data = block + kI2cCommandHeaderSize + s;

    // The address takes bits 9-15, the speed bits 4-5 and s bits 2-3. Address 0x30 with s = 2,
    // speed 0 and both start and stop wanted gives 0x6000 | 8 | 1 = 0x6009. A speed above 3 would
    // run into the noStart bit.
    const auto command = static_cast<unsigned short>(address << 9 | noStart << 6 | i2c_speed << 4 |
                                                     s << 2 | noStop << 1 | 1);
    // Low byte first, as I2cRegisters packs it: 61 00 (hex) becomes 0x0061.
    const auto subAddress = static_cast<unsigned short>(s == 0   ? 0
                                                        : s == 1 ? sub[0]
                                                                 : sub[0] | sub[1] << 8);

    IOReturn status;
    // A read fills the data part of the caller's block directly, while a write sends a copy of it.
    if (read) {
        status =
            vendorRequest(platform::kUsbVendorIn, static_cast<unsigned char>(port + kI2cReadOffset),
                          command, subAddress, length, data);
        if (status != kIOReturnSuccess)
            alogf("orsino read error %s\n", statusName(status));
    } else {
        std::array<unsigned char, kMaxDataLength> copy;
        std::memcpy(copy.data(), data, length);
        status =
            vendorRequest(platform::kUsbVendorOut, port, command, subAddress, length, copy.data());
        if (status != kIOReturnSuccess)
            alogf("orsino write error %s\n", statusName(status));
    }
    return status;
}

// The read is still sent when the write has failed, and the first failure is the one returned. A
// length of 0 skips its half, so two zeros succeed without a transfer.
IOReturn OrsinoUsbInterface::sendCommand(unsigned char *write, unsigned int writeLen,
                                         unsigned char *read, unsigned int readLen) {
    IOReturn first = kIOReturnSuccess;
    if (writeLen != 0)
        first = i2cRequest(write, writeLen, false);
    if (readLen != 0) {
        const IOReturn status = i2cRequest(read, readLen, true);
        if (first == kIOReturnSuccess)
            first = status;
    }
    return first;
}

// Stored inverted, since a set bit in the command word suppresses the condition. The setting holds
// for all later I2C requests until the next call.
IOReturn OrsinoUsbInterface::setCommandFormat(bool start, bool stop) {
    noStart = !start;
    noStop = !stop;
    return kIOReturnSuccess;
}

IOReturn OrsinoUsbInterface::getI2CSpeed(unsigned char *out) {
    assert(out && "out");
    *out = i2c_speed;
    return kIOReturnSuccess;
}

IOReturn OrsinoUsbInterface::setI2CSpeed(unsigned char speed) {
    i2c_speed = speed;
    return kIOReturnSuccess;
}

// The interface number is ignored; the alternate setting applies to the interface given at
// construction.
IOReturn OrsinoUsbInterface::selectInterface(unsigned char /*interface*/, unsigned char alternate) {
    return usbi_set_alt_interface(mInterface, alternate);
}

// Repeated calls do nothing until Release clears the flag.
IOReturn OrsinoUsbInterface::InitDevice() {
    if (!mInitialised) {
        powerUp();
        mInitialised = true;
    }
    return kIOReturnSuccess;
}

IOReturn OrsinoUsbInterface::powerUp() {
    return kIOReturnSuccess;
}

IOReturn OrsinoUsbInterface::powerDown() {
    return kIOReturnSuccess;
}

IOReturn OrsinoUsbInterface::Release() {
    mInitialised = false;
    return kIOReturnSuccess;
}
