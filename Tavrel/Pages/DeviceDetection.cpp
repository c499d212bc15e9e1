/*
 * Turns the device names a probe reports into a model number. checkConnectDevice drives the
 * search: it asks the probe for sound inputs first, for video devices only when an input matched,
 * and for the TQ500 only when none did. The two Empia checks work on plain lists of names and need
 * no probe.
 */
#include "Tavrel/Pages/DeviceDetection.h"

#include "Platform/capture/capture_device.h"
#include "Tavrel/Common/ContainString.h"
#include "Tavrel/Device/RKDevice.h"
#include "Tavrel/Wizard/WizardState.h"

namespace tavrel {

namespace {

constexpr const char *kLM52Name = "ZAVRIK LM52";
constexpr const char *kTQ300Name = "ZAVRIK TQ300";

std::vector<std::string> namesOf(platform::CaptureBackend &backend,
                                 platform::CaptureMediaType type) {
    std::vector<std::string> names;
    for (const platform::CaptureDeviceRef &device : backend.devicesWithMediaType(type))
        names.push_back(device->localizedName());
    return names;
}

} // namespace

// A null backend puts the choice off to each query, which asks platform::captureBackend() anew.
SystemDeviceProbe::SystemDeviceProbe() : mBackend(nullptr) {}

SystemDeviceProbe::SystemDeviceProbe(platform::CaptureBackend &backend) : mBackend(&backend) {}

std::vector<std::string> SystemDeviceProbe::audioInputNames() {
    return namesOf(mBackend ? *mBackend : platform::captureBackend(),
                   platform::CaptureMediaType::Audio);
}

std::vector<std::string> SystemDeviceProbe::videoDeviceNames() {
    return namesOf(mBackend ? *mBackend : platform::captureBackend(),
                   platform::CaptureMediaType::Video);
}

bool SystemDeviceProbe::isTQ500Connected() {
    return RKDeviceIsConnected();
}

int64_t checkConnectDeviceEmpiaDevice(const std::vector<std::string> &audioInputNames) {
    // The order of the inputs outranks the order of the models: a TQ300 listed before an LM52
    // gives the TQ300.
    for (const std::string &name : audioInputNames) {
        if (ui::IsContainString(name, kLM52Name))
            return kDeviceLM52;
        if (ui::IsContainString(name, kTQ300Name))
            return kDeviceTQ300;
    }
    return 0;
}

bool checkInstalledEmpiaDevice(const std::vector<std::string> &videoDeviceNames) {
    for (const std::string &name : videoDeviceNames) {
        if (ui::IsContainString(name, kLM52Name) || ui::IsContainString(name, kTQ300Name))
            return true;
    }
    return false;
}

bool checkConnectDevice(DeviceProbe &probe, int64_t &deviceModel) {
    if (const int64_t candidate = checkConnectDeviceEmpiaDevice(probe.audioInputNames())) {
        // The two names need not agree: an LM52 sound input with only a TQ300 video device still
        // gives kDeviceLM52.
        deviceModel =
            checkInstalledEmpiaDevice(probe.videoDeviceNames()) ? candidate : kDeviceDriverMissing;
        return true;
    }
    if (probe.isTQ500Connected()) {
        deviceModel = kDeviceTQ500;
        return true;
    }
    return false;
}

} // namespace tavrel
