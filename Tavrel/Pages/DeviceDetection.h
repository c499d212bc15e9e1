#pragma once

// Which capture device is attached, as the connection page finds out when
// the user presses Next.
//
// The search goes through the system's sound inputs first: a name that
// holds "ZAVRIK LM52" gives the LM52, else one that holds "ZAVRIK TQ300"
// the TQ300 (the first such input decides). With such an input, a video
// capture device bearing either name means the device is ready; without
// one its video driver is missing. Only when no such input exists is the
// TQ500 looked for. Names are compared byte for byte, letter case counting.
//
// Main thread (the page's Next). The probe is not owned; it must outlive
// the caller.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class CaptureBackend;
}

namespace tavrel {

// What the detection asks of the system.
class DeviceProbe {
public:
    virtual ~DeviceProbe() = default;
    // The names of the system's sound inputs, in the system's order. The
    // monitor of an output is no input and is not listed.
    virtual std::vector<std::string> audioInputNames() = 0;
    // The names of the video capture devices, in the system's order.
    virtual std::vector<std::string> videoDeviceNames() = 0;
    // Whether a TQ500 is plugged in (the simulated one when TQ500_SIMULATOR
    // is set).
    virtual bool isTQ500Connected() = 0;
};

// The system's devices: the sound inputs and video devices of the capture
// layer (PulseAudio sources without the monitors, the card names of the
// V4L2 video capture nodes; the virtual devices with
// SUITE_CAPTURE_BACKEND=virtual), and the driver's USB search for the
// TQ500 (RKDeviceIsConnected).
class SystemDeviceProbe final : public DeviceProbe {
public:
    // The capture layer's backend in use.
    SystemDeviceProbe();
    // A backend the caller keeps alive for the probe's lifetime.
    explicit SystemDeviceProbe(platform::CaptureBackend &backend);

    std::vector<std::string> audioInputNames() override;
    std::vector<std::string> videoDeviceNames() override;
    bool isTQ500Connected() override;

private:
    platform::CaptureBackend *mBackend; // null: the layer's backend in use
};

// The model of the first sound input naming an LM52 (2) or a TQ300 (3); 0
// when none does.
int64_t checkConnectDeviceEmpiaDevice(const std::vector<std::string> &audioInputNames);

// True when a video device bears the LM52's or the TQ300's name.
bool checkInstalledEmpiaDevice(const std::vector<std::string> &videoDeviceNames);

// The whole detection. True when a device was found; deviceModel then
// becomes 1 (TQ500), 2 (LM52), 3 (TQ300) or 4 (an LM52 or TQ300 sound input
// without its video device). When nothing is found it keeps its value.
bool checkConnectDevice(DeviceProbe &probe, int64_t &deviceModel);

} // namespace tavrel
