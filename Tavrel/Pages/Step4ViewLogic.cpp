/*
 * Keeps the time limit and the recording folder in step between the working values, the stored
 * settings and the page's controls. awakeFromNib loads the settings; afterwards a slider move or
 * an accepted folder updates the working value first and the store second. Next picks the
 * recording page from the device model in the wizard state.
 */
#include "Tavrel/Pages/Step4ViewLogic.h"

#include "Platform/app/localization.h"
#include "Platform/app/workspace.h"
#include "Tavrel/Common/RecordingNames.h"
#include "Tavrel/Device/TQ500/alog.h"
#include "Tavrel/Wizard/TamrinoMainLogic.h"

namespace tavrel {

using platform::localizedString;

// A case-sensitive search at any position: "es-MX" gives 13, while "de-ES" gives 15 because its ES
// is in capitals.
int timeCaptionPointSize(const std::string &firstLanguage) {
    const bool spanish = firstLanguage.find("es") != std::string::npos;
    const bool french = firstLanguage.find("fr") != std::string::npos;
    return spanish && !french ? 13 : 15;
}

Step4ViewLogic::Step4ViewLogic(Step4ViewOutlets &outlets, platform::PreferenceDomain &prefs,
                               platform::Workspace &workspace)
    : BaseViewLogic(kPageTimeAndFolder), mOutlets(outlets), mSettings(prefs),
      mWorkspace(workspace) {}

void Step4ViewLogic::awakeFromNib() {
    loadRecordSetting();
    mOutlets.showRecordingFolder(getRecordingFolder());
}

void Step4ViewLogic::loadRecordSetting() {
    WizardState &wizard = state();
    wizard.g_RecordingTime = mSettings.loadRecordingTime();
    const std::string stored = mSettings.loadRecordingFolder();
    // An empty or refused stored folder leaves taken false, and the default folder is then used
    // without being written to the settings.
    const bool taken = !stored.empty() && setRecordingFolder(stored);
    wizard.g_SpeakerVolume = mSettings.loadSpeakerVolume();
    if (!taken)
        setRecordingFolder(defaultRecordingFolder().string());
    // A folder that cannot be made is still the recording folder: the
    // recording page then reports that it cannot record there.
    createRecordingFolder(getRecordingFolder());
}

void Step4ViewLogic::onSetActive() {
    setStepTitle(localizedString("Title_4"), "4", 4);
    EnableBackBtn(true);
    EnableNextBtn(true);
    setTimeLabel(state().g_RecordingTime);
    mOutlets.setTimeSliderValue(state().g_RecordingTime);
}

int32_t Step4ViewLogic::getNextViewID() {
    switch (state().g_DeviceModel) {
    case kDeviceTQ500:
        alogf("Find TQ500");
        return kPageRecordTQ500;
    case kDeviceLM52:
        alogf("Find LM52");
        return kPageRecordCapture;
    case kDeviceTQ300:
        alogf("Find TQ300");
        return kPageRecordCapture;
    default:
        return kPageNoDevice;
    }
}

int32_t Step4ViewLogic::getBackViewID() {
    return kPageConnection;
}

void Step4ViewLogic::onUpdateTimeSlider(double position) {
    const int64_t minutes = recordingTimeFromSlider(position);
    state().g_RecordingTime = minutes;
    // Below the minimum the handle is put at the minutes now in use, or it would stand lower than
    // the label says. Step4View blocks the slider's signal there, so this method does not run
    // again.
    if (position < static_cast<double>(kMinRecordingTime))
        mOutlets.setTimeSliderValue(minutes);
    setTimeLabel(minutes);
    saveRecordTime();
}

void Step4ViewLogic::setTimeLabel(int64_t minutes) {
    mOutlets.setTimeLabelText(timeLabelText(minutes));
}

void Step4ViewLogic::saveRecordTime() {
    mSettings.saveRecordTime(state().g_RecordingTime);
}

bool Step4ViewLogic::openPanelDidEnd(int returnCode, const std::string &folder) {
    if (returnCode != 1 || !saveRecordFolder(folder))
        return false;
    mOutlets.showRecordingFolder(getRecordingFolder());
    return true;
}

bool Step4ViewLogic::saveRecordFolder(const std::string &folder) {
    // Existence is checked first because setRecordingFolder already changes the folder in use; the
    // settings are written only after both tests pass.
    if (!isExistingFolder(folder) || !setRecordingFolder(folder))
        return false;
    mSettings.saveRecordFolder(folder);
    return true;
}

void Step4ViewLogic::pathControlDoubleClick(const std::string &component) {
    mWorkspace.openFile(component);
}

// Tests only, without changing the folder; the change waits for pathControlAcceptDrop.
bool Step4ViewLogic::pathControlValidateDrop(const std::string &folder) const {
    return isExistingFolder(folder) && ui::isUsableRecordingFolder(folder);
}

bool Step4ViewLogic::pathControlAcceptDrop(const std::string &folder) {
    return saveRecordFolder(folder);
}

} // namespace tavrel
