/*
 * Gives locked access to one device record. Getters return copies made while the lock is held, so
 * a later setter cannot change what a caller already has. Each call locks by itself: two getters
 * in a row may return values from before and after a change, so they are no joint snapshot.
 */
#include "Tavrel/AudioVolume/ERAudioDevice.h"

ERAudioDevice::ERAudioDevice(platform::AudioDeviceID deviceID, std::string deviceName,
                             std::string deviceUID)
    : mDeviceID(deviceID), mDeviceName(std::move(deviceName)), mDeviceUID(std::move(deviceUID)) {}

platform::AudioDeviceID ERAudioDevice::deviceID() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mDeviceID;
}

void ERAudioDevice::setDeviceID(platform::AudioDeviceID deviceID) {
    std::lock_guard<std::mutex> lock(mMutex);
    mDeviceID = deviceID;
}

std::string ERAudioDevice::deviceName() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mDeviceName;
}

void ERAudioDevice::setDeviceName(std::string deviceName) {
    std::lock_guard<std::mutex> lock(mMutex);
    mDeviceName = std::move(deviceName);
}

std::string ERAudioDevice::deviceUID() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mDeviceUID;
}

void ERAudioDevice::setDeviceUID(std::string deviceUID) {
    std::lock_guard<std::mutex> lock(mMutex);
    mDeviceUID = std::move(deviceUID);
}
