#pragma once

// Register-style I2C transfers (device address, sub-address, data) on the
// USB bridge: each one becomes a command block for
// OrsinoUsbInterface::sendCommand. One exists per capture session. Used by
// one thread at a time; lock and unlock do nothing.

#include "Platform/usb/io_return.h"
#include "Tavrel/Device/TQ500/core/I2cIF.h"

class Device;
class OrsinoUsbInterface;

class UsbI2cInterface : public I2cIF {
public:
    // The bridge must outlive this object.
    UsbI2cInterface(OrsinoUsbInterface *orsino, Device *device);
    UsbI2cInterface(const UsbI2cInterface &) = delete;
    UsbI2cInterface &operator=(const UsbI2cInterface &) = delete;

    // Bookkeeping counts (1 at construction); they never delete the object.
    int addRef() override;
    int release() override;
    // These three transfer nothing and report success.
    bool read(unsigned char address, int length, unsigned char *buffer) override;
    bool write(unsigned char address, int length, unsigned char *buffer) override;
    bool writeThenRead(unsigned char address, int writeLength, const unsigned char *writeBuffer,
                       int readLength, unsigned char *readBuffer) override;

    // The bridge's command format (OrsinoUsbInterface::setCommandFormat);
    // kIOReturnError without a bridge.
    virtual IOReturn setCommandFormat(bool start, bool stop);
    // Reads `length` bytes from the register that the subLength bytes of sub
    // address (sent with the read, in one command) into buffer (when given).
    // True when the transfer went through; a length of 0 sends nothing and is
    // true. A transfer whose block would not fit (sub-address above 2 bytes,
    // data above what the 256-byte block holds) sends nothing and is false.
    virtual bool read(unsigned char address, int subLength, const unsigned char *sub, int length,
                      unsigned char *buffer, unsigned char port);
    // Writes `length` bytes of data to the addressed register; as read.
    virtual bool write(unsigned char address, int subLength, const unsigned char *sub, int length,
                       unsigned char *data, unsigned char port);

    void lock() {}
    void unlock() {}
    bool SelectAnalogMode();
    bool SelectDigitalMode();
    // Bytes a chip block may put in one transfer: 4 for every chip revision.
    int maxTransferSize() const;

private:
    bool transfer(unsigned char address, int subLength, const unsigned char *sub, int length,
                  unsigned char *data, unsigned char port, bool read);

    int mRefCount = 1;
    OrsinoUsbInterface *mOrsino;
    Device *mDevice; // kept for reference
    bool mDigitalMode = false;
};
