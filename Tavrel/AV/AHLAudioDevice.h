#pragma once

// One system audio device, seen in one direction: AHLAudioInput or
// AHLAudioOutput. A device object sizes the device's IO buffer to about
// 10 ms when it is made, lists its streams, and runs an IO procedure that
// hands every IO cycle to its delegate on the device's IO thread.
//
// Objects are shared (std::shared_ptr); the class operations of
// AHLAudioInput and AHLAudioOutput (allDevices, defaultDevice,
// deviceWithUID, deviceWithIODevice, initWithDeviceID) make new ones.
// Failing platform calls are logged (AHLAudioLog.h) and the operation goes
// on with what it has.
//
// The first use of the layer on an audio hardware installs a listener that
// posts AHLAudioHardwareDevicesDidChangeNotification, with classIdentity()
// as sender, on the hardware's notification thread whenever the device list
// changes.

#include "Platform/audio/audio_hardware.h"
#include "Tavrel/AV/AHLAudioDeviceDelegate.h"
#include "Tavrel/AV/AHLAudioStream.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class AHLAudioDevice {
public:
    virtual ~AHLAudioDevice(); // stops the device
    AHLAudioDevice(const AHLAudioDevice &) = delete;
    AHLAudioDevice &operator=(const AHLAudioDevice &) = delete;

    virtual bool isInput() const = 0;
    virtual const char *className() const = 0;

    // Not owned. Set it before start and keep it until after stop: the IO
    // thread reads it on every cycle.
    AHLAudioDeviceDelegate *delegate() const { return mDelegate.load(std::memory_order_acquire); }
    void setDelegate(AHLAudioDeviceDelegate *delegate) {
        mDelegate.store(delegate, std::memory_order_release);
    }

    platform::AudioDeviceID deviceID() const { return _deviceID; }
    std::string UID() const;
    // The name given with setName, else the device's own, read on every call.
    std::string name() const;
    // std::nullopt returns to the device's own name.
    void setName(std::optional<std::string> name);
    // One stream object per stream of the device in this direction.
    std::vector<std::shared_ptr<AHLAudioStream>> streams() const;
    // The first of streams(), or nullptr.
    std::shared_ptr<AHLAudioStream> stream() const;

    // Starts the IO procedure; true when it runs (also when it already ran).
    // Control thread, never an IO thread.
    bool start();
    // Once it returns no IO cycle runs and the delegate is not called again.
    // A stopped device is left alone. Control thread, never an IO thread.
    void stop();

    // The class's hash XOR the device ID.
    size_t hash() const;
    // The same class and the same device.
    bool isEqual(const AHLAudioDevice &other) const;
    bool operator==(const AHLAudioDevice &other) const { return isEqual(other); }
    // "<AHLAudioInput 0x...: name (id, In)>"
    std::string description() const;

    // The sender of AHLAudioHardwareDevicesDidChangeNotification.
    static const void *classIdentity();

protected:
    explicit AHLAudioDevice(platform::AudioDeviceID deviceID);

    // The rest of initWithDeviceID: sizes the IO buffer; false when the
    // device has no streams in this direction.
    bool setUp();

    // The platform look-ups behind the class operations (logged on failure;
    // kAudioObjectUnknown when there is nothing).
    static std::vector<platform::AudioDeviceID> systemDevices();
    static platform::AudioDeviceID systemDefaultDevice(bool input);
    static platform::AudioDeviceID systemDeviceForUID(const std::string &uid);
    static std::string systemUIDBelowRegistryEntry(const std::string &entry, bool input);

    // Installs the device-list listener on the hardware in use, once.
    static void initializeClass();

private:
    static void ioProc(platform::AudioDeviceID device, const AudioBufferList *inputData,
                       const AudioTimeStamp *inputTime, AudioBufferList *outputData,
                       const AudioTimeStamp *outputTime, void *clientData);

    platform::AudioHardware &mHardware; // the hardware the device belongs to
    std::atomic<AHLAudioDeviceDelegate *> mDelegate{nullptr};
    const platform::AudioDeviceID _deviceID;
    mutable std::mutex mNameMutex; // guards _name
    std::optional<std::string> _name;
    platform::AudioDeviceIOProcID _procID = 0; // control thread only
};

// The class operations of one direction.
template <class Device, bool kInput> class AHLAudioDeviceOfDirection : public AHLAudioDevice {
public:
    // The class's isInput.
    static constexpr bool kIsInput = kInput;
    bool isInput() const override { return kInput; }

    // nullptr for device 0 or a device without streams in this direction.
    static std::shared_ptr<Device> initWithDeviceID(platform::AudioDeviceID deviceID) {
        if (deviceID == platform::kAudioObjectUnknown)
            return nullptr;
        std::shared_ptr<Device> device(new Device(deviceID));
        return device->setUp() ? device : nullptr;
    }

    // Every system device with streams in this direction; empty when the
    // list cannot be read.
    static std::vector<std::shared_ptr<Device>> allDevices() {
        std::vector<std::shared_ptr<Device>> devices;
        for (platform::AudioDeviceID id : systemDevices()) {
            if (auto device = initWithDeviceID(id))
                devices.push_back(std::move(device));
        }
        return devices;
    }

    // The system's default device of this direction, or nullptr.
    static std::shared_ptr<Device> defaultDevice() {
        return initWithDeviceID(systemDefaultDevice(kInput));
    }

    // The device whose UID is uid, or nullptr.
    static std::shared_ptr<Device> deviceWithUID(const std::string &uid) {
        return initWithDeviceID(systemDeviceForUID(uid));
    }

    // The device of this direction whose audio hardware lies below the
    // hardware registry entry (a sysfs device path), or nullptr.
    static std::shared_ptr<Device> deviceWithIODevice(const std::string &registryEntry) {
        const std::string uid = systemUIDBelowRegistryEntry(registryEntry, kInput);
        return uid.empty() ? nullptr : deviceWithUID(uid);
    }

protected:
    using AHLAudioDevice::AHLAudioDevice;
};

class AHLAudioInput final : public AHLAudioDeviceOfDirection<AHLAudioInput, true> {
public:
    const char *className() const override { return "AHLAudioInput"; }

private:
    friend class AHLAudioDeviceOfDirection<AHLAudioInput, true>;
    using AHLAudioDeviceOfDirection::AHLAudioDeviceOfDirection;
};

class AHLAudioOutput final : public AHLAudioDeviceOfDirection<AHLAudioOutput, false> {
public:
    const char *className() const override { return "AHLAudioOutput"; }

private:
    friend class AHLAudioDeviceOfDirection<AHLAudioOutput, false>;
    using AHLAudioDeviceOfDirection::AHLAudioDeviceOfDirection;
};
