// The recorder's view over the real controller on virtual audio hardware:
// the controls where the skin has them, the meters fed from the analyzer's
// records, the recording's locked controls, the table of recordings, the
// time fields with their stepper, and the folder chooser, settings, help and
// about.

#include "Sondel/Window/SondelMainView.h"

#include "Sondel/Skin/AudioSpectrumView.h"
#include "Sondel/Skin/BButton.h"
#include "Sondel/Skin/BLevelView.h"
#include "Sondel/Skin/BProgressView.h"
#include "Tavrel/Common/Placement.h"
#include "tests/Sondel/spectrum_bands.h"
#include "tests/support/recording_workspace.h"
#include "tests/support/ui/modal_driver.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <fstream>

namespace {

using namespace std::chrono_literals;
using sondel::SondelMainView;

// Tests store their preferences and add their devices first and call makeView() afterwards, since
// that builds both the controller and the view over it.
class MainView : public testing_support::WidgetControllerTest {
protected:
    // The view goes first, while the controller, scheduler and workspace it was given still exist.
    ~MainView() override { view.reset(); }

    SondelMainView &makeView() {
        // The controller has to exist before the view, whose services take it by dereferencing
        // this pointer.
        controller = std::make_unique<sondel::SondelController>(services());
        // Every file is given a playing time of 3725 s, so the table's Length column shows
        // 01:02:05 whatever the file holds.
        view = std::make_unique<SondelMainView>(SondelMainView::Services{
            *controller, scheduler, workspace, [](const std::string &) { return 3725; }});
        view->makeView();
        return *view;
    }
    // By name, then by type (the skin's widgets are no QObject classes of
    // their own).
    template <class Widget = QWidget> Widget *child(const char *name) {
        // A missing name and a widget of another type both end as null here, because dynamic_cast
        // passes null through. The expectation then reports the name.
        auto *found = dynamic_cast<Widget *>(view->findChild<QWidget *>(QString::fromLatin1(name)));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void click(const char *button) {
        QWidget *widget = child(button);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // A cell without an item reads as empty text, so a wrong row shows up as a failed comparison
    // rather than a null access.
    QString cell(int row, int column) {
        const QTableWidgetItem *item = child<QTableWidget>("tableView")->item(row, column);
        return item ? item->text() : QString();
    }
    // The default of 2048 bytes shows as 2.0 KB in the table. The contents are filler, not audio.
    std::string file(const std::string &name, size_t bytes = 2048) {
        const std::filesystem::path path = recordings.path() / name;
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
        return path.string();
    }

    testing_support::RecordingWorkspace workspace;
    std::unique_ptr<SondelMainView> view;
};

TEST_F(MainView, TheControlsStandWhereTheSkinHasThemWithTheirImagesAndTips) {
    makeView();
    // The skin's layout, from its top left corner.
    struct Place {
        const char *outlet;
        QRect frame;
    } places[] = {
        {"baseSkinView", {0, 0, 680, 520}},
        {"levL", {24, 26, 30, 200}},
        {"levR", {58, 26, 30, 200}},
        {"spectrumL", {128, 22, 216, 104}},
        {"spectrumR", {128, 132, 216, 104}},
        {"btnRecord", {360, 28, 88, 88}},
        {"btnStop", {360, 28, 88, 88}},
        {"textTimeStatus", {460, 44, 196, 30}},
        {"textPercentStatus", {460, 98, 80, 22}},
        {"textKBStatus", {540, 98, 116, 22}},
        {"progressRecTime", {356, 196, 300, 20}},
        {"audioCombo", {28, 282, 280, 26}},
        {"sliderVolume", {328, 282, 260, 26}},
        {"btnAudioSetting", {616, 278, 36, 36}},
        {"textRecordFolder", {28, 334, 372, 26}},
        {"btnFolder", {408, 329, 36, 36}},
        {"textHour", {468, 334, 40, 26}},
        {"textMinute", {518, 334, 40, 26}},
        {"textSecond", {568, 334, 40, 26}},
        {"stepperTime", {614, 332, 22, 30}},
        {"tableView", {28, 406, 572, 92}},
        {"btnPlay", {616, 408, 36, 36}},
        {"btnDelete", {616, 456, 36, 36}},
    };
    // Geometry is relative to the parent widget. btnRecord and btnStop share one frame, so their
    // visibility, checked further down, decides which of them is seen.
    for (const Place &p : places) {
        // child() has already reported a missing widget; the test for null lets the loop go on to
        // the remaining outlets.
        if (QWidget *widget = child(p.outlet)) {
            EXPECT_EQ(widget->geometry(), p.frame) << p.outlet;
        }
    }

    struct Button {
        const char *outlet;
        const char *tip;
    } buttons[] = {
        {"btnRecord", "Start recording"},
        {"btnStop", "Stop recording"},
        {"btnFolder", "Choose the folder for your recordings"},
        {"btnAudioSetting", "MP3 and noise reduction settings"},
        {"btnPlay", "Play the selected recording"},
        {"btnDelete", "Delete the selected recording from the disk"},
    };
    for (const Button &b : buttons) {
        auto *button = child<sondel::BButton>(b.outlet);
        EXPECT_FALSE(button->image().isNull()) << b.outlet;
        // The image's rectangle has to be as large as the button, so the picture fills it without
        // a margin.
        EXPECT_EQ(button->imgRect().size().toSize(), button->size()) << b.outlet;
        EXPECT_EQ(button->toolTip(), b.tip);
    }
    // The view itself is not shown in this test, so isVisible() would be false for both buttons.
    // isVisibleTo() asks instead whether they would appear if the view were shown.
    EXPECT_TRUE(child("btnRecord")->isVisibleTo(view.get()));
    EXPECT_FALSE(child("btnStop")->isVisibleTo(view.get()));

    // The analyzer's scales as built.
    for (const char *meter : {"levL", "levR"}) {
        EXPECT_EQ(child<sondel::BLevelView>(meter)->minLevel(), -80.0f);
        EXPECT_EQ(child<sondel::BLevelView>(meter)->maxLevel(), 20.0f);
        EXPECT_EQ(child<sondel::BLevelView>(meter)->levelValue(), -80.0f) << "silent at first";
    }
    EXPECT_EQ(child<sondel::BProgressView>("progressRecTime")->maxValue(), 100.0f);
    auto *combo = child<QComboBox>("audioCombo");
    EXPECT_FALSE(combo->isEditable());
    EXPECT_EQ(combo->maxVisibleItems(), 5);
    auto *slider = child<QSlider>("sliderVolume");
    // The slider counts hundredths of the gain, so 100 stands for 1.0.
    EXPECT_EQ(slider->value(), 100) << "the gain 1.0";
    EXPECT_EQ(child<QLineEdit>("textRecordFolder")->text().toStdString(),
              recordings.path().string());
    const QStringList titles{"Recording", "Size", "Length"};
    for (int column = 0; column < 3; ++column)
        EXPECT_EQ(child<QTableWidget>("tableView")->horizontalHeaderItem(column)->text(),
                  titles[column]);

    // Once: a second set-up starts nothing more.
    const size_t timers = scheduler.pendingCount();
    // The number of pending timers is compared before and after, since a repeated set-up that
    // started timers again would raise it.
    view->makeView();
    EXPECT_EQ(scheduler.pendingCount(), timers);
}

TEST_F(MainView, TheMetersAndSpectraShowTheAnalyzersRecordsAndFallSilentWithoutThem) {
    // The devices are added before the view is made, so that they are already there when it sets
    // itself up.
    const platform::AudioDeviceID input = addInput("Line In", 48000, 2, 1000);
    addOutput();
    makeView();
    // Sound and time are driven separately: the cycles make the analyzer's records, and advancing
    // the scheduler lets the view's timers take them. Without the second step the meters would not
    // move.
    hardware.runIOCycles(input, 300); // past the fade-in
    scheduler.advance(150ms);
    auto *levL = child<sondel::BLevelView>("levL");
    auto *levR = child<sondel::BLevelView>("levR");
    // The meters rest at -80, so a level above -30 can only come from the input's tone.
    EXPECT_GT(levL->levelValue(), -30.0f);
    EXPECT_GT(levR->levelValue(), -30.0f);
    // 1,000 Hz is nearest to bin 43 of 2,048 at 48 kHz: band 14 (bins 43 to 47).
    ASSERT_EQ(testing_support::spectrumBandHolding(1000, 48000), 14);
    for (const char *name : {"spectrumL", "spectrumR"}) {
        // The position of the largest value is the index of the loudest band. On a tie max_element
        // returns the first one.
        const auto &bands = child<sondel::AudioSpectrumView>(name)->audioData();
        EXPECT_EQ(std::max_element(bands.begin(), bands.end()) - bands.begin(), 14) << name;
    }
    // No more sound: once the waiting records are taken, silence.
    scheduler.advance(1s);
    // No cycles ran during that second, so no new records arrived. The meters must fall back to
    // the bottom of their scale instead of holding the last value.
    EXPECT_EQ(levL->levelValue(), -80.0f);
    EXPECT_EQ(levR->levelValue(), -80.0f);
    const auto &bands = child<sondel::AudioSpectrumView>("spectrumL")->audioData();
    EXPECT_TRUE(std::all_of(bands.begin(), bands.end(), [](int32_t v) { return v == 0; }));
}

TEST_F(MainView, WhileRecordingTheListedControlsAreLockedButTheSliderStopAndTableAreNot) {
    const platform::AudioDeviceID input = addInput("Line In");
    addOutput();
    makeView();
    // An earlier file takes row 0, so that the recording's own row is 1 and its selection can be
    // told from a mere first row.
    view->addFileList(file("earlier.mp3"));
    click("btnRecord");
    // Asserted, because the locks, the status texts and the stop below mean nothing without a
    // running recording.
    ASSERT_TRUE(controller->isRecording());
    EXPECT_FALSE(child("btnRecord")->isVisibleTo(view.get()));
    EXPECT_TRUE(child("btnStop")->isVisibleTo(view.get()));
    const char *locked[] = {"btnAudioSetting", "audioCombo", "textRecordFolder", "btnFolder",
                            "textHour",        "textMinute", "textSecond",       "stepperTime",
                            "btnPlay",         "btnDelete"};
    for (const char *name : locked)
        EXPECT_FALSE(child(name)->isEnabled()) << name;
    // btnRecord is hidden at this point but still enabled: it is swapped for btnStop and does not
    // belong to the locked controls.
    for (const char *name : {"sliderVolume", "btnStop", "btnRecord", "tableView"})
        EXPECT_TRUE(child(name)->isEnabled()) << name;
    // The volume still reaches the recording.
    QTest::keyClick(child("sliderVolume"), Qt::Key_PageUp);
    // The expected gain is computed from the slider's new value, so the test does not depend on
    // the size of a page step. The line after it makes sure that the slider really rose above 100.
    EXPECT_FLOAT_EQ(analyzer.GetInputGain(),
                    static_cast<float>(child<QSlider>("sliderVolume")->value()) / 100.0f);
    EXPECT_GT(analyzer.GetInputGain(), 1.0f);

    // The cycles feed sound to the recording, and the second of scheduler time brings the status
    // texts up to date.
    hardware.runIOCycles(input, 100);
    scheduler.advance(1s);
    EXPECT_EQ(child<QLabel>("textTimeStatus")->text(), "00:00:01");
    EXPECT_EQ(child<QLabel>("textPercentStatus")->text(), "00%");
    EXPECT_EQ(child<QLabel>("textKBStatus")->text(), "16 KB");

    // The answer is lined up before the click, because the alert comes up while the click on
    // btnStop is still being handled.
    alerts.answer(ui::kAlertOK);
    click("btnStop");
    EXPECT_FALSE(controller->isRecording());
    for (const char *name : locked)
        EXPECT_TRUE(child(name)->isEnabled()) << name;
    EXPECT_TRUE(child("btnRecord")->isVisibleTo(view.get()));
    // Asserted before row 1 is read. The recording adds its row when it stops, below the earlier
    // file.
    ASSERT_EQ(view->table().numberOfRows(), 2);
    EXPECT_EQ(view->selectedRow(), 1) << "the new row";
    // The test doesn't know the name the recording was given, so it takes the path from the table
    // and compares the cells with the file found there.
    const std::string recorded = view->table().tableContents()[1].Path;
    EXPECT_EQ(cell(1, 0).toStdString(), std::filesystem::path(recorded).filename().string());
    EXPECT_EQ(cell(1, 1).toStdString(), sondel::RecordingTable::sizeText(static_cast<int64_t>(
                                            std::filesystem::file_size(recorded))));
}

TEST_F(MainView, DeletingARowSelectsTheOneBeforeAndNothingSelectedDoesNothing) {
    makeView();
    for (int i = 0; i < 5; ++i)
        view->addFileList(file(std::to_string(i) + ".mp3"));
    auto *table = child<QTableWidget>("tableView");
    ASSERT_EQ(table->rowCount(), 5);
    // Adding a file selects its row, so after five files the last one, row 4, is selected.
    EXPECT_EQ(view->selectedRow(), 4);
    EXPECT_EQ(cell(0, 0), "0.mp3");
    EXPECT_EQ(cell(0, 1), "2.0 KB");
    EXPECT_EQ(cell(0, 2), "01:02:05");

    // With 0.mp3 to 4.mp3 in rows 0 to 4, deleting row 3 selects row 2, and 4.mp3 moves up into
    // row 3.
    view->selecedTableViewRow(3);
    click("btnDelete");
    EXPECT_EQ(view->selectedRow(), 2);
    EXPECT_FALSE(std::filesystem::exists(recordings.path() / "3.mp3"));
    EXPECT_EQ(cell(3, 0), "4.mp3");
    // There is no row before the first one, so the selection stays at 0, which now holds 1.mp3.
    view->selecedTableViewRow(0);
    click("btnDelete");
    EXPECT_EQ(view->selectedRow(), 0);
    EXPECT_EQ(cell(0, 0), "1.mp3");

    // No row is chosen again here: playing has to use the selection that the deletion left behind.
    click("btnPlay");
    ASSERT_EQ(workspace.requests.size(), 1u);
    EXPECT_EQ(workspace.requests[0].target, (recordings.path() / "1.mp3").string());

    // clearSelection() leaves the table's current cell as it was. The buttons must therefore go by
    // the selection, or row 0 would be played and deleted here. The three rows left are the five
    // less the two deletions above.
    table->clearSelection();
    click("btnPlay");
    click("btnDelete");
    EXPECT_EQ(workspace.requests.size(), 1u);
    EXPECT_EQ(table->rowCount(), 3);

    // The rest is deleted from the top until the table is empty, and only then does the selected
    // row become -1.
    for (int left = 3; left > 0; --left) {
        view->selecedTableViewRow(0);
        click("btnDelete");
    }
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(view->selectedRow(), -1);
}

TEST_F(MainView, TheFocusedTimeFieldIsColouredAndKeepsTheStepperInStep) {
    // The limit is stored in seconds: 5400 is split into 1 hour, 30 minutes and 0 seconds for the
    // three fields. It has to be set before the view reads it.
    prefs.setInteger("AudioRecordTime", 1 * 3600 + 30 * 60);
    makeView();
    view->show();
    view->activateWindow();
    // A widget receives keyboard focus only in an active window, so the focus checks below depend
    // on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto *hour = child<sondel::TimeTextField>("textHour");
    auto *minute = child<sondel::TimeTextField>("textMinute");
    auto *second = child<sondel::TimeTextField>("textSecond");
    auto *stepper = child<sondel::TimeStepper>("stepperTime");
    EXPECT_EQ(hour->text(), "1");
    EXPECT_EQ(minute->text(), "30");
    // The palettes are read at each call, in the order hour, minute, second, so the same lambda
    // shows the state before and after a delay.
    const auto colours = [&] {
        return std::vector<QColor>{hour->palette().color(QPalette::Base),
                                   minute->palette().color(QPalette::Base),
                                   second->palette().color(QPalette::Base)};
    };
    const QColor focus = SondelMainView::focusColour(), normal = SondelMainView::normalColour();

    // The click moves the focus, and the stepper takes over the field's 30 at once. The colour
    // follows later, which is why it is checked on both sides of the scheduler's 200 ms.
    QTest::mouseClick(minute, Qt::LeftButton, {}, minute->rect().center());
    EXPECT_EQ(stepper->value(), 30) << "the stepper continues from the field";
    EXPECT_EQ(colours(), (std::vector<QColor>{normal, normal, normal})) << "0.2 s later";
    scheduler.advance(200ms);
    EXPECT_EQ(colours(), (std::vector<QColor>{normal, focus, normal}));

    // A click on the stepper's upper half writes its value into the field.
    QTest::mouseClick(stepper, Qt::LeftButton, {}, QPoint(stepper->width() / 2, 4));
    // The stepper held 30 from the focused field, so one step up gives 31. It must not take the
    // focus itself, or it would lose track of the field it writes to.
    EXPECT_EQ(minute->text(), "31");
    EXPECT_EQ(QApplication::focusWidget(), minute);

    // Return, Tab and the arrows never leave the field; a released arrow
    // steps it once.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Tab}) {
        // Tab would normally hand the focus to the next widget. Here it has to stay, with the
        // value unchanged.
        QTest::keyClick(minute, key);
        EXPECT_EQ(QApplication::focusWidget(), minute) << key;
        EXPECT_EQ(minute->text(), "31");
    }
    // keyClick sends a press and a release. If both counted, the field would show 33 instead of
    // 32.
    QTest::keyClick(minute, Qt::Key_Up);
    EXPECT_EQ(minute->text(), "32");
    QTest::keyClick(minute, Qt::Key_Down);
    EXPECT_EQ(minute->text(), "31");
    EXPECT_EQ(QApplication::focusWidget(), minute);

    // On a change of field the stepper drops the minutes and loads the seconds' 0. After the delay
    // the colour has moved too, so minute is back to normal.
    QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
    EXPECT_EQ(stepper->value(), 0);
    scheduler.advance(200ms);
    EXPECT_EQ(colours(), (std::vector<QColor>{normal, normal, focus}));
    // The time fields are read when a recording starts, not before.
    EXPECT_EQ(prefs.integerForKey("AudioRecordTime"), 1 * 3600 + 30 * 60);
}

TEST_F(MainView, TheFolderChooserTakesOneFolderAndKeepsIt) {
    makeView();
    testing_support::TempDir other;
    testing_support::ModalDriver driver;
    // The function is registered before the click, because the click does not return until the
    // modal panel has closed.
    driver.whileOpen([&](QWidget *window) {
        auto *panel = qobject_cast<QFileDialog *>(window);
        // An assertion inside the lambda leaves only the lambda, so the checks after the click
        // would still run.
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->windowTitle(), "Choose a file object");
        EXPECT_EQ(panel->labelText(QFileDialog::Accept), "Choose");
        EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(panel->testOption(QFileDialog::ShowDirsOnly));
        // The panel has to open in the folder in use, not in the process's working directory.
        EXPECT_EQ(panel->directory().absolutePath().toStdString(), recordings.path().string());
        panel->setDirectory(QString::fromStdString(other.path().string()));
        // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog *>(panel)->accept();
    });
    click("btnFolder");
    // The chosen folder has to arrive in the text field, in the controller and in the saved
    // preferences alike.
    EXPECT_EQ(child<QLineEdit>("textRecordFolder")->text().toStdString(), other.path().string());
    EXPECT_EQ(controller->getRecordingFolder(), other.path().string());
    EXPECT_EQ(prefs.stringForKey("AudioRecordFolder"), other.path().string());

