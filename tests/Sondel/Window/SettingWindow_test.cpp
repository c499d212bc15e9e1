// The settings dialog over the real controller: it shows the controller's
// MP3 choices and the noise reduction it was given, every change reaches
// the controller at once (the noise reduction's steps saved each time), and
// every way of closing it ends its run with -1.

#include "Sondel/Window/SettingWindow.h"

#include "window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

namespace {

// The dialog works on the controller of the base fixture. As a member of the derived class it is
// destroyed before the base's members, and so before the controller it refers to.
class SettingsDialog : public testing_support::WidgetControllerTest {
protected:
    // A dialog over a set-up controller, shown as the window shows it.
    sondel::SettingWindow &open(bool noiseReduction = false, int32_t level = 0) {
        // A test that stores preferences first makes the controller itself, and that one is kept.
        // Otherwise one is made here.
        if (!controller)
            makeController();
        dialog = std::make_unique<sondel::SettingWindow>(*controller);
        // The noise reduction is handed to the dialog before it is shown; it does not have to
        // match what the controller has saved.
        dialog->setNoiseReductionDo(noiseReduction, level);
        dialog->show();
        return *dialog;
    }
    // The search goes by object name and type together. If either doesn't match, the test fails
    // with the name in its message and the result is null.
    template <class Widget> Widget *child(const char *name) {
        Widget *found = dialog->findChild<Widget *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char *label) { return child<QLabel>(label)->text(); }

