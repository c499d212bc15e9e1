#pragma once

// The record of one listed audio device: its ID, name and UID. The name and
// UID are read and written whole under a lock, from any thread.

#include "Platform/audio/audio_hardware.h"

#include <mutex>
#include <string>

class ERAudioDevice {
public:
    ERAudioDevice() = default;
    ERAudioDevice(platform::AudioDeviceID deviceID, std::string deviceName, std::string deviceUID);

    platform::AudioDeviceID deviceID() const;
    void setDeviceID(platform::AudioDeviceID deviceID);
    std::string deviceName() const;
    void setDeviceName(std::string deviceName);
    std::string deviceUID() const;
    void setDeviceUID(std::string deviceUID);

private:
    mutable std::mutex mMutex; // guards the three fields
    platform::AudioDeviceID mDeviceID = platform::kAudioObjectUnknown;
    std::string mDeviceName;
    std::string mDeviceUID;
};
