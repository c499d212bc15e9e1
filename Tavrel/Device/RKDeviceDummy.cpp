/*
 * Hands out three still pictures from one heap block, so code written against RKDevice can run
 * without a device attached. getAttached runs init before it gives the object away, so getBufs can
 * rely on the store being there; after that only getFrame changes state.
 */
#include "Tavrel/Device/RKDeviceDummy.h"

#include <cassert>
#include <cstring>
#include <new>

bool RKDeviceDummy::deviceIsConnected() {
    return true;
}

RKDeviceRef RKDeviceDummy::getAttached() {
    std::shared_ptr<RKDeviceDummy> device(new (std::nothrow) RKDeviceDummy);
    if (!device || !device->init())
        return nullptr;
    return device;
}

bool RKDeviceDummy::init() {
    _bufs.reset(new (std::nothrow) unsigned char[kFrameCount * kFrameBytes]);
    if (!_bufs)
        return false;
    memset(_bufs.get(), 0xFF, kFrameBytes);
    // Frames 1 and 2 start 614,400 bytes in and take the remaining 1,228,800 bytes.
    memset(_bufs.get() + kFrameBytes, 0, (kFrameCount - 1) * kFrameBytes);
    _index = 0;
    return true;
}

int RKDeviceDummy::startPlayback() {
    return 0;
}

int RKDeviceDummy::stopPlayback() {
    return 0;
}

int RKDeviceDummy::setFormat(int) {
    return 0;
}

int RKDeviceDummy::getResolutionX(unsigned long *x, unsigned long *y) {
    assert(x && "x");
    assert(y && "y");
    *x = 640;
    *y = 480;
    return 0;
}

int RKDeviceDummy::getBufs(unsigned char **bufs, unsigned long *size, unsigned long *count) {
    assert(bufs && "bufs");
    assert(size && "size");
    assert(count && "count");
    *bufs = _bufs.get();
    *size = kFrameBytes;
    *count = kFrameCount;
    return 0;
}

int RKDeviceDummy::getFrame(unsigned long *index) {
    assert(index && "index");
    *index = _index;
    // Steps after the store, so the first call gives 0; after 2, (2 + 1) % 3 is 0 again.
    _index = (_index + 1) % kFrameCount;
    return 0;
}

void RKDeviceDummy::setAudioHook(AudioHook, void *) {}

bool RKDeviceDummy::sessionEnded(IOReturn *) {
    return false;
}
