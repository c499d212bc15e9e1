#pragma once

// The TQ500's USB bridge (Orsino), driven with vendor control requests on
// the default pipe: its 32-bit registers, GPIO, and the I2C commands it
// carries out on its ports. One exists per capture session, on the opened
// video interface; every request goes through usbi_request_raw (one stall
// recovery).
//
// I2C command block, one per direction:
//   0: port p, 1: 7-bit device address a, 2: sub-address length s (0 to 2),
//   3 .. 2 + s: sub-address, 3 + s: data length n (1 to 255),
//   4 + s onward: n data bytes (write) or room for n answered bytes (read).
// It goes out as bRequest p (write) or p + 4 (read) with
//   wValue = a << 9 | noStart << 6 | i2c_speed << 4 | s << 2 | noStop << 1 | 1
//   wIndex = the sub-address (its byte for s = 1, little-endian for s = 2)
//   wLength = n.
//
// Once a request has been answered kIOReturnNoDevice (the device has left
// the bus), no further request is sent: each is answered kIOReturnNoDevice
// at once, without a log line, so that the steps still to come fail
// quietly instead of logging every transfer.
//
// Used by one thread at a time; no lock. The command format and speed stay
// in force for every following command until changed, so a caller that
// splits a transfer must finish it before anything else is sent.

#include "Platform/usb/host.h"

#include <cstddef>

class Device;

// The largest command block the I2C layers build.
inline constexpr unsigned int kI2cCommandBlockSize = 256;
// Bytes of a command block before its sub-address and data.
inline constexpr unsigned int kI2cCommandHeaderSize = 4;

class OrsinoUsbInterface {
public:
    // The interface must stay open while this object lives.
    OrsinoUsbInterface(Device *device, platform::UsbInterface *interface);
    virtual ~OrsinoUsbInterface();
    OrsinoUsbInterface(const OrsinoUsbInterface &) = delete;
    OrsinoUsbInterface &operator=(const OrsinoUsbInterface &) = delete;

    // A bridge register of len (1 to 4) bytes, little-endian; kIOReturnBadArgument,
    // with nothing sent, for any other length.
    IOReturn getOrsinoRegister(unsigned short reg, unsigned char *data, unsigned char len);
    IOReturn setOrsinoRegister(unsigned short reg, unsigned char *data, unsigned char len);
    IOReturn setGpio(unsigned int bits, unsigned char *data, unsigned char len, unsigned char alt);
    IOReturn getGpio(unsigned int bits, unsigned char *data, unsigned char len, unsigned char alt);

    // Sends the write block (when writeLen is not 0), then the read block
    // (when readLen is not 0; sent even after a failed write, unless the
    // device has gone), whose answer lands in its data area. Returns the
    // first failure, else 0. A block whose sub-address length is above 2,
    // whose data length is 0, or whose bytes do not fit in its given length
    // (at most kI2cCommandBlockSize) is refused with kIOReturnBadArgument
    // and that direction sends nothing.
    // Failed requests are logged ("orsino write error" / "orsino read error").
    IOReturn sendCommand(unsigned char *write, unsigned int writeLen, unsigned char *read,
                         unsigned int readLen);

    // Start and stop conditions of the following commands: (true, false) for
    // the first piece of a split transfer, (false, false) for the middle
    // ones, (false, true) for the last, (true, true) for whole transfers.
    IOReturn setCommandFormat(bool start, bool stop);
    IOReturn getI2CSpeed(unsigned char *out);
    IOReturn setI2CSpeed(unsigned char speed);

    // Selects an alternate setting of the held interface (the interface
    // number is not used).
    IOReturn selectInterface(unsigned char interface, unsigned char alternate);

    // The first call powers the bridge up; returns 0.
    IOReturn InitDevice();
    IOReturn powerUp();
    IOReturn powerDown();
    // Clears the initialised flag; the destructor calls it. Returns 0.
    IOReturn Release();

    // A request has been answered kIOReturnNoDevice.
    bool deviceGone() const { return mDeviceGone; }

    // Whether a command block of this sub-address and data length is one the
    // bridge takes and fits in kI2cCommandBlockSize.
    static bool commandBlockFits(int subLength, int dataLength);

private:
    IOReturn registerRequest(unsigned char requestType, unsigned char request, unsigned short reg,
                             unsigned char *data, unsigned char len);
    IOReturn vendorRequest(unsigned char requestType, unsigned char request, unsigned short value,
                           unsigned short index, unsigned short length, void *data);
    IOReturn i2cRequest(unsigned char *block, unsigned int blockLen, bool read);

    [[maybe_unused]] Device *mDevice; // kept for reference
    platform::UsbInterface *mInterface;
    bool mInitialised = false;
    bool mDeviceGone = false;
    unsigned char i2c_speed = 1;
    unsigned char noStop = 0;
    unsigned char noStart = 0;
};
