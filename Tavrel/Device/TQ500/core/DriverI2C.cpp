/*
 * Binds a UsbI2cInterface to one port: the transfers that take a sub-address are forwarded with
 * the stored port number added, and the reference count is the interface's own. A null interface
 * is tolerated throughout; transfers then report false and counts 0.
 */
#include "Tavrel/Device/TQ500/core/DriverI2C.h"

#include "Tavrel/Device/TQ500/core/UsbI2cInterface.h"

// The transfer size is read once here, so a later change in the interface would not show in
// maxTransferSize().
DriverI2C::DriverI2C(UsbI2cInterface *i2c, unsigned char port, Device *device)
    : mI2c(i2c), mPort(port), mTransferSize(i2c ? i2c->maxTransferSize() : 0), mDevice(device) {}

IOReturn DriverI2C::setCommandFormat(bool start, bool stop) {
    return mI2c ? mI2c->setCommandFormat(start, stop) : kIOReturnError;
}

int DriverI2C::addRef() {
    return mI2c ? mI2c->addRef() : 0;
}

int DriverI2C::release() {
    return mI2c ? mI2c->release() : 0;
}

// Returns true with the buffer untouched, so success here does not mean that data arrived.
bool DriverI2C::read(unsigned char, int, unsigned char *) {
    return true;
}

bool DriverI2C::write(unsigned char, int, unsigned char *) {
    return true;
}

bool DriverI2C::writeThenRead(unsigned char, int, const unsigned char *, int, unsigned char *) {
    return true;
}

bool DriverI2C::read(unsigned char address, int subLength, const unsigned char *sub, int length,
                     unsigned char *buffer) {
    return mI2c && mI2c->read(address, subLength, sub, length, buffer, mPort);
}

bool DriverI2C::write(unsigned char address, int subLength, const unsigned char *sub, int length,
                      unsigned char *data) {
    return mI2c && mI2c->write(address, subLength, sub, length, data, mPort);
}

int DriverI2C::maxTransferSize() const {
    return mTransferSize;
}
