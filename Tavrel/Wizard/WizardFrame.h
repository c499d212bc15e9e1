#pragma once

// What a page reaches on the wizard frame: the Back and Next buttons, the
// header and the step markers, alerts, the page flow and the end of the
// program, and the wizard's shared state. Pages call these through their
// BaseViewLogic services; the frame (TamrinoMainLogic) implements them, and
// a page's logic tests give the page a fake (tests/support/wizard_fakes.h).
//
// Main thread only. A call from inside a page callback is allowed: Next
// and Back may switch pages from a page's onSetActive (the nested switch
// completes at once). The frame is not owned by the pages and outlives
// them.

#include "Tavrel/Wizard/WizardState.h"

#include <cstdint>
#include <string>

namespace tavrel {

class WizardFrame {
public:
    virtual ~WizardFrame() = default;

    virtual void EnableBackBtn(bool enabled) = 0;
    virtual void EnableNextBtn(bool enabled) = 0;
    virtual void ShowBackBtn(bool shown) = 0;
    // The header: the localised "Step", the step text, a point and the title
    // ("Step 3-1. Information"). Texts are given localised.
    virtual void setHeaderTitle(const std::string &title, const std::string &step) = 0;
    // Markers 1 to n on for n = 1..5; all six on for 6 and 7; all off else.
    virtual void setStepMarker(int32_t marker) = 0;
    // The named image of the program (Images.h) on Next: "BT_Next",
    // "BT_Finish". A name without an image leaves Next as it was.
    virtual void setImageNextBtn(const std::string &imageName) = 0;
    virtual void setToolTipNextBtn(const std::string &text) = 0;
    virtual void setToolTipBackBtn(const std::string &text) = 0;

    // A modal alert over the wizard window with the (localised) message,
    // "OK" and, when yesNo, "Cancel": 1 for OK, 0 for Cancel.
    virtual int ShowAlertMessage(const std::string &message, bool yesNo) = 0;

    // Next and Back as if pressed: the current page's onDoNext and
    // getNextViewID (onDoBack, getBackViewID), then a switch when the answer
    // differs from the current page.
    virtual void onClickNextBtn() = 0;
    virtual void onClickBackBtn() = 0;

    // The wizard's teardown (the current page's onKillActive, the pages
    // released, the end line logged), then the end of the process with exit
    // status 0. The page's Finish buttons call it. It may return (a test's
    // frame does): the caller returns at once, touching nothing of its own.
    virtual void Exit() = 0;

    virtual WizardState &state() = 0;
};

} // namespace tavrel
