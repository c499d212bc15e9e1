#include "Tavrel/Device/TQ500/core/SyncRegIo.h"

#include "Tavrel/Device/TQ500/core/AudioFirmwareImage.h"
#include "Tavrel/Device/TQ500/core/DriverI2C.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace {

// Main chip registers.
constexpr unsigned short kDownloadControl = 0x000; // bit 5 set while a program is downloaded
constexpr unsigned char kDownloadFlag = 0x20;
constexpr unsigned short kChipRevision = 0x100; // low 4 bits
// The audio processor: command in bits 24-31, address counter in bits 0-13,
// the data byte in bits 16-23 during read back.
constexpr unsigned short kAudioControl = 0x800;
constexpr unsigned short kStartAddressHigh = 0x801;
constexpr unsigned short kStartAddressLow = 0x800;
constexpr unsigned short kProgramData = 0x802;
constexpr unsigned short kDownloadSetting = 0x803;
constexpr unsigned char kDownloadSettingValue = 0x0B;
constexpr unsigned short kAudioOutputs = 0x8D0;
constexpr unsigned int kMuteAll = 0x1F000000;

constexpr unsigned int kHalt = 0x03;
constexpr unsigned int kRun = 0x13;
constexpr unsigned int kReadBack = 0x0F;
constexpr unsigned int kAddressCounterMask = 0x3FFF;
// A counter of 14 bits passes 0 within this many reads.
constexpr int kAddressCounterRange = 0x4000;

constexpr unsigned int kProgramPiece = 4;

constexpr unsigned int command(unsigned int cmd) {
    return cmd << 24;
}
constexpr unsigned int withCommand(unsigned int value, unsigned int cmd) {
    return (value & 0x00FFFFFF) | command(cmd);
}

} // namespace

SyncRegIo::SyncRegIo(DriverI2C *i2c) : mI2c(i2c), mRegisters(i2c, kMainChipI2cAddress, 2) {
    mI2c->addRef();
    writeDword(kAudioControl, command(kHalt));
    unsigned char revision = 0;
    if (readByte(kChipRevision, &revision) == kIOReturnSuccess)
        mRevision = revision & 0x0F;
}

SyncRegIo::~SyncRegIo() {
    mI2c->release();
}

IOReturn SyncRegIo::readByteNoLock(unsigned short reg, unsigned char *out) {
    return mRegisters.readByte(reg, out);
}

IOReturn SyncRegIo::readDwordNoLock(unsigned short reg, unsigned int *out) {
    return mRegisters.readDword(reg, out);
}

IOReturn SyncRegIo::writeByteNoLock(unsigned short reg, unsigned char value) {
    return mRegisters.writeByte(reg, value);
}

IOReturn SyncRegIo::writeDwordNoLock(unsigned short reg, unsigned int value) {
    return mRegisters.writeDword(reg, value);
}

IOReturn SyncRegIo::writeMultiByteNoLock(unsigned short reg, unsigned char *data,
                                         unsigned int length) {
    return mRegisters.write(reg, data, length);
}

IOReturn SyncRegIo::readByte(unsigned short reg, unsigned char *out) {
    lock();
    const IOReturn status = readByteNoLock(reg, out);
    unlock();
    return status;
}

IOReturn SyncRegIo::readDword(unsigned short reg, unsigned int *out) {
    lock();
    const IOReturn status = readDwordNoLock(reg, out);
    unlock();
    return status;
}

IOReturn SyncRegIo::writeByte(unsigned short reg, unsigned char value) {
    lock();
    const IOReturn status = writeByteNoLock(reg, value);
    unlock();
    return status;
}

IOReturn SyncRegIo::writeDword(unsigned short reg, unsigned int value) {
    lock();
    const IOReturn status = writeDwordNoLock(reg, value);
    unlock();
    return status;
}

IOReturn SyncRegIo::writeMultiByte(unsigned short reg, unsigned char *data, unsigned int length) {
    lock();
    const IOReturn status = writeMultiByteNoLock(reg, data, length);
    unlock();
    return status;
}

IOReturn SyncRegIo::readModifyWriteDword(unsigned short reg, unsigned int clear, unsigned int set) {
    unsigned int value = 0;
    if (const IOReturn status = readDword(reg, &value); status != kIOReturnSuccess)
        return status;
    return writeDword(reg, (value & ~clear) | set);
}

IOReturn SyncRegIo::readModifyWriteByteNoLock(unsigned short reg, unsigned char clear,
                                              unsigned char set) {
    unsigned char value = 0;
    if (const IOReturn status = readByteNoLock(reg, &value); status != kIOReturnSuccess)
        return status;
    return writeByteNoLock(reg, static_cast<unsigned char>((value & ~clear) | set));
}

IOReturn SyncRegIo::RegMaskWrite(unsigned char width, unsigned short reg, unsigned char low,
                                 unsigned char high, unsigned int value) {
    return registerFieldWrite(*this, width, reg, low, high, value);
}

unsigned int SyncRegIo::Set_Field(unsigned int mask, unsigned int value) {
    assert(mask != 0 && "mask");
    return value << std::countr_zero(mask);
}

IOReturn SyncRegIo::setCommandFormat(bool start, bool stop) {
    return mI2c->setCommandFormat(start, stop);
}

