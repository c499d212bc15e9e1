/*
 * Turns register-style I2C transfers into single command blocks for the USB bridge. The read and
 * write calls that take a sub-address both end in transfer, which lays out port, device address,
 * sub-address length, sub-address, data length and data in one fixed-size array. A write sends
 * that block; a read hands the same block over as the reply buffer and then copies the data out of
 * it. Success is reduced to a bool, so the bridge's error code does not reach the caller.
 */
#include "Tavrel/Device/TQ500/core/UsbI2cInterface.h"

#include "Tavrel/Device/TQ500/alog.h"
#include "Tavrel/Device/TQ500/core/OrsinoUsbInterface.h"

#include <array>
#include <cassert>
#include <cstring>

UsbI2cInterface::UsbI2cInterface(OrsinoUsbInterface *orsino, Device *device)
    : mOrsino(orsino), mDevice(device) {}

int UsbI2cInterface::addRef() {
    return ++mRefCount;
}

int UsbI2cInterface::release() {
    return --mRefCount;
}

bool UsbI2cInterface::read(unsigned char, int, unsigned char *) {
    return true;
}

bool UsbI2cInterface::write(unsigned char, int, unsigned char *) {
    return true;
}

bool UsbI2cInterface::writeThenRead(unsigned char, int, const unsigned char *, int,
                                    unsigned char *) {
    return true;
}

IOReturn UsbI2cInterface::setCommandFormat(bool start, bool stop) {
    return mOrsino ? mOrsino->setCommandFormat(start, stop) : kIOReturnError;
}

bool UsbI2cInterface::read(unsigned char address, int subLength, const unsigned char *sub,
                           int length, unsigned char *buffer, unsigned char port) {
    return transfer(address, subLength, sub, length, buffer, port, true);
}

bool UsbI2cInterface::write(unsigned char address, int subLength, const unsigned char *sub,
                            int length, unsigned char *data, unsigned char port) {
    assert((data || length <= 0) && "data");
    return transfer(address, subLength, sub, length, data, port, false);
}

bool UsbI2cInterface::transfer(unsigned char address, int subLength, const unsigned char *sub,
                               int length, unsigned char *data, unsigned char port, bool read) {
    // Answered before the bridge is looked at, so an empty transfer succeeds even without one.
    if (length == 0)
        return true;
    // Must come before the block is filled: both lengths become array offsets and copy sizes
    // below, and each is narrowed to one byte.
    if (!OrsinoUsbInterface::commandBlockFits(subLength, length)) {
        ALOG_LOCATION();
        return false;
    }
    if (!mOrsino)
        return false;

    std::array<unsigned char, kI2cCommandBlockSize> block{};
    block[0] = port;
    block[1] = address;
    block[2] = static_cast<unsigned char>(subLength);
    if (sub)
        std::memcpy(&block[3], sub, subLength);
    // The length byte follows the sub-address, so its place moves: index 5 with a 2-byte
    // sub-address, index 4 with one byte.
    block[3 + subLength] = static_cast<unsigned char>(length);
    unsigned char *blockData = &block[kI2cCommandHeaderSize + subLength];
    const auto blockLen = static_cast<unsigned int>(kI2cCommandHeaderSize + subLength + length);

    if (!read) {
        std::memcpy(blockData, data, length);
        return mOrsino->sendCommand(block.data(), blockLen, nullptr, 0) == kIOReturnSuccess;
    }
    // The request fields travel in the reply buffer, and the data is then taken from the same
    // offset a write would have filled.
    if (mOrsino->sendCommand(nullptr, 0, block.data(), blockLen) != kIOReturnSuccess)
        return false;
    if (data)
        std::memcpy(data, blockData, length);
    return true;
}

bool UsbI2cInterface::SelectAnalogMode() {
    mDigitalMode = false;
    return true;
}

bool UsbI2cInterface::SelectDigitalMode() {
    mDigitalMode = true;
    return true;
}

int UsbI2cInterface::maxTransferSize() const {
    return 4;
}
