/*
 * Searches for an audio device by listing the system's devices, keeping those with streams in one
 * direction, then testing each name for a given part. The header's template passes the result of
 * devicesOfDirection to lastDeviceNamed and builds an object from the ID that comes back;
 * zavrikDevice is that chain for inputs with a fixed part. No result is kept, so each search asks
 * the audio hardware again.
 */
#include "Sondel/AHLAudioDeviceSearch.h"

#include "Platform/app/system_log.h"
#include "Tavrel/AV/AHLAudioLog.h"

std::optional<std::string> nameOfInputDevicID(platform::AudioDeviceID deviceID) {
    std::string name;
    if (AHL_CHECK("nameOfInputDevicID", platform::audioHardware().getDeviceName(deviceID, name)) !=
        0)
        return std::nullopt;
    return name;
}

bool ContainsString(const std::string &string, const std::string &part) {
    // std::string::find reports an empty part at position 0, so without the first test it would
    // match every name.
    return !part.empty() && string.find(part) != std::string::npos;
}

void AHLSystemLogLine(const char *line) {
    systemLog("%s", line);
}

namespace sondel_audio_search {

std::vector<platform::AudioDeviceID> devicesOfDirection(bool input, const char *operation) {
    platform::AudioHardware &hardware = platform::audioHardware();
    std::vector<platform::AudioDeviceID> all;
    if (AHL_CHECK(operation, hardware.getDevices(all)) != 0)
        return {};
    const auto direction =
        input ? platform::AudioDirection::Input : platform::AudioDirection::Output;
    std::vector<platform::AudioDeviceID> devices;
    for (platform::AudioDeviceID device : all) {
        std::vector<platform::AudioStreamID> streams;
        // A device whose streams cannot be read is left out and the loop goes on. One with streams
        // both ways appears in the lists of both directions.
        if (AHL_CHECK(operation, hardware.getStreams(device, direction, streams)) == 0 &&
            !streams.empty())
            devices.push_back(device);
    }
    return devices;
}

platform::AudioDeviceID lastDeviceNamed(const std::vector<platform::AudioDeviceID> &devices,
                                        const std::string &part) {
    platform::AudioDeviceID found = platform::kAudioObjectUnknown;
    if (part.empty())
        return found;
    for (platform::AudioDeviceID device : devices) {
        const std::optional<std::string> name = nameOfInputDevicID(device);
        if (name && ContainsString(*name, part))
            found = device;
    }
    return found;
}

} // namespace sondel_audio_search

std::shared_ptr<AHLAudioInput> zavrikDevice() {
    return initWithDeviceName<AHLAudioInput>(kZavrikDeviceNamePart, "AHLAudioInput::zavrikDevice");
}
