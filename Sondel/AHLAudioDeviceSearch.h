#pragma once

// Sondel's way to find an audio device by a part of its name, over the
// audio device layer: the device's name, a containment test, the search of
// one direction (initWithDeviceName<AHLAudioInput> searches inputs,
// <AHLAudioOutput> outputs) and the brand's input (zavrikDevice).
//
// Main thread. Failing platform calls are written through the layer's log
// (AHLAudioLog.h; Sondel points it at the system log with
// AHLSetLogFunction(&AHLSystemLogLine)) and the search goes on with what it
// has: a name that cannot be read matches nothing, a device list that
// cannot be read finds nothing.

#include "Tavrel/AV/AHLAudioDevice.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The word in the names of the brand's devices ("ZAVRIK LM52").
inline constexpr const char *kZavrikDeviceNamePart = "ZAVRIK";

// The device's name, or nothing when it cannot be read (logged).
std::optional<std::string> nameOfInputDevicID(platform::AudioDeviceID deviceID);

// True when part occurs in string. An empty part occurs in no string.
bool ContainsString(const std::string &string, const std::string &part);

// Writes one line of the audio layer's log to the system log.
void AHLSystemLogLine(const char *line);

namespace sondel_audio_search {
// The system's devices with streams in the direction, in the system's
// order; empty when the list cannot be read (logged under operation).
std::vector<platform::AudioDeviceID> devicesOfDirection(bool input, const char *operation);
// The last device of the list whose name contains part, or
// kAudioObjectUnknown.
platform::AudioDeviceID lastDeviceNamed(const std::vector<platform::AudioDeviceID> &devices,
                                        const std::string &part);
} // namespace sondel_audio_search

// A new object of the class for the last device of its direction whose
// name contains part; nullptr when none does (an empty part matches none).
template <class Device>
std::shared_ptr<Device> initWithDeviceName(const std::string &part,
                                           const char *operation = "AHLAudioDevice::"
                                                                   "initWithDeviceName") {
    using namespace sondel_audio_search;
    return Device::initWithDeviceID(
        lastDeviceNamed(devicesOfDirection(Device::kIsInput, operation), part));
}

// An input whose name contains "ZAVRIK" (the last one listed), or nullptr.
std::shared_ptr<AHLAudioInput> zavrikDevice();
