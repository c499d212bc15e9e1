#include "Tavrel/Device/RKDevice.h"

#include "Tavrel/Device/TQ500/TQ500.h"

std::vector<RKDeviceClass> device_classes() {
    return {{"TQ500", &TQ500::deviceIsConnected, &TQ500::getAttached}};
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
