#pragma once

// Device discovery: the list of known device classes and the two questions
// asked of all of them in turn. It sits above the drivers, which know only
// the protocol (RKDeviceProtocol.h).
//
// Every device class also has two class operations, as static members:
// `static bool deviceIsConnected()` (is such a device plugged in?) and
// `static RKDeviceRef getAttached()` (an object for the first one, or null).

#include "Tavrel/Device/RKDeviceProtocol.h"

#include <vector>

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
