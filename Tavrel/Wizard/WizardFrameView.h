#pragma once

// The wizard frame's widgets as its logic (TamrinoMainLogic) drives them:
// the header line, the six step markers, Back and Next, and the pages'
// visibility. TamrinoMain implements it over its Qt widgets; the frame's
// tests record the calls (tests/support/wizard_fakes.h).
//
// Main thread only. Pages are named by their place in the frame's page
// list (0 to 8, the list being in page-ID order).

#include <cstddef>
#include <string>

namespace tavrel {

class WizardFrameView {
public:
    virtual ~WizardFrameView() = default;

    virtual void setHeaderText(const std::string &text) = 0;
    // marker: 1 to 6.
    virtual void setStepMarkerOn(int marker, bool on) = 0;
    virtual void setStepMarkerEnabled(int marker, bool enabled) = 0;

    virtual void setBackEnabled(bool enabled) = 0;
    virtual void setNextEnabled(bool enabled) = 0;
    virtual void setBackShown(bool shown) = 0;
    // A named image of the program; false (and Next unchanged) when the
    // program has no image of that name.
    virtual bool setNextImage(const std::string &imageName) = 0;
    virtual void setNextToolTip(const std::string &text) = 0;
    virtual void setBackToolTip(const std::string &text) = 0;

    virtual void setPageShown(std::size_t index, bool shown) = 0;
    // Teardown: the pages are let go. Called once, possibly from inside a
    // page's callback (a Finish button), so a page must not be destroyed
    // before that callback has returned.
    virtual void releasePages() = 0;
};

} // namespace tavrel
