#pragma once

// The controls both recording pages show, on the page's background
// "SubStep5": the two level meters (audioLevelMeterL, audioLevelMeterR)
// and the volume slider with its label (mVoulmeSlider, mVoulmeText) under
// the preview, the status line, percent and progress bar (mTimeText,
// mPercentText, mTimeIndicator) at the bottom, and in the card beside the
// preview the name field (mFileNameText, captioned by mSecondText), the
// 4:3 and 16:9 radios (mRadio43, mRadio169), Record (mRec), Stop (mStop),
// full screen (mFullScreen) and the hint text (mRecText). It is the
// pages' RecordingPageOutlets; connectTo() sends the controls' actions to
// the page's logic.
//
// The fixed frames are the pages' own, with the origin at the lower left
// of the 580 x 380 page (converted with ui::topLeft).
//
// Main thread (widgets). The controls are children of the page.

#include "Tavrel/Pages/RecordingPageLogic.h"

#include <QPoint>
#include <QRectF>

class QLabel;
class QLineEdit;
class QWidget;

namespace tavrel {

class BButton;
class BFilenameFormatter;
class BLevelIndicator;
class BRadioButton;
class BSlider;

inline constexpr double kRecordingPageHeight = 380;
// captureView's frame.
inline constexpr QRectF kCaptureViewFrame{26, 115.5, 320, 240};

// The rectangle of a lower-left frame of the page, in the page's widget
// coordinates.
QRect recordingPageRect(const QRectF &bottomLeft);

class RecordingPageControls final : public RecordingPageOutlets {
public:
    // The slider's steps per unit of volume.
    static constexpr int kSliderSteps = 1000;

    explicit RecordingPageControls(QWidget *page);

    // The actions of the controls go to the logic, which must outlive the
    // controls.
    void connectTo(RecordingPageLogic &logic);
    // A double-click at `position` (page coordinates) inside the preview,
    // while the preview stands in the page, toggles full screen; false when
    // the click was not one.
    bool doubleClickedAt(const QWidget &preview, QPoint position);

    // RecordingPageOutlets
    void setRecordButton(bool enabled, bool on) override;
    void setRecordButtonEnabled(bool enabled) override;
    void setStopButton(bool enabled, bool on) override;
    void setRecText(const std::string &text) override;
    void setAspectChoice(int64_t aspect) override;
    void setAspectRadiosEnabled(bool enabled) override;
    void setTimeText(const std::string &text) override;
    void setPercentText(const std::string &text) override;
    void setTimeIndicator(int value) override;
    void setVolumeSlider(float value) override;
    void setVolumeText(const std::string &text) override;
    void setLevelMeterL(float value) override;
    void setLevelMeterR(float value) override;
    std::string fileName() const override;
    void setFileName(const std::string &name) override;

private:
    QWidget *mPage;
    RecordingPageLogic *mLogic = nullptr; // after connectTo
    BButton *mRec;
    BButton *mStop;
    BSlider *mVoulmeSlider;
    QLabel *mVoulmeText;
    QLabel *mTimeText;
    QLabel *mPercentText;
    BLevelIndicator *mTimeIndicator;
    BButton *mFullScreen;
    QLabel *mSecondText;
    QLabel *mRecText;
    QLineEdit *mFileNameText;
    BFilenameFormatter *filenameFormatter;
    QLabel *mAspectText;
    BRadioButton *mRadio43;
    BRadioButton *mRadio169;
    BLevelIndicator *audioLevelMeterL;
    BLevelIndicator *audioLevelMeterR;
};

} // namespace tavrel
