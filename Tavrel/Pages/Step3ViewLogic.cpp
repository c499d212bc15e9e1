/*
 * Shows a picture for the chosen source and cable, probes for the device when Next is pressed, and
 * picks the following page from the result. The choices come in through the shared wizard state;
 * the result of the probe is kept in mbConnectDevice and g_DeviceModel, so onDoNext has to run
 * before getNextViewID is asked.
 */
#include "Tavrel/Pages/Step3ViewLogic.h"

#include "Platform/app/localization.h"
#include "Tavrel/Pages/ConnectionPictures.h"
#include "Tavrel/Wizard/TamrinoMainLogic.h"

namespace tavrel {

using platform::localizedString;

Step3ViewLogic::Step3ViewLogic(PictureOutlet &connectImage, DeviceProbe &probe)
    : BaseViewLogic(kPageConnection), mConnectImage(connectImage), mProbe(probe) {}

void Step3ViewLogic::awakeFromNib() {
    mConnectImage.showPicture(kFirstConnectionPicture);
}

void Step3ViewLogic::onSetActive() {
    setStepTitle(localizedString("Title_3"), "3", 3);
    EnableBackBtn(true);
    EnableNextBtn(true);
    setImageNextBtn("BT_Next");
    setToolTipBackBtn(localizedString("TOOLTIP_Back"));
    setToolTipNextBtn(localizedString("TOOLTIP_Next"));
    putConnect(
        connectionPictureIndex(state().g_SelectInputVideoPlayer, state().g_SelectVideoCable));
}

void Step3ViewLogic::putConnect(int64_t index) {
    mConnectImage.showPicture(connectionPictureName(index));
}

void Step3ViewLogic::onDoNext() {
    checkConnectDevice();
}

void Step3ViewLogic::checkConnectDevice() {
    mbConnectDevice = tavrel::checkConnectDevice(mProbe, state().g_DeviceModel);
}

// Before any detection mbConnectDevice is false, so the answer is the no-device page whatever
// g_DeviceModel holds.
int32_t Step3ViewLogic::getNextViewID() {
    if (!mbConnectDevice)
        return kPageNoDevice;
    return state().g_DeviceModel == kDeviceDriverMissing ? kPageDriverMissing : kPageTimeAndFolder;
}

int32_t Step3ViewLogic::getBackViewID() {
    return kPageCable;
}

} // namespace tavrel
