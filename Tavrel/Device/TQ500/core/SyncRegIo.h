#pragma once

// The main chip's register space (video decoder, IF demodulator and TV audio
// processor blocks) over I2C at 0x44: byte, 32-bit and multi-byte access, a
// read-modify-write and a bit-field write, and the TV audio processor's
// program: upload, read back, halt and restart.
//
// Register numbers are 16-bit and address bytes; a 32-bit register n spans
// bytes n to n + 3, least significant first (byte 0x415 is bits 8 to 15 of
// 0x414). A transfer sends the register number low byte first as its
// 2-byte sub-address.
//
// Every access returns 0, or kIOReturnError when the I2C transfer failed
// (its request error is in the log). One object exists per capture session;
// used by one thread at a time (lock and unlock do nothing). During an
// upload the bridge's command format applies to every I2C transfer, so
// nothing else may use the port then.

#include "Platform/usb/io_return.h"
#include "Tavrel/Device/TQ500/core/I2cRegisters.h"

class DriverI2C;

inline constexpr unsigned char kMainChipI2cAddress = 0x44;

class SyncRegIo {
public:
    // Audio processor states.
    static constexpr int kAudioRunning = 0;
    static constexpr int kAudioNotLoaded = 1; // after construction, or a failed upload
    static constexpr int kAudioHalted = 2;    // after an upload or a stop

    // Takes a reference on the port, halts the audio processor and reads the
    // chip revision (failures are not reported). The port must outlive this
    // object.
    explicit SyncRegIo(DriverI2C *i2c);
    ~SyncRegIo();
    SyncRegIo(const SyncRegIo &) = delete;
    SyncRegIo &operator=(const SyncRegIo &) = delete;

    // On failure the out-value is left as it was.
    IOReturn readByte(unsigned short reg, unsigned char *out);
    IOReturn readDword(unsigned short reg, unsigned int *out);
    IOReturn writeByte(unsigned short reg, unsigned char value);
    IOReturn writeDword(unsigned short reg, unsigned int value);
    // length bytes in one transfer (at most 250).
    IOReturn writeMultiByte(unsigned short reg, unsigned char *data, unsigned int length);
    IOReturn readByteNoLock(unsigned short reg, unsigned char *out);
    IOReturn readDwordNoLock(unsigned short reg, unsigned int *out);
    IOReturn writeByteNoLock(unsigned short reg, unsigned char value);
    IOReturn writeDwordNoLock(unsigned short reg, unsigned int value);
    IOReturn writeMultiByteNoLock(unsigned short reg, unsigned char *data, unsigned int length);

    // Writes (value & ~clear) | set; a failed read writes nothing.
    IOReturn readModifyWriteDword(unsigned short reg, unsigned int clear, unsigned int set);
    // Writes value into bits low to high of a byte (width 8) or 32-bit
    // (width 32) register, the rest as read; bits of value beyond the field
    // are dropped. kIOReturnError, with nothing sent, when low or high is
    // beyond the width; a failed read is returned and writes nothing.
    IOReturn RegMaskWrite(unsigned char width, unsigned short reg, unsigned char low,
                          unsigned char high, unsigned int value);
    // value shifted to the position of mask's lowest set bit; mask must not
    // be 0.
    static unsigned int Set_Field(unsigned int mask, unsigned int value);

    IOReturn setCommandFormat(bool start, bool stop);
    void lock() {}
    void unlock() {}

    // Uploads the audio processor's program (AudioFirmwareImage.h) to the
    // program-data port and leaves the processor halted. With a non-zero
    // revision the image is one I2C transfer split over its commands. A
    // failed piece ends the upload there: the transfer is closed, the
    // download flag cleared, the processor halted and the state left "not
    // loaded"; kIOReturnError. Without an image (one log line) nothing is
    // sent and kIOReturnNotFound is returned. The first argument is unused.
    IOReturn writeAudioFirmware(int, unsigned int revision);
    // Reads the program back in the processor's read-back mode until the
    // first difference, and halts the processor again in every case. Waits
    // at most one pass of the processor's address counter for it to reach 0.
    void verifyAudioFirmware(int);
    // Adds mask to the stop mask and halts a running processor; a stop mask
    // of exactly 2 or 4 also mutes the outputs. Returns the first failure.
    IOReturn stopAudioFirmware(unsigned int mask);
    // Removes mask from the stop mask and runs a halted processor (whatever
    // bits remain). Returns the write's status.
    IOReturn restartAudioFirmware(unsigned int mask);

    int audioProcessorState() const { return mAudioState; }
    int revisionNibble() const { return mRevision; }
    unsigned int stopMask() const { return mStopMask; }

private:
    IOReturn readModifyWriteByteNoLock(unsigned short reg, unsigned char clear, unsigned char set);
    IOReturn setAudioCommandNoLock(unsigned int command, unsigned int *ioValue);
    // Split, a failed piece after the first gets its transfer ended by
    // endSplitTransferNoLock.
    IOReturn sendProgramNoLock(const unsigned char *image, unsigned int size, bool split);
    // Ends a split transfer left open after a failed piece with one last
    // piece carrying the stop condition and `next`, the image byte due.
    void endSplitTransferNoLock(unsigned char next);

    DriverI2C *mI2c;
    I2cRegisters mRegisters; // the main chip at kMainChipI2cAddress
    int mAudioState = kAudioNotLoaded;
    int mRevision = 0;          // low 4 bits of register 0x100
    unsigned int mStopMask = 0; // bits of stopAudioFirmware not yet restarted
};
