#pragma once

// The recorder's window contents, painted from Sondel's skin: the two level
// meters and spectrum displays, the record and stop button with the
// recording's status and progress, the input list, the volume slider, the
// recording folder, the time limit's three fields with their stepper, the
// table of recordings with play and delete, and the settings and folder
// buttons. It shows what the controller hands it (SondelControllerView)
// and passes the user's actions to the controller.
//
// Every control's objectName is its outlet name (baseSkinView, levL,
// btnRecord, textHour, tableView, ...). The frames are the skin's, given
// from its lower left corner and placed with the placement rule.
//
// The time fields: the field being edited is shown in the focus colour,
// the other two in the normal colour, 0.2 s after a field is clicked, set
// or left with Tab; the stepper continues from the focused field's value
// and writes its own into that field. Return, Tab and the up and down
// arrows never leave a field (the arrows step it when released).
//
// Main thread (a widget). The controller, scheduler and workspace must
// outlive the view; the view tells the controller when it goes.

#include "Platform/app/scheduler.h"
#include "Platform/app/workspace.h"
#include "Sondel/Controller/SondelController.h"
#include "Sondel/Window/RecordingTable.h"
#include "Sondel/Window/TimeStepper.h"
#include "Sondel/Window/TimeTextField.h"

#include <QColor>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QTableWidget;

namespace sondel {

class AudioSpectrumView;
class BButton;
class BLevelView;
class BNumberFormatter;
class BProgressView;
class BSimpleSkinView;

class SondelMainView final : public QWidget,
                             public SondelControllerView,
                             public NSTextFieldFocusDelegate,
                             public NSTextFieldDelegate,
                             public StepperDelegate {
public:
    // The skin's size.
    static constexpr int kWidth = 680;
    static constexpr int kHeight = 520;

    struct Services {
        SondelController &controller;
        platform::Scheduler &scheduler; // the peaks' fall, the fields' redraw
        platform::Workspace &workspace; // playing a recording, the help pages
        RecordingTable::PlayTimeReader playTime = playTimeOfFile;
    };

    SondelMainView(Services services, QWidget *parent = nullptr);
    ~SondelMainView() override;

    // The one-time set-up: the images, tool tips, ranges and delegates, the
    // controller's own set-up (settings, input, monitoring, the meters'
    // timer, audio), then the settings' values in the controls. Later
    // calls do nothing.
    void makeView();

    // --- What the controller shows ---
    void showInputs(const std::vector<std::string> &names, int selected) override;
    void showRECButtons(bool recording) override;
    void enableButtons(bool enabled) override;
    void showRecordStatus(const RecordStatus &status) override;
    void showLevels(const MeterLevels &levels) override;
    void addFileList(const std::string &path) override;

    // --- The user's actions ---
    void onClickStartRecord();
    void onClickStopRecord();
    void onClickPlay() { playFileListRow(selectedRow()); }
    void onClickDelete() { deleteFileListRow(selectedRow()); }
    // The folder chooser: one folder, starting in the recording folder.
    void onClickFolder();
    // The settings dialog, modal, centred on the main window.
    void onClickSettings();
    void onHelp();
    void onAbout();
    void sliderValueChanged();
    // At termination: audio, notices and the meters' timer stop and the
    // settings are saved.
    void releaseAudioController() { mController.releaseAudioController(); }

    // --- The table ---
    void deleteFileListRow(int row);
    void playFileListRow(int row);
    // Selects the row alone and scrolls to it; a negative row is ignored.
    void selecedTableViewRow(int row);
    // The selected row, -1 for none.
    int selectedRow() const;
    const RecordingTable &table() const { return mTable; }
    // The full path of the last recording finished in this run ("" before
    // the first), whether or not its row is still in the table.
    const std::string &lastRecording() const { return mLastRecording; }

    // --- The time fields ---
    // The time field being edited, or null.
    TimeTextField *focusTextField() const;
    void redrawTextfield();
    void delayRedrawTextField();
    void textFieldFocus(TimeTextField *field) override;
    bool controlTextViewDoCommandBySelector(TimeTextField *field, TextCommand command) override;
    void stepperUpdateData(TimeStepper *stepper) override;

    static QColor focusColour() { return QColor(46, 149, 216); }
    static QColor normalColour() { return QColor(139, 140, 145); }
    static constexpr std::chrono::milliseconds kRedrawDelay{200};

private:
    void loadUI();
    void moveRECButtons();
    void reloadTable();

    SondelController &mController;
    platform::Scheduler &mScheduler;
    platform::Workspace &mWorkspace;
    RecordingTable mTable;
    std::string mLastRecording;
    bool mMadeView = false;
    platform::Scheduler::TimerID mRedrawTimer = 0;

    BSimpleSkinView *baseSkinView;
    BLevelView *levL;
    BLevelView *levR;
    AudioSpectrumView *spectrumL;
    AudioSpectrumView *spectrumR;
    BProgressView *progressRecTime;
    QComboBox *audioCombo;
    QSlider *sliderVolume;
    BButton *btnAudioSetting;
    BButton *btnFolder;
    BButton *btnRecord;
    BButton *btnStop;
    BButton *btnPlay;
    BButton *btnDelete;
    QLineEdit *textRecordFolder;
    TimeStepper *stepperTime;
    TimeTextField *textHour;
    TimeTextField *textMinute;
    TimeTextField *textSecond;
    QLabel *textTimeStatus;
    QLabel *textKBStatus;
    QLabel *textPercentStatus;
    QTableWidget *tableView;
    BNumberFormatter *mFormatter; // shared by the three fields
};

} // namespace sondel