    // From here on the driver closes the panel without a choice, and the folder chosen before must
    // remain.
    driver.close();
    click("btnFolder");
    // Two windows seen proves that the second click did open the panel, so the unchanged folder is
    // the result of closing it.
    EXPECT_EQ(driver.seen().size(), 2u);
    EXPECT_EQ(controller->getRecordingFolder(), other.path().string());
}

TEST_F(MainView, SettingsAndAboutOpenCentredOnTheMainWindowAndHelpOpensItsPage) {
    // These are saved before the view is made; the ticked box found in the dialog later shows that
    // the setting travelled from the preferences to the dialog.
    prefs.setInteger("bNosieReduction", 1);
    prefs.setInteger("NosieReductionLevel", 3);
    makeView();
    // The view is moved away from the screen's origin, so that a dialog placed without regard to
    // it would fail the comparison of positions.
    view->setGeometry(100, 100, SondelMainView::kWidth, SondelMainView::kHeight);
    view->show();
    testing_support::ModalDriver driver;
    bool checked = false;
    driver.whileOpen([&](QWidget *window) {
        // The box is read while the dialog is open and its state kept in a variable, since the
        // dialog is closed right after.
        checked = window->findChild<QAbstractButton *>("chkNoiseReduction")->isChecked();
        window->close();
    });
    click("btnAudioSetting");
    driver.close();
    view->onAbout();
    ASSERT_EQ(driver.seen().size(), 2u);
    EXPECT_EQ(driver.seen()[0].objectName, "SettingWindow");
    EXPECT_TRUE(checked);
    EXPECT_EQ(driver.seen()[1].objectName, "AboutWindow");
    // The expected corner is computed from the size each dialog had when it was seen, so the check
    // holds for both sizes.
    for (const testing_support::SeenModal &seen : driver.seen())
        EXPECT_EQ(seen.geometry.topLeft(),
                  ui::centredOrigin(view->geometry(), seen.geometry.size()))
            << seen.objectName.toStdString();

    // Help opens no modal window; it passes one request to the workspace, which records the target
    // instead of opening it.
    view->onHelp();
    ASSERT_EQ(workspace.requests.size(), 1u);
    EXPECT_EQ(workspace.requests[0].target,
              "https://support.zavrik.example/palindor/ug.php?pd=PLD&lang=en&os=Mac");
}

} // namespace
