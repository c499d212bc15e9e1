#pragma once

// A wizard page's logic: the page contract the frame calls, and the
// services a page uses to reach the frame and the wizard's state.
//
// Every page's logic derives from this class (Step1ViewLogic and so on)
// and overrides what it needs of the contract; its widget (a BaseView)
// is thin over it. The frame calls the contract:
// - onKillActive on the current page before any switch (also a switch to
//   the same page, and the very first activation, so it must work on a page
//   that was never active) and at teardown;
// - onSetActive on the new page once it is current and shown;
// - onDoNext then getNextViewID on Next, onDoBack then getBackViewID on
//   Back; the frame switches only when the answer differs from the current
//   page. The defaults do nothing and answer the page's own ID (stay).
//
// Main thread only. The frame (WizardFrame) is set by the frame when it
// builds its page list and is not owned; the services do nothing (and
// answer 0) until it is set.

#include "Tavrel/Wizard/WizardFrame.h"

#include <cstdint>
#include <string>

namespace tavrel {

class BaseViewLogic {
public:
    explicit BaseViewLogic(int32_t viewID) : viewID(viewID) {}
    virtual ~BaseViewLogic() = default;
    BaseViewLogic(const BaseViewLogic &) = delete;
    BaseViewLogic &operator=(const BaseViewLogic &) = delete;

    // ---- The page contract -------------------------------------------------
    // Once, when the frame has become the page's frame and before any page
    // is activated: the page's own set-up that reads or writes the wizard's
    // state (page 4 loads the settings here).
    virtual void awakeFromNib() {}
    virtual void onSetActive() {}
    virtual void onKillActive() {}
    virtual void onDoNext() {}
    virtual void onDoBack() {}
    virtual int32_t getNextViewID() { return viewID; }
    virtual int32_t getBackViewID() { return viewID; }
    int32_t getViewID() const { return viewID; }

    // ---- Services ----------------------------------------------------------
    void setViewID(int32_t id) { viewID = id; }
    void setParent(WizardFrame *frame) { pParent = frame; }
    WizardFrame *parent() const { return pParent; }

    void EnableBackBtn(bool enabled);
    void EnableNextBtn(bool enabled);
    void ShowBackBtn(bool shown);
    // The header with the (localised) title and step text, then the markers.
    void setStepTitle(const std::string &title, const std::string &step, int32_t marker);
    void setImageNextBtn(const std::string &imageName);
    void setToolTipNextBtn(const std::string &text);
    void setToolTipBackBtn(const std::string &text);
    // 1 for OK, 0 for Cancel (also without a frame).
    int ShowAlertMessage(const std::string &message, bool yesNo);
    // The wizard's teardown, then the process ends with status 0. Return at
    // once after calling it: the page may have been released.
    void Exit();
    void onClickNextBtn();
    void onClickBackBtn();

    // The wizard's shared state; a page without a frame has one of its own.
    WizardState &state();

    std::string getRecordingFolder();
    // Replaces the recording folder, whole; false, and nothing changes, for
    // a path no recording could be written under (isUsableRecordingFolder).
    bool setRecordingFolder(const std::string &folder);
    std::string getRecordingFilename();
    void setRecordingFilename(const std::string &fileName);

private:
    int32_t viewID;
    WizardFrame *pParent = nullptr;
    WizardState mOwnState; // used only while no frame is set
};

} // namespace tavrel
