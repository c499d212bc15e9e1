#pragma once

// The recorder's modal settings dialog: the MP3 channel mode and sample
// rate (two combo boxes), the bit rate (a slider over the nine rates, its
// value shown as " %d Kbps") and the noise reduction (a check box and a
// level slider from -10 to 10). Every change goes to the controller at
// once: the noise reduction's switch and level take effect in the running
// audio and are saved with each step; the MP3 choices are kept for the next
// recording. Nothing is applied when the dialog closes; OK, Escape and the
// close button end its modal run with -1.
//
// Main thread (a dialog). The controller must outlive the dialog.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

namespace sondel {

class SondelController;

class SettingWindow final : public QDialog {
public:
    explicit SettingWindow(SondelController &parent, QWidget *window = nullptr);

    // The noise reduction's state, given before the dialog is shown.
    void setNoiseReductionDo(bool on, int32_t level);

    // Sets the controls from the controller and the state given; runs once,
    // when the dialog is first shown unless its opener ran it before.
    void windowDidLoad();

    // The combo boxes' choice: channels 0 for "Mono", else 1; rate 0 for
    // "44100 Hz", else 1.
    void comboValueChanged(QComboBox *sender);
    // A slider's value: the bit-rate index or the noise-reduction level.
    void sliderValueChanged(QSlider *sender);
    // The check box: the noise reduction on (1) or off (0).
    void onClickNosieReduction();
    void onClickOK() { done(-1); }
    void reject() override { done(-1); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    SondelController &idParent;
    bool bDoNosieReduction = false;
    int32_t nReductionLevel = 0;
    bool mLoaded = false;

    QComboBox *comboChannel;
    QComboBox *comboSamplerate;
    QSlider *sliderBitrate;
    QLabel *txBitrate;
    QSlider *sliderReductionLevel;
    QLabel *textNoiseReductionValue;
    QCheckBox *chkNoiseReduction;
};

} // namespace sondel
