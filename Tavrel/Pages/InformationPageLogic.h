#pragma once

// The two information pages that end the wizard: page 3, no capture device
// found (NoDeviceViewLogic), and page 5, an LM52 or TQ300 found without its
// video driver (NoDeviceInstallViewLogic), whose button opens the help page
// on the driver shipped with the program. On both, Back is disabled, Next
// is Finish and ends the program (Exit), and Back would go to the
// connection page.
//
// Main thread. The outlets and the workspace are not owned and outlive the
// logic.

#include "Tavrel/Pages/PictureOutlet.h"
#include "Tavrel/Wizard/BaseViewLogic.h"

#include <filesystem>
#include <functional>

namespace platform {
class Workspace;
}

namespace tavrel {

// What the two pages share: the header "Information" with the page's step
// text and marker, Back disabled, Next as Finish, which ends the program.
class InformationPageLogic : public BaseViewLogic {
public:
    void onSetActive() override;
    void onDoNext() override;
    int32_t getBackViewID() override;

protected:
    InformationPageLogic(int32_t viewID, const char *step, int32_t marker);

private:
    const char *mStep;
    int32_t mMarker;
};

class NoDeviceViewLogic final : public InformationPageLogic {
public:
    explicit NoDeviceViewLogic(PictureOutlet &deviceImage);

    // The device picture.
    void awakeFromNib() override;

private:
    PictureOutlet &mDeviceImage;
};

class NoDeviceInstallViewLogic final : public InformationPageLogic {
public:
    // Where the help page is; empty when the program has none.
    using HelpPageLocator = std::function<std::filesystem::path()>;

    // The help page among the program's bundle resources (DriverHelp.html).
    explicit NoDeviceInstallViewLogic(platform::Workspace &workspace);
    NoDeviceInstallViewLogic(platform::Workspace &workspace, HelpPageLocator helpPage);

    // The button: the help page opens with the workspace service. Without
    // a help page nothing opens (a log line says so) and the page stays.
    void onInstall();

private:
    platform::Workspace &mWorkspace;
    HelpPageLocator mHelpPage;
};

} // namespace tavrel
