#pragma once

// Page 7's tests' world: the virtual capture backend installed for the
// process (devices named as the test wants) and virtual audio hardware
// with the device's sound input (its input volume settable on the master
// and two channels, at 0.5) and an output for the monitoring.

#include "Platform/audio/virtual_audio_hardware.h"
#include "Platform/capture/virtual_capture_backend.h"

#include <string>

namespace capture_page_testing {

inline platform::VirtualCaptureDeviceSettings deviceNamed(std::string name) {
    platform::VirtualCaptureDeviceSettings settings;
    settings.name = std::move(name);
    return settings;
}

struct CaptureWorld {
    CaptureWorld() {
        platform::VirtualDeviceSettings input;
        input.name = "ZAVRIK LM52";
        input.uid = "lm52-input";
        input.direction = platform::AudioDirection::Input;
        input.inputVolume = {{true, true, 0.5f}, {true, true, 0.5f}, {true, true, 0.5f}};
        soundInput = audio.addDevice(input);
        platform::VirtualDeviceSettings output;
        output.name = "Speakers";
        output.uid = "speakers";
        output.keepsOutput = false;
        speakers = audio.addDevice(output);
    }

    platform::VirtualAudioHardware audio;
    platform::ScopedAudioHardware installedAudio{audio};
    platform::VirtualCaptureBackend backend;
    platform::ScopedCaptureBackend installedCapture{backend};
    platform::AudioDeviceID soundInput = 0;
    platform::AudioDeviceID speakers = 0;
};

} // namespace capture_page_testing
