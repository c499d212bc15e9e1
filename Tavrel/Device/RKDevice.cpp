/*
 * Finds attached devices by asking each registered device class in turn; the first positive answer
 * wins. A ScopedDeviceClasses object replaces the built-in class list while it lives.
 */
#include "Tavrel/Device/RKDevice.h"

#include "Tavrel/Device/TQ500/TQ500.h"

#include <mutex>
#include <optional>

namespace {
std::mutex gClassesLock;
std::optional<std::vector<RKDeviceClass>> gReplacedClasses; // under gClassesLock
} // namespace

// Returns a copy, so callers run the class callbacks without holding gClassesLock.
std::vector<RKDeviceClass> device_classes() {
    std::lock_guard<std::mutex> lock(gClassesLock);
    if (gReplacedClasses)
        return *gReplacedClasses;
    return {{"TQ500", &TQ500::deviceIsConnected, &TQ500::getAttached}};
}

ScopedDeviceClasses::ScopedDeviceClasses(std::vector<RKDeviceClass> classes) {
    std::lock_guard<std::mutex> lock(gClassesLock);
    mHadPrevious = gReplacedClasses.has_value();
    if (mHadPrevious)
        mPrevious = *gReplacedClasses;
    gReplacedClasses = std::move(classes);
}

// Puts back the list saved at construction, so nested scopes must end in reverse order; with none
// saved, the built-in list applies again.
ScopedDeviceClasses::~ScopedDeviceClasses() {
    std::lock_guard<std::mutex> lock(gClassesLock);
    if (mHadPrevious)
        gReplacedClasses = std::move(mPrevious);
    else
        gReplacedClasses.reset();
}

bool RKDeviceIsConnected() {
    for (const RKDeviceClass &deviceClass : device_classes()) {
        if (deviceClass.deviceIsConnected())
            return true;
    }
    return false;
}

RKDeviceRef RKDeviceGetAttached() {
    for (const RKDeviceClass &deviceClass : device_classes()) {
        if (RKDeviceRef device = deviceClass.getAttached())
            return device;
    }
    return nullptr;
}
