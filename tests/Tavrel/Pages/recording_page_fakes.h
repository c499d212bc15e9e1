#pragma once

// Fakes for the two recording pages' logic tests (page 6 on the TQ500,
// page 7 on the LM52 or TQ300): the controls both pages show, as values
// the test reads back, a free space the test pins, the messages the
// alerts were asked, and the real wizard around the page under test.

#include "Tavrel/Common/FreeSpace.h"
#include "Tavrel/Pages/RecordingPageLogic.h"
#include "Tavrel/Wizard/TamrinoMainLogic.h"
#include "tests/support/recording_workspace.h"
#include "tests/support/ui/scripted_alerts.h"
#include "tests/support/wizard_fakes.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace recording_page_testing {

class FakeOutlets final : public tavrel::RecordingPageOutlets {
public:
    void setRecordButton(bool enabled, bool on) override {
        recordEnabled = enabled;
        recordOn = on;
    }
    void setRecordButtonEnabled(bool enabled) override { recordEnabled = enabled; }
    void setStopButton(bool enabled, bool on) override {
        stopEnabled = enabled;
        stopOn = on;
    }
    void setRecText(const std::string &t) override { recText = t; }
    void setAspectChoice(int64_t aspect) override { aspectChoice = aspect; }
    void setAspectRadiosEnabled(bool enabled) override { radiosEnabled = enabled; }
    void setTimeText(const std::string &t) override { timeText = t; }
    void setPercentText(const std::string &t) override { percentText = t; }
    void setTimeIndicator(int value) override { timeIndicator = value; }
    void setVolumeSlider(float value) override { slider = value; }
    void setVolumeText(const std::string &t) override { volumeText = t; }
    void setLevelMeterL(float value) override { meterL = value; }
    void setLevelMeterR(float value) override { meterR = value; }
    std::string fileName() const override { return name; }
    void setFileName(const std::string &n) override { name = n; }

    bool recordEnabled = false, recordOn = false, stopEnabled = false, stopOn = false;
    bool radiosEnabled = false;
    int64_t aspectChoice = -1;
    std::string recText, timeText, percentText, volumeText, name;
    int timeIndicator = -1;
    float slider = -1.0f, meterL = -1.0f, meterR = -1.0f;
};

class PinnedFreeSpace final : public ui::FreeSpace {
public:
    uint64_t freeSpaceFromFileOnDrive(const std::string &) const override { return bytes; }
    uint64_t bytes = 10'000'000'000;
};

// The alerts' messages, oldest first.
inline std::vector<std::string> askedMessages(const testing_support::ScriptedAlerts &alerts) {
    std::vector<std::string> messages;
    for (const auto &a : alerts.asked)
        messages.push_back(a.message);
    return messages;
}

// The real wizard frame with the page under test at its ID and recording
// pages at every other one; awake() hands them to the frame (which shows
// page 0).
class WizardAround {
public:
    WizardAround(tavrel::BaseViewLogic &page, ui::Alerts &alerts)
        : wizard(view, {alerts, workspace, {}, {}}) {
        for (int32_t id = 0; id < tavrel::kPageCount; ++id) {
            if (id == page.getViewID()) {
                mPages.push_back(&page);
                continue;
            }
            mOthers[id] = std::make_unique<testing_support::RecordingPage>(id, events);
            mPages.push_back(mOthers[id].get());
        }
    }
    // The recording page of that ID.
    testing_support::RecordingPage &other(int32_t id) { return *mOthers.at(id); }
    void awake() { wizard.awakeFromNib(mPages); }

    std::vector<std::string> events;
    testing_support::RecordingFrameView view;
    testing_support::RecordingWorkspace workspace;
    tavrel::TamrinoMainLogic wizard;

private:
    std::map<int32_t, std::unique_ptr<testing_support::RecordingPage>> mOthers;
    std::vector<tavrel::BaseViewLogic *> mPages;
};

} // namespace recording_page_testing
