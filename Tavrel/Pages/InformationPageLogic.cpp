/*
 * Gives two closing wizard pages their shared header and buttons, and leaves each subclass its one
 * extra: a picture or a help button. The subclasses pass their page id, step text and marker up to
 * the base, which applies them in onSetActive, and Finish goes straight to Exit().
 */
#include "Tavrel/Pages/InformationPageLogic.h"

#include "Platform/app/localization.h"
#include "Platform/app/program_info.h"
#include "Platform/app/workspace.h"
#include "Tavrel/Device/TQ500/alog.h"
#include "Tavrel/Pages/ConnectionPictures.h"
#include "Tavrel/Wizard/TamrinoMainLogic.h"

namespace tavrel {

using platform::localizedString;

// Keeps the step pointer without copying the text, so the text must outlive the page; both
// subclasses pass string literals.
InformationPageLogic::InformationPageLogic(int32_t viewID, const char *step, int32_t marker)
    : BaseViewLogic(viewID), mStep(step), mMarker(marker) {}

void InformationPageLogic::onSetActive() {
    setImageNextBtn("BT_Finish");
    setStepTitle(localizedString("Information"), mStep, mMarker);
    EnableBackBtn(false);
    EnableNextBtn(true);
    setToolTipBackBtn(localizedString("TOOLTIP_Back"));
    setToolTipNextBtn(localizedString("TOOLTIP_Finish"));
}

void InformationPageLogic::onDoNext() {
    Exit();
}

int32_t InformationPageLogic::getBackViewID() {
    return kPageConnection;
}

NoDeviceViewLogic::NoDeviceViewLogic(PictureOutlet &deviceImage)
    : InformationPageLogic(kPageNoDevice, "3-1", 3), mDeviceImage(deviceImage) {}

void NoDeviceViewLogic::awakeFromNib() {
    mDeviceImage.showPicture(kDevicePicture);
}

// The locator runs only when the button is pressed, so the bundle is searched anew each time.
NoDeviceInstallViewLogic::NoDeviceInstallViewLogic(platform::Workspace &workspace)
    : NoDeviceInstallViewLogic(workspace,
                               [] { return platform::bundleResourcePath("DriverHelp", "html"); }) {}

NoDeviceInstallViewLogic::NoDeviceInstallViewLogic(platform::Workspace &workspace,
                                                   HelpPageLocator helpPage)
    : InformationPageLogic(kPageDriverMissing, "4-1", 4), mWorkspace(workspace),
      mHelpPage(std::move(helpPage)) {}

void NoDeviceInstallViewLogic::onInstall() {
    // Calling an empty std::function would throw, so a missing locator is treated like an empty
    // path.
    const std::filesystem::path page = mHelpPage ? mHelpPage() : std::filesystem::path();
    if (page.empty()) {
        alogf("The help page on the capture device's driver is missing");
        return;
    }
    if (!mWorkspace.openFile(page))
        alogf("The help page %s could not be opened", page.c_str());
}

} // namespace tavrel
