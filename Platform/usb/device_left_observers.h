#pragma once

// The list of "device left" observers a host keeps (UsbHost's
// addDeviceLeftObserver / removeDeviceLeftObserver).

#include "Platform/usb/host.h"

#include <map>
#include <mutex>

namespace platform {

class DeviceLeftObservers {
public:
    int add(UsbHost::DeviceLeftObserver observer);
    // Waits for a notification in progress, so the observer is not called
    // after this returns.
    void remove(int handle);
    // Calls every observer in the order they were added. Host thread.
    void notify(uint16_t vendor, uint16_t product);

private:
    std::mutex mMutex; // held while observers run
    std::map<int, UsbHost::DeviceLeftObserver> mObservers;
    int mNextHandle = 1;
};

} // namespace platform
