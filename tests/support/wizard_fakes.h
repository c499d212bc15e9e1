#pragma once

// Fakes for the wizard's logic tests (link the tavrel library):
// - FakeWizardFrame: the frame as a page's logic sees it (WizardFrame); it
//   records what the page asks for, answers alerts from a script and owns
//   a WizardState of its own. Give it to the page with setParent().
// - RecordingFrameView: the frame's widgets (WizardFrameView) as values the
//   test reads back.
// - RecordingPage: a page that writes each callback it gets into a shared
//   event list ("6:set", "6:kill", "3:next", ...), answers the Next and
//   Back targets it is given, and can run code inside its callbacks (a
//   page that moves on by itself from onSetActive, a Finish button).
// Main thread, like the wizard.

#include "Tavrel/Wizard/BaseViewLogic.h"
#include "Tavrel/Wizard/WizardFrame.h"
#include "Tavrel/Wizard/WizardFrameView.h"
#include "tests/support/ui/scripted_alerts.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

class FakeWizardFrame final : public tavrel::WizardFrame {
public:
    void EnableBackBtn(bool enabled) override { backEnabled = enabled; }
    void EnableNextBtn(bool enabled) override { nextEnabled = enabled; }
    void ShowBackBtn(bool shown) override { backShown = shown; }
    void setHeaderTitle(const std::string &title, const std::string &step) override {
        headerTitle = title;
        headerStep = step;
    }
    void setStepMarker(int32_t marker) override { stepMarker = marker; }
    void setImageNextBtn(const std::string &imageName) override { nextImage = imageName; }
    void setToolTipNextBtn(const std::string &text) override { nextToolTip = text; }
    void setToolTipBackBtn(const std::string &text) override { backToolTip = text; }
    int ShowAlertMessage(const std::string &message, bool yesNo) override {
        return alerts.ShowAlertMessage(message, yesNo);
    }
    void onClickNextBtn() override { ++nextClicks; }
    void onClickBackBtn() override { ++backClicks; }
    void Exit() override { ++exits; }
    tavrel::WizardState &state() override { return wizardState; }

    bool backEnabled = false;
    bool nextEnabled = false;
    bool backShown = true;
    std::string headerTitle, headerStep;
    int32_t stepMarker = 0;
    std::string nextImage, nextToolTip, backToolTip;
    int nextClicks = 0, backClicks = 0, exits = 0;
    // Script the answers with alerts.answer(1) / answer(0); alerts.asked
    // lists what was shown.
    ScriptedAlerts alerts;
    tavrel::WizardState wizardState;
};

class RecordingFrameView final : public tavrel::WizardFrameView {
public:
    explicit RecordingFrameView(std::size_t pageCount = 9) : pageShown(pageCount, false) {}

    void setHeaderText(const std::string &text) override { header = text; }
    void setStepMarkerOn(int marker, bool on) override { markerOn.at(marker - 1) = on; }
    void setStepMarkerEnabled(int marker, bool enabled) override {
        markerEnabled.at(marker - 1) = enabled;
    }
    void setBackEnabled(bool enabled) override { backEnabled = enabled; }
    void setNextEnabled(bool enabled) override { nextEnabled = enabled; }
    void setBackShown(bool shown) override { backShown = shown; }
    bool setNextImage(const std::string &imageName) override {
        nextImage = imageName;
        return true;
    }
    void setNextToolTip(const std::string &text) override { nextToolTip = text; }
    void setBackToolTip(const std::string &text) override { backToolTip = text; }
    void setPageShown(std::size_t index, bool shown) override { pageShown.at(index) = shown; }
    void releasePages() override { ++releases; }

    // The indices of the pages shown now.
    std::vector<std::size_t> shownPages() const {
        std::vector<std::size_t> shown;
        for (std::size_t i = 0; i < pageShown.size(); ++i)
            if (pageShown[i])
                shown.push_back(i);
        return shown;
    }

    std::string header;
    std::array<bool, 6> markerOn{};
    std::array<bool, 6> markerEnabled{true, true, true, true, true, true};
    bool backEnabled = false, nextEnabled = false, backShown = true;
    std::string nextImage, nextToolTip, backToolTip;
    std::vector<bool> pageShown;
    int releases = 0;
};

class RecordingPage : public tavrel::BaseViewLogic {
public:
    RecordingPage(int32_t id, std::vector<std::string> &events)
        : BaseViewLogic(id), mEvents(events), nextID(id), backID(id) {}

    void onSetActive() override {
        record("set");
        if (whenActivated)
            whenActivated(*this);
    }
    void onKillActive() override { record("kill"); }
    void onDoNext() override {
        record("next");
        if (whenNext)
            whenNext(*this);
    }
    void onDoBack() override { record("back"); }
    int32_t getNextViewID() override { return nextID; }
    int32_t getBackViewID() override { return backID; }

private:
    std::vector<std::string> &mEvents;

public:
    int32_t nextID;
    int32_t backID;
    std::function<void(RecordingPage &)> whenActivated;
    std::function<void(RecordingPage &)> whenNext;

private:
    void record(const char *what) { mEvents.push_back(std::to_string(getViewID()) + ":" + what); }
};

} // namespace testing_support
