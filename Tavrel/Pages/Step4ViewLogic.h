#pragma once

// Page 4, the time limit and the recording folder. It loads the wizard's
// settings once, when it is made (WizardSettings.h), and makes the
// recording folder when it does not exist; every move of the time slider
// stores the limit, and a folder chosen in the folder chooser or dropped on
// the path control is stored. Only an existing folder is taken (a dropped
// file, say, is refused and the folder stays). Next goes to the recording
// page of the detected device and logs which device it found; Back goes to
// the connection page.
//
// Main thread. The outlets, the preference domain and the workspace are
// not owned and outlive the logic.

#include "Tavrel/Pages/WizardSettings.h"
#include "Tavrel/Wizard/BaseViewLogic.h"

#include <string>

namespace platform {
class PreferenceDomain;
class Workspace;
} // namespace platform

namespace tavrel {

// The page's controls as the logic sets them.
class Step4ViewOutlets {
public:
    virtual ~Step4ViewOutlets() = default;
    virtual void setTimeLabelText(const std::string &text) = 0;      // mTimeLabel
    virtual void setTimeSliderValue(int64_t minutes) = 0;            // mTimeSlider
    virtual void showRecordingFolder(const std::string &folder) = 0; // mPathControl
};

// The time caption's size in points: 13 when the user's first language
// names Spanish and not French ("es", "es-MX"), else 15.
int timeCaptionPointSize(const std::string &firstLanguage);

class Step4ViewLogic final : public BaseViewLogic {
public:
    Step4ViewLogic(Step4ViewOutlets &outlets, platform::PreferenceDomain &prefs,
                   platform::Workspace &workspace);

    // The settings load, then the path control shows the folder.
    void awakeFromNib() override;
    void loadRecordSetting();

    void onSetActive() override;
    int32_t getNextViewID() override;
    int32_t getBackViewID() override;

    // The time slider moved to that position.
    void onUpdateTimeSlider(double position);
    void setTimeLabel(int64_t minutes);
    void saveRecordTime();

    // The folder chooser ended: return code 1 (OK) with the chosen folder;
    // anything else changes nothing. False when the folder was not taken.
    bool openPanelDidEnd(int returnCode, const std::string &folder);
    // The folder becomes the recording folder and is stored; false, and
    // nothing changes, for a path that is no existing folder or that no
    // recording could be written under.
    bool saveRecordFolder(const std::string &folder);

    // The path control: a double-clicked component opens in the file
    // browser; a drag is shown as taken only for a folder; a drop is a
    // choice of the folder.
    void pathControlDoubleClick(const std::string &component);
    bool pathControlValidateDrop(const std::string &folder) const;
    bool pathControlAcceptDrop(const std::string &folder);

private:
    Step4ViewOutlets &mOutlets;
    WizardSettings mSettings;
    platform::Workspace &mWorkspace;
};

} // namespace tavrel
