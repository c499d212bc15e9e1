/*
 * An abstract port: plain reads, plain writes and a combined write-then-read at a device address,
 * each reporting success as a bool, plus reference counting for shared use.
 */
#pragma once

// An I2C port as the chip layers see it.

class I2cIF {
public:
    virtual ~I2cIF() = default;

    virtual int addRef() = 0;
    virtual int release() = 0;
    virtual bool read(unsigned char address, int length, unsigned char *buffer) = 0;
    virtual bool write(unsigned char address, int length, unsigned char *buffer) = 0;
    virtual bool writeThenRead(unsigned char address, int writeLength,
                               const unsigned char *writeBuffer, int readLength,
                               unsigned char *readBuffer) = 0;
};
