#pragma once

// The rules of page 7, the recording page of the LM52 and the TQ300 (the
// devices with a system driver, recorded through the capture layer): which
// device it takes, where the picture goes in the preview, the sound's gain
// for the volume slider, the meters' values and the four-character codes
// of its log lines.
//
// Pure functions; any thread.

#include "Platform/capture/capture_device.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

// The device name page 7 looks for: "ZAVRIK LM52" for the LM52 (model 2),
// "ZAVRIK TQ300" for the TQ300 (3), otherwise "NONE" (which no device
// bears).
std::string captureDeviceName(int64_t deviceModel);

// The index of the first device whose localised name holds `wantedName`
// (byte-wise), or -1.
int indexOfDeviceNamed(const std::vector<platform::CaptureDeviceRef> &devices,
                       const std::string &wantedName);

// A rectangle in whole points.
struct PreviewRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PreviewRect &, const PreviewRect &) = default;
};

// The largest rectangle of the picture's shape (16:9 for aspect 1, else
// 4:3) centred in a box of the given size (truncated to whole points), in
// integer arithmetic: for 320 x 240, 4:3 gives (0, 0, 320, 240) and 16:9
// (0, 30, 320, 180). Centred, so the same in top-left and bottom-left
// coordinates.
PreviewRect aspectRaitoRect(double width, double height, int64_t aspect);

// The gain of the recorded and monitored sound for volume slider value v
// (0.001 to 5): v / 2.5 below 2.5 (up to just under 1), from there
// (v - 2.5) x 2 + 1 (1 to 6); computed in double precision, kept as a
// float.
float audioInputGain(float v);

// A level meter's value for a channel's average power in dB:
// 16 x 10^(0.04 x dB) (0 dB gives 16, -25 dB 1.6, -50 dB 0.16).
float levelMeterValueOfPower(float decibels);

// A four-character code as its characters, most significant first,
// separated by commas ("2,v,u,y"); bytes that are no printable ASCII show
// as '?'.
std::string fourcc(uint32_t code);

} // namespace tavrel
