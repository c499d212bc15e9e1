/*
 * Keeps observers in a map under growing handles, so walking it follows the order of adding.
 */
#include "Platform/usb/device_left_observers.h"

namespace platform {

int DeviceLeftObservers::add(UsbHost::DeviceLeftObserver observer) {
    std::lock_guard lock(mMutex);
    const int handle = mNextHandle++;
    mObservers.emplace(handle, std::move(observer));
    return handle;
}

void DeviceLeftObservers::remove(int handle) {
    std::lock_guard lock(mMutex);
    mObservers.erase(handle);
}

void DeviceLeftObservers::notify(uint16_t vendor, uint16_t product) {
    std::lock_guard lock(mMutex);
    // The mutex is not recursive, so an observer must not call add or remove here.
    for (const auto &[handle, observer] : mObservers)
        observer(vendor, product);
}

} // namespace platform
