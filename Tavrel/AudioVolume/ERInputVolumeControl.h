#pragma once

// Reads and sets the input (recording) volume of an audio device chosen by
// its exact name. Volumes run from 0.0 to 1.0, one element per channel:
// element 0 is the master, element n channel n - 1. Main thread only; the
// two properties may be read from any thread.

#include "Tavrel/AudioVolume/ERAudioDevice.h"

#include <memory>
#include <optional>
#include <vector>

class ERInputVolumeControl {
public:
    using DeviceList = std::vector<std::shared_ptr<ERAudioDevice>>;

    // Lists the devices; nothing selected.
    ERInputVolumeControl();

    // nullptr when nothing is selected.
    std::shared_ptr<ERAudioDevice> selectedDevice() const;
    void setSelectedDevice(std::shared_ptr<ERAudioDevice> device);
    // std::nullopt once deleteAllDevicesList dropped it.
    std::optional<DeviceList> deviceList() const;
    void setDeviceList(std::optional<DeviceList> list);

    // One record per system device whose name and UID can be read, in the
    // system's order; empty when the list cannot be read.
    DeviceList listAllAudioDevices() const;
    // Lists the devices again and clears the selection.
    void updateAudioDevicesList();
    // Empties and drops the list.
    void deleteAllDevicesList();
    // Selects the first listed device of exactly that name; false (the
    // selection unchanged) when there is none.
    bool selectInputDevice(const std::string &name);

    bool isVolumeGettableOnChannel(int channel) const;
    // false also when the question cannot be answered.
    bool isVolumeSettableOnChannel(int channel) const;
    // The elements the getter and setter visit: the input channels plus the
    // master; -1 when they cannot be read or nothing is selected.
    int numberOfInputChannels() const;
    // The first element's volume that can be read, or -1.0 (logged).
    float getInputDeviceVolume() const;
    // Writes the volume to every settable element; failures are ignored.
    void setInputDeviceVolume(float volume);

    // The longest device name read, with its NUL.
    static constexpr size_t kDeviceNameSize = 64;

private:
    mutable std::mutex mMutex; // guards the two properties
    std::shared_ptr<ERAudioDevice> mSelectedDevice;
    std::optional<DeviceList> mDeviceList;
};
