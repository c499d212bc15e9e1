/*
 * Lists the audio devices, selects one by name and reads or writes its input volume element by
 * element. The volume methods take a shared_ptr to the selected device under mMutex and then query
 * the hardware unlocked. The mutex is not recursive, so code that holds it must not call the
 * locking accessors.
 */
#include "Tavrel/AudioVolume/ERInputVolumeControl.h"

#include "Tavrel/Device/TQ500/alog.h"

using platform::AudioDeviceID;
using platform::kAudioHardwareNoError;

// listAllAudioDevices() uses no members, so it can run while the object is still being built. A
// failed read leaves an empty list, not std::nullopt.
ERInputVolumeControl::ERInputVolumeControl() : mDeviceList(listAllAudioDevices()) {}

std::shared_ptr<ERAudioDevice> ERInputVolumeControl::selectedDevice() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSelectedDevice;
}

void ERInputVolumeControl::setSelectedDevice(std::shared_ptr<ERAudioDevice> device) {
    std::lock_guard<std::mutex> lock(mMutex);
    mSelectedDevice = std::move(device);
}

std::optional<ERInputVolumeControl::DeviceList> ERInputVolumeControl::deviceList() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mDeviceList;
}

void ERInputVolumeControl::setDeviceList(std::optional<DeviceList> list) {
    std::lock_guard<std::mutex> lock(mMutex);
    mDeviceList = std::move(list);
}

ERInputVolumeControl::DeviceList ERInputVolumeControl::listAllAudioDevices() const {
    platform::AudioHardware &hardware = platform::audioHardware();
    DeviceList list;
    std::vector<AudioDeviceID> ids;
    if (hardware.getDevices(ids) != kAudioHardwareNoError)
        return list;
    for (AudioDeviceID id : ids) {
        char name[kDeviceNameSize];
        std::string uid;
        // A device that fails either query is left out, and the rest are still listed.
        if (hardware.getDeviceNameCString(id, name, sizeof name) != kAudioHardwareNoError)
            continue;
        if (hardware.getDeviceUID(id, uid) != kAudioHardwareNoError)
            continue;
        list.push_back(std::make_shared<ERAudioDevice>(id, name, uid));
    }
    return list;
}

void ERInputVolumeControl::updateAudioDevicesList() {
    // The hardware is queried before the lock is taken, so readers of the properties do not wait
    // for it.
    DeviceList list = listAllAudioDevices();
    std::lock_guard<std::mutex> lock(mMutex);
    mDeviceList = std::move(list);
    mSelectedDevice = nullptr;
}

void ERInputVolumeControl::deleteAllDevicesList() {
    std::lock_guard<std::mutex> lock(mMutex);
    // The selection stays: mSelectedDevice shares ownership of its record, which outlives the
    // list.
    mDeviceList.reset();
}

bool ERInputVolumeControl::selectInputDevice(const std::string &name) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mDeviceList)
        return false;
    for (const auto &device : *mDeviceList) {
        // deviceName() takes the record's own lock while mMutex is held, so the lock order is
        // control first, then device.
        if (device->deviceName() == name) {
            mSelectedDevice = device;
            return true;
        }
    }
    return false;
}

bool ERInputVolumeControl::isVolumeGettableOnChannel(int channel) const {
    const auto device = selectedDevice();
    // Negative channels must stop here, since the cast below would turn -1 into 4294967295.
    if (!device || channel < 0)
        return false;
    return platform::audioHardware().hasInputVolume(device->deviceID(),
                                                    static_cast<uint32_t>(channel));
}

bool ERInputVolumeControl::isVolumeSettableOnChannel(int channel) const {
    const auto device = selectedDevice();
    if (!device || channel < 0)
        return false;
    bool settable = false;
    if (platform::audioHardware().isInputVolumeSettable(
            device->deviceID(), static_cast<uint32_t>(channel), settable) != kAudioHardwareNoError)
        return false;
    return settable;
}

int ERInputVolumeControl::numberOfInputChannels() const {
    const auto device = selectedDevice();
    if (!device)
        return -1;
    uint32_t channels = 0;
    if (platform::audioHardware().getInputChannelCount(device->deviceID(), channels) !=
        kAudioHardwareNoError)
        return -1;
    // The extra one is the master: a stereo input gives 3, for elements 0, 1 and 2.
    return static_cast<int>(channels) + 1;
}

float ERInputVolumeControl::getInputDeviceVolume() const {
    const auto device = selectedDevice();
    if (!device) {
        alogf("Error - No Audio Input Device is selected");
        return -1.0f;
    }
    platform::AudioHardware &hardware = platform::audioHardware();
    // Tries the master first, then the channels. A count of -1 ends the loop at once and leads to
    // the logged failure.
    for (int element = 0; element < numberOfInputChannels(); ++element) {
        float volume = 0.0f;
        if (isVolumeGettableOnChannel(element) &&
            hardware.getInputVolume(device->deviceID(), static_cast<uint32_t>(element), volume) ==
                kAudioHardwareNoError)
            return volume;
    }
    alogf("Error - unable to get volume for device");
    return -1.0f;
}

void ERInputVolumeControl::setInputDeviceVolume(float volume) {
    const auto device = selectedDevice();
    if (!device)
        return;
    platform::AudioHardware &hardware = platform::audioHardware();
    // With a count of -1 the loop does not run and nothing is written.
    for (int element = 0; element < numberOfInputChannels(); ++element) {
        if (isVolumeSettableOnChannel(element))
            hardware.setInputVolume(device->deviceID(), static_cast<uint32_t>(element), volume);
    }
}
