#include "Tavrel/Pages/InformationPageLogic.h"

#include "Platform/app/localization.h"
#include "Platform/app/program_info.h"
#include "Platform/app/workspace.h"
#include "Tavrel/Device/TQ500/alog.h"
#include "Tavrel/Pages/ConnectionPictures.h"
#include "Tavrel/Wizard/TamrinoMainLogic.h"

namespace tavrel {

using platform::localizedString;

namespace {

// Finish on an information page: the header, Back disabled, Next as Finish.
void showInformation(BaseViewLogic &page, const char *step, int32_t marker) {
    page.setImageNextBtn("BT_Finish");
    page.setStepTitle(localizedString("Information"), step, marker);
    page.EnableBackBtn(false);
    page.EnableNextBtn(true);
    page.setToolTipBackBtn(localizedString("TOOLTIP_Back"));
    page.setToolTipNextBtn(localizedString("TOOLTIP_Finish"));
}

} // namespace

NoDeviceViewLogic::NoDeviceViewLogic(PictureOutlet &deviceImage)
    : BaseViewLogic(kPageNoDevice), mDeviceImage(deviceImage) {}

void NoDeviceViewLogic::awakeFromNib() {
    mDeviceImage.showPicture(kDevicePicture);
}

void NoDeviceViewLogic::onSetActive() {
    showInformation(*this, "3-1", 3);
}

void NoDeviceViewLogic::onDoNext() {
    Exit();
}

int32_t NoDeviceViewLogic::getBackViewID() {
    return kPageConnection;
}

NoDeviceInstallViewLogic::NoDeviceInstallViewLogic(platform::Workspace &workspace)
    : NoDeviceInstallViewLogic(workspace,
                               [] { return platform::bundleResourcePath("DriverHelp", "html"); }) {}

NoDeviceInstallViewLogic::NoDeviceInstallViewLogic(platform::Workspace &workspace,
                                                   HelpPageLocator helpPage)
    : BaseViewLogic(kPageDriverMissing), mWorkspace(workspace), mHelpPage(std::move(helpPage)) {}

void NoDeviceInstallViewLogic::onSetActive() {
    showInformation(*this, "4-1", 4);
}

void NoDeviceInstallViewLogic::onDoNext() {
    Exit();
}

int32_t NoDeviceInstallViewLogic::getBackViewID() {
    return kPageConnection;
}

void NoDeviceInstallViewLogic::onInstall() {
    const std::filesystem::path page = mHelpPage ? mHelpPage() : std::filesystem::path();
    if (page.empty()) {
        alogf("The help page on the capture device's driver is missing");
        return;
    }
    if (!mWorkspace.openFile(page))
        alogf("The help page %s could not be opened", page.c_str());
}

} // namespace tavrel
