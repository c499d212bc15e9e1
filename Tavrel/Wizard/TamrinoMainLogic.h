#pragma once

// The wizard frame's logic: the page list, switching pages, Next and Back,
// the header and the step markers, the buttons, alerts, help and about,
// and the teardown that runs once however the program ends. It owns the
// wizard's shared state; the pages (BaseViewLogic) and the widgets
// (WizardFrameView) are not owned and must outlive it or its teardown.
//
// Switching to page n (activeView): onKillActive on the current page, n
// becomes current, every other page is hidden and n shown, onSetActive on
// n. A page may press Next or Back from inside its onSetActive: that nested
// switch completes at once and stands. Pages are looked up by their ID;
// when none has the current ID no callback is sent and all pages stay
// hidden.
//
// Main thread only.

#include "Tavrel/Common/Alerts.h"
#include "Tavrel/Wizard/BaseViewLogic.h"
#include "Tavrel/Wizard/WizardFrame.h"
#include "Tavrel/Wizard/WizardFrameView.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {
class Workspace;
}

namespace tavrel {

// The page IDs.
enum PageID : int32_t {
    kPageSource = 0,        // Step1View
    kPageCable = 1,         // Step2View
    kPageConnection = 2,    // Step3View
    kPageNoDevice = 3,      // NoDeviceView
    kPageTimeAndFolder = 4, // Step4View
    kPageDriverMissing = 5, // NoDeviceInstallView
    kPageRecordTQ500 = 6,   // Step5View
    kPageRecordCapture = 7, // Step5ViewAV
    kPagePlayback = 8,      // Step6View
    kPageCount = 9,
};

// The page background of each page ID ("SubStep1" ...); empty for another.
std::string pageBackgroundName(int32_t viewID);

// "Step 3-1. T": the localised "Step", a blank, the step text, a point, a
// blank and the title.
std::string headerText(const std::string &title, const std::string &step);

// Whether marker m (1 to 6) is on for setStepMarker(n).
bool stepMarkerOn(int32_t n, int m);

// The menu item title with the product name's trade mark sign replaced by
// the registered sign ("ZAVRIK™ Palindor" becomes "ZAVRIK® Palindor").
std::string menuProductName(const std::string &title);

class TamrinoMainLogic final : public WizardFrame {
public:
    struct Services {
        ui::Alerts &alerts;
        platform::Workspace &workspace;
        // Opens the about box (the application delegate's OpenAboutWindow).
        std::function<void()> openAbout;
        // Ends the process; platform::exitProcess when empty.
        std::function<void(int status)> endProcess;
    };

    TamrinoMainLogic(WizardFrameView &view, Services services);
    // Runs the teardown when it has not run yet.
    ~TamrinoMainLogic() override;
    TamrinoMainLogic(const TamrinoMainLogic &) = delete;
    TamrinoMainLogic &operator=(const TamrinoMainLogic &) = delete;

    // Builds the wizard from its pages, in page-ID order: logs the start
    // lines, makes itself each page's frame, awakes every page (its
    // awakeFromNib, in page order), sets the first header,
    // markers, buttons and tool tips, and activates the current page
    // (page 0: its first onKillActive comes before its first onSetActive).
    void awakeFromNib(std::vector<BaseViewLogic *> pages);

    void activeView(int32_t viewID);
    // activeView with the current ID.
    void onActiveView();
    // The first page whose ID is the current one; nullptr when none.
    BaseViewLogic *getCurrentActiveView() const;
    int32_t selectedViewID() const { return mSelectViewID; }

    void onNext();
    void onBack();
    void onHelp();
    void onAbout();

    // The teardown: the current page's onKillActive, the pages released,
    // "$$======  End KTW  ========" logged. Once per frame: later calls do
    // nothing.
    void myDeleteObject();
    bool tornDown() const { return mTornDown; }

    // ---- WizardFrame (the pages' way to the frame) --------------------------
    void EnableBackBtn(bool enabled) override;
    void EnableNextBtn(bool enabled) override;
    void ShowBackBtn(bool shown) override;
    void setHeaderTitle(const std::string &title, const std::string &step) override;
    void setStepMarker(int32_t marker) override;
    void setImageNextBtn(const std::string &imageName) override;
    void setToolTipNextBtn(const std::string &text) override;
    void setToolTipBackBtn(const std::string &text) override;
    int ShowAlertMessage(const std::string &message, bool yesNo) override;
    void onClickNextBtn() override { onNext(); }
    void onClickBackBtn() override { onBack(); }
    // Teardown, then the end of the process with status 0.
    void Exit() override;
    WizardState &state() override { return mState; }

private:
    // The current page's step (onDoNext, onDoBack), then a switch to its
    // answer (getNextViewID, getBackViewID) when that is another page.
    void moveOn(void (BaseViewLogic::*step)(), int32_t (BaseViewLogic::*target)());

    WizardFrameView &mView;
    Services mServices;
    WizardState mState;
    std::vector<BaseViewLogic *> mViewArray;
    int32_t mSelectViewID = 0;
    bool mTornDown = false;
};

} // namespace tavrel
