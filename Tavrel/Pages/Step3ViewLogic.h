#pragma once

// Page 2, the connection: a picture of how the chosen source is connected
// by the chosen cable, and the device detection when Next is pressed
// (DeviceDetection.h). Next goes to the no-device page when nothing was
// found, to the driver page for an LM52 or TQ300 sound input without its
// video device, else to the time and folder page. Back goes to the cable
// page.
//
// Main thread. The picture and the probe are not owned and outlive the
// logic.

#include "Tavrel/Pages/DeviceDetection.h"
#include "Tavrel/Pages/PictureOutlet.h"
#include "Tavrel/Wizard/BaseViewLogic.h"

namespace tavrel {

class Step3ViewLogic final : public BaseViewLogic {
public:
    Step3ViewLogic(PictureOutlet &connectImage, DeviceProbe &probe);

    // The first picture, before the page is first shown.
    void awakeFromNib() override;

    void onSetActive() override;
    void onDoNext() override;
    int32_t getNextViewID() override;
    int32_t getBackViewID() override;

    // The connection picture of that index (ConnectionPictures.h).
    void putConnect(int64_t index);
    // Detects the device: g_DeviceModel and mbConnectDevice.
    void checkConnectDevice();

    // Whether the last detection found a device.
    bool connectDevice() const { return mbConnectDevice; }

private:
    PictureOutlet &mConnectImage;
    DeviceProbe &mProbe;
    bool mbConnectDevice = false;
};

} // namespace tavrel
