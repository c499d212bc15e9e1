#pragma once

// A capture device without hardware: three still frames (the first white
// bytes, the other two zero bytes) served in turn, no sessions and no
// sound. Not among the known device classes.

#include "Tavrel/Device/RKDeviceProtocol.h"

#include <memory>

class RKDeviceDummy final : public RKDevice {
public:
    static constexpr unsigned long kFrameBytes = 640 * 480 * 2;
    static constexpr unsigned long kFrameCount = 3;

    static bool deviceIsConnected();
    // Null when the frame store cannot be allocated.
    static RKDeviceRef getAttached();

    // Do nothing; 0.
    int startPlayback() override;
    int stopPlayback() override;
    int setFormat(int format) override;
    // 640 and 480; both pointers are required.
    int getResolutionX(unsigned long *x, unsigned long *y) override;
    // The store, 614400 and 3; all pointers are required.
    int getBufs(unsigned char **bufs, unsigned long *size, unsigned long *count) override;
    // 0, 1, 2, 0, ... call after call; the pointer is required.
    int getFrame(unsigned long *index) override;
    // Ignored: no audio is ever delivered.
    void setAudioHook(AudioHook fn, void *ctx) override;
    // No session ever ends by itself: false.
    bool sessionEnded(IOReturn *status) override;

private:
    RKDeviceDummy() = default;
    bool init();

    std::unique_ptr<unsigned char[]> _bufs;
    unsigned long _index = 0;
};