IOReturn SyncRegIo::setAudioCommandNoLock(unsigned int cmd, unsigned int *ioValue) {
    if (const IOReturn status = readDwordNoLock(kAudioControl, ioValue); status != kIOReturnSuccess)
        return status;
    return writeDwordNoLock(kAudioControl, withCommand(*ioValue, cmd));
}

IOReturn SyncRegIo::sendProgramNoLock(const unsigned char *image, unsigned int size, bool split) {
    // Four bytes a command, the rest one at a time; split, the first command
    // starts the transfer and the last one stops it.
    for (unsigned int offset = 0; offset < size;) {
        const unsigned int piece = size - offset >= kProgramPiece ? kProgramPiece : 1;
        if (split && setCommandFormat(offset == 0, offset + piece == size) != kIOReturnSuccess)
            return kIOReturnError;
        unsigned char bytes[kProgramPiece];
        std::copy(image + offset, image + offset + piece, bytes);
        const IOReturn status = piece == 1 ? writeByteNoLock(kProgramData, bytes[0])
                                           : writeMultiByteNoLock(kProgramData, bytes, piece);
        if (status != kIOReturnSuccess) {
            // The first piece opens the transfer; a later one that failed may
            // have left it open.
            if (split && offset > 0)
                endSplitTransferNoLock(image[offset]);
            return kIOReturnError;
        }
        offset += piece;
    }
    return kIOReturnSuccess;
}

void SyncRegIo::endSplitTransferNoLock(unsigned char next) {
    // A piece the bridge refused leaves the transfer open, and the bridge
    // then carries out nothing but its continuation. One more piece with the
    // stop condition ends it; a command carries at least one data byte, so
    // it is the refused piece's first one and the processor keeps a true
    // start of the image. When the failed piece already ended the transfer
    // on the bus, the bridge refuses this piece and nothing changes.
    if (setCommandFormat(false, true) == kIOReturnSuccess)
        writeByteNoLock(kProgramData, next);
}

IOReturn SyncRegIo::writeAudioFirmware(int, unsigned int revision) {
    lock();
    const std::optional<std::vector<unsigned char>> image = loadAudioFirmwareImage();
    if (!image) {
        unlock();
        return kIOReturnNotFound;
    }

    writeByteNoLock(kDownloadSetting, kDownloadSettingValue);
    readModifyWriteByteNoLock(kDownloadControl, 0, kDownloadFlag);
    writeByteNoLock(kStartAddressHigh, 0);
    writeByteNoLock(kStartAddressLow, 0);

    const bool split = revision != 0;
    const IOReturn result =
        sendProgramNoLock(image->data(), static_cast<unsigned int>(image->size()), split);
    // Back to whole transfers, so the steps below run as transfers of their
    // own (a failed piece has already had its transfer ended).
    if (split && setCommandFormat(true, true) != kIOReturnSuccess) {
        unlock();
        return kIOReturnError;
    }
    readModifyWriteByteNoLock(kDownloadControl, kDownloadFlag, 0);
    unsigned int control = 0;
    setAudioCommandNoLock(kHalt, &control);
    // A partly sent program must never be run.
    if (result == kIOReturnSuccess)
        mAudioState = kAudioHalted;
    unlock();
    return result;
}

void SyncRegIo::verifyAudioFirmware(int) {
    lock();
    const std::optional<std::vector<unsigned char>> image = loadAudioFirmwareImage();
    if (!image) {
        unlock();
        return;
    }
    unsigned int value = 0;
    bool ok = setAudioCommandNoLock(kReadBack, &value) == kIOReturnSuccess;
    for (int reads = 0; ok && (value & kAddressCounterMask) != 0 && reads < kAddressCounterRange;
         ++reads)
        ok = readDwordNoLock(kAudioControl, &value) == kIOReturnSuccess;

    if (ok && (value & kAddressCounterMask) == 0) {
        // Each address shows the second byte of its pair of image bytes.
        for (unsigned int i = 0; 2 * i + 1 < image->size(); ++i) {
            const unsigned char kept = (*image)[2 * i + 1];
            if ((value & kAddressCounterMask) != i || ((value >> 16) & 0xFF) != kept)
                break;
            if (readDwordNoLock(kAudioControl, &value) != kIOReturnSuccess)
                break;
        }
    }
    writeDwordNoLock(kAudioControl, withCommand(value, kHalt));
    unlock();
}

IOReturn SyncRegIo::stopAudioFirmware(unsigned int mask) {
    mStopMask |= mask;
    IOReturn result = kIOReturnSuccess;
    if (mAudioState == kAudioRunning) {
        result = writeDword(kAudioControl, command(kHalt));
        if (result == kIOReturnSuccess)
            mAudioState = kAudioHalted;
    }
    if (mStopMask == 2 || mStopMask == 4) {
        unsigned int outputs = 0;
        IOReturn status = readDword(kAudioOutputs, &outputs);
        if (status == kIOReturnSuccess)
            status = writeDword(kAudioOutputs, outputs | kMuteAll);
        if (result == kIOReturnSuccess)
            result = status;
    }
    return result;
}

IOReturn SyncRegIo::restartAudioFirmware(unsigned int mask) {
    mStopMask &= ~mask;
    if (mAudioState != kAudioHalted)
        return kIOReturnSuccess;
    const IOReturn status = writeDword(kAudioControl, command(kRun));
    if (status == kIOReturnSuccess)
        mAudioState = kAudioRunning;
    return status;
}
