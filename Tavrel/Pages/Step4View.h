#pragma once

// Page 4's widget: the time card (mTimeStatic, mTimeSlider, mTimeLabel) and
// the folder card (mFolderLabel, mPathControl, mSetFolderBtn), thin over
// Step4ViewLogic. The folder button opens a folder chooser (folders only)
// as a sheet on the wizard's window.
//
// Main thread (a widget).

#include "Tavrel/Pages/Step4ViewLogic.h"
#include "Tavrel/Wizard/BaseView.h"

class QFileDialog;
class QLabel;

namespace tavrel {

class BButton;
class BSlider;
class FolderPathControl;
struct PageContext;

class Step4View final : public BaseView, private Step4ViewOutlets {
public:
    explicit Step4View(const PageContext &context, QWidget *parent = nullptr);

    Step4ViewLogic &pageLogic() { return mLogic; }

    // The folder button's action: the chooser, starting in the recording
    // folder; its answer goes to the logic when it closes.
    void onGetRecordFolder();

private:
    void setTimeLabelText(const std::string &text) override;
    void setTimeSliderValue(int64_t minutes) override;
    void showRecordingFolder(const std::string &folder) override;

    QWidget *mWindow;
    QLabel *mTimeStatic;
    BSlider *mTimeSlider;
    QLabel *mTimeLabel;
    QLabel *mFolderLabel;
    FolderPathControl *mPathControl;
    BButton *mSetFolderBtn;
    Step4ViewLogic mLogic;
};

} // namespace tavrel
