#pragma once

// A capture device as the rest of the system sees it: the RKDevice
// protocol, which every device object implements. Device discovery
// (RKDevice.h) finds the device objects; the drivers depend on this header
// alone.

#include "Platform/app/notification_center.h"
#include "Platform/usb/io_return.h"
#include "Tavrel/Device/TQ500/AudioHook.h"
#include "Tavrel/Device/TQ500/PictureHook.h"

#include <cstdint>
#include <memory>

// Posted (on the main thread when there is one) with the device object as
// sender when its device went away during a capture session.
using platform::RKDeviceDidDisconnectNotification;

class RKDevice {
public:
    virtual ~RKDevice() = default;

    // Starts a capture session; it runs on threads of its own and nothing of
    // its outcome is returned (see sessionEnded). Returns 0.
    virtual int startPlayback() = 0;
    // Ends the session and returns once it has ended. Returns 0.
    virtual int stopPlayback() = 0;
    // The cable for the next session: 0 composite, 1 S-Video.
    virtual int setFormat(int format) = 0;
    // The picture size, 640 x 480.
    virtual int getResolutionX(unsigned long *x, unsigned long *y) = 0;
    // The frame store: its base, the size of one frame (614,400 bytes:
    // 640 x 480 pixels, Cb Y Cr Y) and the number of frames.
    virtual int getBufs(unsigned char **bufs, unsigned long *size, unsigned long *count) = 0;
    // The number of the frame to show now.
    virtual int getFrame(unsigned long *index) = 0;
    // The consumer's audio hook, called on the device's audio thread with
    // this object as its device (null stops delivery). It may be replaced at
    // any time; once this returns the previous one is no longer running.
    // From inside the hook it is refused (and logged): it would wait for
    // itself.
    virtual void setAudioHook(AudioHook fn, void *ctx) = 0;
    // The consumer's picture hook, called on the device's video thread with
    // this object as its device for every picture the device completes, each
    // once and in order (null stops delivery). It may be replaced at any
    // time; once this returns the previous one is no longer running. A
    // device that completes no pictures of its own (still frames) keeps
    // this default, which ignores the hook: nothing of it is recorded.
    virtual void setPictureHook(PictureHook fn, void *ctx) {
        (void)fn;
        (void)ctx;
    }
    // How the latest session ended: false while one is starting or running
    // (or none has run); true once it has, with its final status:
    // kIOReturnSuccess when stopped, kIOReturnNoDevice when the device went
    // away, kIOReturnExclusiveAccess when another program held it, the lost
    // packets' status (kIOUSBNotSent2Err) when a whole second came with
    // nothing usable, or the status of the step that failed.
    virtual bool sessionEnded(IOReturn *status) = 0;
};

using RKDeviceRef = std::shared_ptr<RKDevice>;
