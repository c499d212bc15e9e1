#pragma once

// A capture device as the rest of the system sees it: the RKDevice
// protocol, the list of known device classes and the two questions asked of
// all of them in turn.
//
// Every device class also has two class operations, as static members:
// `static bool deviceIsConnected()` (is such a device plugged in?) and
// `static RKDeviceRef getAttached()` (an object for the first one, or null).

#include "Platform/app/notification_center.h"
#include "Platform/usb/io_return.h"
#include "Tavrel/Device/TQ500/AudioHook.h"
#include "Tavrel/Device/TQ500/PictureHook.h"

#include <cstdint>
#include <memory>
#include <vector>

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
    // away, kIOReturnExclusiveAccess when another program held it, or the
    // status of the step that failed.
    virtual bool sessionEnded(IOReturn *status) = 0;
};

using RKDeviceRef = std::shared_ptr<RKDevice>;

// A device class: its name and its class operations.
struct RKDeviceClass {
    const char *name;
    bool (*deviceIsConnected)();
    RKDeviceRef (*getAttached)();
};

// The known device classes, in the order they are asked: TQ500 alone
// (unless a test replaced them).
std::vector<RKDeviceClass> device_classes();

// Tests: the known device classes are `classes` for the lifetime of the
// object (a device of the test's own in place of the TQ500). Not nested
// across threads.
class ScopedDeviceClasses {
public:
    explicit ScopedDeviceClasses(std::vector<RKDeviceClass> classes);
    ~ScopedDeviceClasses();
    ScopedDeviceClasses(const ScopedDeviceClasses &) = delete;
    ScopedDeviceClasses &operator=(const ScopedDeviceClasses &) = delete;

private:
    std::vector<RKDeviceClass> mPrevious;
    bool mHadPrevious;
};

// True as soon as one known class has a device plugged in.
bool RKDeviceIsConnected();
// The first object a known class gives, or null.
RKDeviceRef RKDeviceGetAttached();
