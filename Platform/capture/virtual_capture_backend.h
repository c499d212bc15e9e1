#pragma once

// Capture devices made up for tests and headless runs: named devices that
// give a moving picture and a tone in real time, stamped on the monotonic
// clock from one origin per device, and come and go on demand.
//
// A/V sync pair: once every sync interval, measured from the device's
// origin, the picture whose time span holds the instant is white (a flash)
// and the sound carries a 1 ms full-scale burst (a click) from that very
// instant, so a recording shows where its picture and sound lie against
// each other.
//
// Threads: every call is any thread; each started source runs on a thread
// of its own. Adding and removing post the device notices on the main
// thread; removing a device ends its running sources with an error.

#include "Platform/capture/capture_device.h"

#include <chrono>
#include <mutex>

namespace platform {

struct VirtualCaptureDeviceSettings {
    std::string name = "ZAVRIK LM52";
    std::string uniqueID; // "" gives "virtual-N"
    bool providesVideo = true;
    bool providesAudio = true;
    // Picture sizes offered, and their layout.
    std::vector<std::pair<int32_t, int32_t>> sizes{{640, 480}, {720, 576}};
    OSType pixelFormat = kCVPixelFormatType_422YpCbCr8;
    MediaTime frameDuration{1001, 30000, true};
    double sampleRate = 48000.0;
    uint32_t channels = 2;
    double toneFrequency = 1000.0;
    float toneAmplitude = 0.25f;
    std::chrono::milliseconds syncInterval{1000};
    // Inputs cannot be made (another program holds the device).
    bool busy = false;
};

class VirtualCaptureBackend final : public CaptureBackend {
public:
    VirtualCaptureBackend();
    ~VirtualCaptureBackend() override;

    CaptureDeviceRef addDevice(const VirtualCaptureDeviceSettings &settings);
    // Nothing for a device that is not listed.
    void removeDevice(const CaptureDeviceRef &device);

    std::vector<CaptureDeviceRef> devicesWithMediaType(CaptureMediaType type) override;

private:
    std::mutex mLock; // guards the list
    std::vector<CaptureDeviceRef> mDevices;
    int mNextNumber = 1;
};

} // namespace platform