    std::unique_ptr<sondel::SettingWindow> dialog;
};

TEST_F(SettingsDialog, ShowsTheControllersChoicesAndTheNoiseReductionItWasGiven) {
    // The preferences are stored before the controller is made, so that it starts from them. They
    // are indices: channel 0 shows as Mono, sample rate 1 as 48000 Hz and bit rate 5 as 192 Kbps.
    prefs.setInteger("mp3Channel", 0);
    prefs.setInteger("mp3Samplerate", 1);
    prefs.setInteger("mp3Bitrate", 5);
    makeController();
    // Read before the dialog opens, so that the comparison at the end would reveal a save caused
    // by handing over -4.
    const int64_t savedLevel = prefs.integerForKey("NosieReductionLevel");
    open(true, -4);
    EXPECT_EQ(dialog->objectName(), "SettingWindow");
    EXPECT_EQ(child<QComboBox>("comboChannel")->currentText(), "Mono");
    EXPECT_EQ(child<QComboBox>("comboSamplerate")->currentText(), "48000 Hz");
    auto *bitrate = child<QSlider>("sliderBitrate");
    // The slider holds an index from 0 to 8, not the rate itself; the label beside it translates
    // the index.
    EXPECT_EQ(bitrate->minimum(), 0);
    EXPECT_EQ(bitrate->maximum(), 8);
    EXPECT_EQ(bitrate->value(), 5);
    EXPECT_EQ(text("txBitrate"), " 192 Kbps");
    auto *level = child<QSlider>("sliderReductionLevel");
    EXPECT_EQ(level->minimum(), -10);
    EXPECT_EQ(level->maximum(), 10);
    EXPECT_EQ(level->value(), -4);
    EXPECT_EQ(text("textNoiseReductionValue"), "-4");
    EXPECT_TRUE(child<QCheckBox>("chkNoiseReduction")->isChecked());
    // Showing the dialog changes nothing.
    EXPECT_EQ(controller->getMp3Bitrate(), 5);
    EXPECT_EQ(prefs.integerForKey("NosieReductionLevel"), savedLevel);
}

TEST_F(SettingsDialog, TheBitRateSliderShowsTheRateOfItsIndexForTheNextRecording) {
    open();
    auto *bitrate = child<QSlider>("sliderBitrate");
    // The order of the cases matters: End jumps to the maximum 8, Home to the minimum 0, and Right
    // then takes one step from that 0 to 1.
    struct Case {
        Qt::Key key;
        int32_t index;
        const char *shown;
    } cases[] = {{Qt::Key_End, 8, " 320 Kbps"},
                 {Qt::Key_Home, 0, " 64 Kbps"},
                 {Qt::Key_Right, 1, " 96 Kbps"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        QTest::keyClick(bitrate, c.key);
        EXPECT_EQ(controller->getMp3Bitrate(), c.index);
        EXPECT_EQ(text("txBitrate"), c.shown);
    }
    // Kept for the next recording; saved with the next save of the settings.
    EXPECT_EQ(prefs.integerForKey("mp3Bitrate"), 3);
}

TEST_F(SettingsDialog, EachNoiseReductionStepReachesTheAudioAndIsSaved) {
    open();
    auto *level = child<QSlider>("sliderReductionLevel");
    // One level has to arrive in three places: in the audio's noise reduction as a float, in the
    // saved preferences and in the label.
    const auto expectLevel = [&](int32_t value) {
        EXPECT_EQ(reduction.GetReductionLevel(), static_cast<float>(value));
        EXPECT_EQ(prefs.integerForKey("NosieReductionLevel"), value);
        EXPECT_EQ(text("textNoiseReductionValue"), QString::number(value));
    };
    // The level starts at open()'s default of 0, so ten presses of Right reach the maximum 10.
    for (int32_t step = 1; step <= 10; ++step) {
        SCOPED_TRACE(step);
        QTest::keyClick(level, Qt::Key_Right);
        expectLevel(step);
    }
    // One press more at the end of the range must leave the level at 10 and not run past it.
    QTest::keyClick(level, Qt::Key_Right);
    expectLevel(10);
    // Twenty presses of Left lead from 10 down to -10, through 0 and the negative values.
    for (int32_t step = 9; step >= -10; --step) {
        SCOPED_TRACE(step);
        QTest::keyClick(level, Qt::Key_Left);
        expectLevel(step);
    }

    auto *check = child<QCheckBox>("chkNoiseReduction");
    // The box starts unticked, as open() passes false. The first click therefore saves 1 and the
    // second 0.
    check->click();
    EXPECT_EQ(controller->settings().bDoNoiseReduction, 1);
    EXPECT_EQ(prefs.integerForKey("bNosieReduction"), 1);
    check->click();
    EXPECT_EQ(prefs.integerForKey("bNosieReduction"), 0);
}

TEST_F(SettingsDialog, TheCombosChooseMonoOr44100OnlyByThoseTexts) {
    open();
    auto *channel = child<QComboBox>("comboChannel");
    auto *rate = child<QComboBox>("comboSamplerate");
    // Up on a closed combo box picks the entry before without opening the list. Both combos go
    // from index 1 to index 0, and Down below brings them back.
    QTest::keyClick(channel, Qt::Key_Up);
    QTest::keyClick(rate, Qt::Key_Up);
    EXPECT_EQ(controller->getMp3Channel(), 0);
    EXPECT_EQ(controller->getMp3Samplerate(), 0);
    QTest::keyClick(channel, Qt::Key_Down);
    QTest::keyClick(rate, Qt::Key_Down);
    EXPECT_EQ(controller->getMp3Channel(), 1);
    EXPECT_EQ(controller->getMp3Samplerate(), 1);
}

TEST_F(SettingsDialog, OKEscapeAndTheCloseButtonEndTheRunWithMinusOne) {
    const std::function<void(sondel::SettingWindow &)> ways[] = {
        [](sondel::SettingWindow &d) { d.findChild<QPushButton *>("btnOK")->click(); },
        [](sondel::SettingWindow &d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](sondel::SettingWindow &d) { d.close(); },
    };
    makeController();
    for (const auto &way : ways) {
        // Each way of closing gets a dialog of its own, while the controller is shared by the
        // three runs.
        sondel::SettingWindow dialog(*controller);
        // exec() blocks until the dialog is closed, so the closing has to be queued beforehand.
        // The zero timer fires once exec() runs its event loop; the references it captures are
        // still valid then, because exec() returns within this same scope.
        QTimer::singleShot(0, &dialog, [&] { way(dialog); });
        EXPECT_EQ(dialog.exec(), -1);
    }
}

} // namespace
