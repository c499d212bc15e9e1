#pragma once

// Fakes for the setup pages' tests: a device probe that answers from the
// test's lists and counts how often the TQ500 was asked for, and the
// pages' outlets as values the test reads back.

#include "Tavrel/Pages/ChoiceButtons.h"
#include "Tavrel/Pages/DeviceDetection.h"
#include "Tavrel/Pages/PictureOutlet.h"
#include "Tavrel/Pages/Step4ViewLogic.h"

#include <map>
#include <string>
#include <vector>

namespace pages_testing {

class FakeDeviceProbe final : public tavrel::DeviceProbe {
public:
    std::vector<std::string> audioInputNames() override { return audio; }
    std::vector<std::string> videoDeviceNames() override { return video; }
    bool isTQ500Connected() override {
        ++tq500Asked;
        return tq500;
    }

    std::vector<std::string> audio;
    std::vector<std::string> video;
    bool tq500 = false;
    int tq500Asked = 0;
};

struct RecordedButtons final : tavrel::ChoiceButtons {
    void setChoiceEnabled(int64_t index, bool enabled) override { enabledByIndex[index] = enabled; }
    // The indices of the disabled buttons.
    std::vector<int64_t> disabled() const {
        std::vector<int64_t> result;
        for (const auto &[index, enabled] : enabledByIndex)
            if (!enabled)
                result.push_back(index);
        return result;
    }
    std::map<int64_t, bool> enabledByIndex;
};

struct RecordedPicture final : tavrel::PictureOutlet {
    void showPicture(const std::string &imageName) override { shown.push_back(imageName); }
    std::vector<std::string> shown;
};

struct RecordedStep4 final : tavrel::Step4ViewOutlets {
    void setTimeLabelText(const std::string &text) override { label = text; }
    void setTimeSliderValue(int64_t minutes) override { slider = minutes; }
    void showRecordingFolder(const std::string &folder) override { pathControl = folder; }
    std::string label;
    int64_t slider = -1;
    std::string pathControl;
};

} // namespace pages_testing
