#pragma once

// One I2C port of the bridge, as the chip blocks hold it: the main chip
// (0x44), the front end (0x30) and the audio switch (0x4C) all go through
// the DriverI2C of port 0. Transfers are not split: callers keep each one
// within maxTransferSize where they need to. One exists per capture
// session; used by one thread at a time.

#include "Platform/usb/io_return.h"

class Device;
class UsbI2cInterface;

class DriverI2C {
public:
    // The I2C interface must outlive this object.
    DriverI2C(UsbI2cInterface *i2c, unsigned char port, Device *device);
    virtual ~DriverI2C() = default;
    DriverI2C(const DriverI2C &) = delete;
    DriverI2C &operator=(const DriverI2C &) = delete;

    // UsbI2cInterface::setCommandFormat; kIOReturnError without one.
    virtual IOReturn setCommandFormat(bool start, bool stop);
    // The count of the underlying UsbI2cInterface (0 without one).
    virtual int addRef();
    virtual int release();
    // These three transfer nothing and report success.
    virtual bool read(unsigned char address, int length, unsigned char *buffer);
    virtual bool write(unsigned char address, int length, unsigned char *buffer);
    virtual bool writeThenRead(unsigned char address, int writeLength,
                               const unsigned char *writeBuffer, int readLength,
                               unsigned char *readBuffer);
    // UsbI2cInterface::read and write on the bound port.
    virtual bool read(unsigned char address, int subLength, const unsigned char *sub, int length,
                      unsigned char *buffer);
    virtual bool write(unsigned char address, int subLength, const unsigned char *sub, int length,
                       unsigned char *data);

    int maxTransferSize() const;

private:
    UsbI2cInterface *mI2c;
    unsigned char mPort;
    int mTransferSize;
    [[maybe_unused]] Device *mDevice; // kept for reference
};
