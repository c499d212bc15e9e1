/*
 * Stateless rules for device lookup, preview geometry, sound levels and log text; each result
 * depends on the arguments alone.
 */
#include "Tavrel/Pages/CaptureRecordingRules.h"

#include "Tavrel/Common/ContainString.h"
#include "Tavrel/Wizard/WizardState.h"

#include <cmath>

namespace tavrel {

std::string captureDeviceName(int64_t deviceModel) {
    switch (deviceModel) {
    case kDeviceLM52:
        return "ZAVRIK LM52";
    case kDeviceTQ300:
        return "ZAVRIK TQ300";
    default:
        return "NONE";
    }
}

int indexOfDeviceNamed(const std::vector<platform::CaptureDeviceRef> &devices,
                       const std::string &wantedName) {
    for (size_t i = 0; i < devices.size(); ++i) {
        // Null entries are passed over but still counted, so the index fits the caller's list.
        if (devices[i] && ui::IsContainString(devices[i]->localizedName(), wantedName))
            return int(i);
    }
    return -1;
}

PreviewRect aspectRaitoRect(double width, double height, int64_t aspect) {
    const int ratioW = aspect == 1 ? 16 : 4;
    const int ratioH = aspect == 1 ? 9 : 3;
    const int w = int(width);
    const int h = int(height);
    // Cross-multiplying compares the shapes without fractions. For 400 x 240 at 4:3, 1200 is not
    // below 960, so height limits: the width is 320 and x is 40.
    if (w * ratioH < h * ratioW) {
        const int fitted = w * ratioH / ratioW;
        return {0, (h - fitted) / 2, w, fitted};
    }
    const int fitted = h * ratioW / ratioH;
    return {(w - fitted) / 2, 0, fitted, h};
}

float audioInputGain(float v) {
    const double value = v;
    // Both branches meet at gain 1 for 2.5, so the slider has no jump there.
    if (value < 2.5)
        return float((2.5 - (2.5 - value)) / 2.5);
    return float((value - 2.5) * 2 + 1);
}

float levelMeterValueOfPower(float decibels) {
    return float(16.0 * std::pow(10.0, 0.04 * double(decibels)));
}

std::string fourcc(uint32_t code) {
    std::string text;
    // The shift must be signed: the loop ends when it reaches -8.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xff);
        if (!text.empty())
            text += ',';
        // Bytes from 0x80 up fail one of the two tests whether char is signed or not.
        text += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return text;
}

} // namespace tavrel
