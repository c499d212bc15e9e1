// Page 6 in the wizard's frame on the simulated TQ500 in real time, with
// the test services' sound server: from page 4 the page gets ready within
// its delay, shows the simulator's picture, its meters follow the tone and
// the volume, and two recordings of one name become "e2e.mp4" and
// "e2e (1).mp4", each followed by the move to page 8.

#include "Tavrel/Pages/Step5View.h"

#include "Platform/app/localization.h"
#include "Platform/app/preferences.h"
#include "Platform/app/scheduler.h"
#include "Platform/usb/simulated_tq500.h"
#include "Tavrel/AV/RKVideoView.h"
#include "Tavrel/Common/FreeSpace.h"
#include "Tavrel/Common/MessageBoxAlerts.h"
#include "Tavrel/Controls/BLevelIndicator.h"
#include "Tavrel/Device/TQ500/hw.h"
#include "Tavrel/Pages/WizardPages.h"
#include "Tavrel/Wizard/TamrinoMain.h"
#include "tests/support/gl_test_app.h"
#include "tests/support/media_probe.h"
#include "tests/support/program_log.h"
#include "tests/support/recording_formats.h"
#include "tests/support/recording_workspace.h"
#include "tests/support/screens.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/modal_driver.h"
#include "tests/support/wizard_fakes.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;

// Under ThreadSanitizer the program runs several times slower than real
// time: what depends on keeping up with it is checked only without.
#ifdef __SANITIZE_THREAD__
constexpr bool kKeepsUpWithRealTime = false;
#else
constexpr bool kKeepsUpWithRealTime = true;
#endif

// The share of the picture's pixels (every fourth of every fourth row)
// that are not black.
double nonBlackShare(const QImage &image) {
    if (image.isNull())
        return 0.0;
    int lit = 0, all = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4, ++all) {
            const QRgb p = image.pixel(x, y);
            lit += std::max({qRed(p), qGreen(p), qBlue(p)}) > 40;
        }
    return double(lit) / all;
}

// A page of the test's own: page 4 as after finding a TQ500 (Next to 6),
// pages 3 and 8 (Back to 6).
class StandInPage : public tavrel::BaseView {
public:
    StandInPage(int32_t id, Events &events) : BaseView(page), page(id, events) {}
    testing_support::RecordingPage page;
};

class Step5ViewSimulated : public ::testing::Test {
protected:
    Step5ViewSimulated()
        : frame(
              [this](int32_t id) -> tavrel::BaseView * {
                  if (id == tavrel::kPageRecordTQ500) {
                      step5 = new tavrel::Step5View(context);
                      return step5;
                  }
                  if (id != tavrel::kPageTimeAndFolder && id != tavrel::kPagePlayback &&
                      id != tavrel::kPageNoDevice)
                      return nullptr;
                  auto *stand = new StandInPage(id, events);
                  stand->page.nextID = id == tavrel::kPageTimeAndFolder ? 6 : id;
                  stand->page.backID = 6;
                  return stand;
              },
              tavrel::TamrinoMainLogic::Services{alerts, workspace, {}, {}}, &window) {
        frame.awakeFromNib();
        tavrel::WizardState &state = frame.logic().state();
        state.g_DeviceModel = tavrel::kDeviceTQ500;
        state.g_RecordFolder = folder.path().string();
        state.g_RecordingTime = 60;
        state.g_SpeakerVolume = 2.5f;
    }
    ~Step5ViewSimulated() override { frame.logic().myDeleteObject(); }

    template <class Widget = QWidget> Widget *child(const char *name) {
        return step5->findChild<Widget *>(QString::fromLatin1(name));
    }
    void screenshot(const char *name) {
        const QImage shot = frame.grab().toImage();
        ASSERT_TRUE(
            shot.save(QString::fromStdString(testing_support::screenshotPath(name).string())));
    }
    // Waits for the meters' reading (both within a tenth of `value`).
    bool metersShow(double value) {
        return QTest::qWaitFor(
            [&] {
                return std::abs(child<tavrel::BLevelIndicator>("audioLevelMeterL")->doubleValue() -
                                value) < 0.1 &&
                       std::abs(child<tavrel::BLevelIndicator>("audioLevelMeterR")->doubleValue() -
                                value) < 0.1;
            },
            3000);
    }
    // Records for `length` and stops with OK on the question; the wizard
    // is then on page 8.
    void recordFor(std::chrono::milliseconds length) {
        QAbstractButton *record = child<QAbstractButton>("mRec");
        ASSERT_TRUE(QTest::qWaitFor([&] { return record->isEnabled(); }, 5000));
        QTest::mouseClick(record, Qt::LeftButton);
        ASSERT_TRUE(step5->pageLogic().recordingState());
        QTest::qWait(int(length.count()));
        modals.press(QString::fromStdString(platform::localizedString("OK")));
        QTest::mouseClick(child<QAbstractButton>("mStop"), Qt::LeftButton);
        EXPECT_FALSE(step5->pageLogic().recordingState());
        EXPECT_EQ(frame.logic().selectedViewID(), tavrel::kPagePlayback);
    }
    void expectRecording(const std::string &fileName, double lowest, double highest) {
        const auto probed = testing_support::probeMediaFile(folder.path() / fileName, false);
        {
            SCOPED_TRACE(fileName);
            testing_support::expectRecordingFormats(probed);
        }
        ASSERT_FALSE(HasFatalFailure());
        if (kKeepsUpWithRealTime) {
            EXPECT_GE(probed.video->durationSeconds, lowest);
            EXPECT_LE(probed.video->durationSeconds, highest);
        }
        std::cout << fileName << ": " << probed.video->durationSeconds << " s of picture, "
                  << probed.audio->durationSeconds << " s of sound\n";
    }

    QApplication &app = testing_support::glTestApplication();
    testing_support::ProgramLogCapture log;
    testing_support::TempDir folder;
    std::unique_ptr<platform::SimulatedTq500> sim =
        usb_simulated_tq500(platform::SimulatedTq500::Clock::RealTime);
    ScopedUsbHost host{*sim};
    platform::QtScheduler scheduler;
    platform::MemoryPreferenceDomain prefs;
    ui::VolumeFreeSpace freeSpace;
    testing_support::RecordingWorkspace workspace;
    QWidget window;
    ui::MessageBoxAlerts alerts{&window};
    testing_support::ModalDriver modals;
    tavrel::PageContext context{scheduler, prefs, freeSpace, workspace, alerts, &window};
    Events events;
    tavrel::Step5View *step5 = nullptr;
    tavrel::TamrinoMain frame;
};

TEST_F(Step5ViewSimulated, FromPageFourItPreviewsMetersAndRecordsUniqueFiles) {
    window.resize(tavrel::TamrinoMain::kWidth, tavrel::TamrinoMain::kHeight);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    frame.logic().activeView(tavrel::kPageTimeAndFolder);

    const auto pressed = std::chrono::steady_clock::now();
    frame.logic().onNext();
    ASSERT_EQ(frame.logic().selectedViewID(), tavrel::kPageRecordTQ500);
    QAbstractButton *record = child<QAbstractButton>("mRec");
    EXPECT_FALSE(record->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return record->isEnabled(); }, 6000));
    const auto ready = std::chrono::steady_clock::now() - pressed;
    std::cout << "Record enabled after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(ready).count() << " ms\n";
    EXPECT_GE(ready, 3000ms);
    if (kKeepsUpWithRealTime) {
        EXPECT_LE(ready, 3500ms);
    }

    // The simulator's picture: colour bands across the rows, no black.
    RKVideoView *preview = step5->previewView();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return nonBlackShare(preview->grabFramebuffer()) > 0.9; }, 5000));
    const QImage picture = preview->grabFramebuffer();
    EXPECT_NE(picture.pixel(20, 120), picture.pixel(190, 120));

    // The tone (a quarter of full scale) at the saved volume 2.5, then at 1.
    // (Where the stream falls behind, blocks of sound are lost and the
    // peaks with them.)
    if (kKeepsUpWithRealTime) {
        EXPECT_TRUE(metersShow((20 * std::log10(0.25 * 2.5) + 100) / 10));
    }
    child<QSlider>("mVoulmeSlider")->setValue(1000);
    if (kKeepsUpWithRealTime) {
        EXPECT_TRUE(metersShow((20 * std::log10(0.25) + 100) / 10));
    }
    child<QSlider>("mVoulmeSlider")->setValue(2500);
    screenshot("Step5View_previewing");

    // Full screen on the page's button: the window covers the screen and
    // the new preview keeps drawing the device's frames; Esc leaves.
    QTest::mouseClick(child<QAbstractButton>("mFullScreen"), Qt::LeftButton);
    tavrel::FullScreenWindow *full = step5->fullScreenPresentation().window();
    ASSERT_NE(full, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(full));
    EXPECT_EQ(full->geometry(), window.screen()->geometry());
    RKVideoView *fullPreview = step5->previewView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fullPreview->framesDrawn() > 0; }, 3000));
    const uint64_t drawn = fullPreview->framesDrawn();
    QTest::qWait(1000);
    std::cout << "full screen: " << fullPreview->framesDrawn() - drawn << " frames drawn in 1 s\n";
    if (kKeepsUpWithRealTime) {
        EXPECT_GE(fullPreview->framesDrawn() - drawn, 15u);
    }
    EXPECT_GT(nonBlackShare(fullPreview->grabFramebuffer()), 0.6);
    ASSERT_TRUE(full->grab().save(QString::fromStdString(
        testing_support::screenshotPath("Step5View_full_screen_simulated").string())));
    QTest::keyClick(full, Qt::Key_Escape);
    EXPECT_FALSE(step5->pageLogic().fullScreen());
    EXPECT_EQ(step5->previewView()->parentWidget(), step5);

    child<QLineEdit>("mFileNameText")->setText(QStringLiteral("e2e"));
    QTest::mouseClick(record, Qt::LeftButton);
    ASSERT_TRUE(step5->pageLogic().recordingState());
    QTest::qWait(5000);
    screenshot("Step5View_recording");
    modals.press(QString::fromStdString(platform::localizedString("OK")));
    QTest::mouseClick(child<QAbstractButton>("mStop"), Qt::LeftButton);
    ASSERT_EQ(modals.seen().size(), 1u);
    EXPECT_EQ(modals.seen()[0].text.toStdString(), platform::localizedString("MSG_StopRecord"));
    EXPECT_EQ(frame.logic().selectedViewID(), tavrel::kPagePlayback);
    EXPECT_EQ(frame.logic().state().g_RecordFilename, "e2e.mp4");
    expectRecording("e2e.mp4", 4.0, 6.0);

    // Back on page 6 the name is the same: the next file is numbered.
    frame.logic().onBack();
    ASSERT_EQ(frame.logic().selectedViewID(), tavrel::kPageRecordTQ500);
    recordFor(1500ms);
    EXPECT_EQ(frame.logic().state().g_RecordFilename, "e2e (1).mp4");
    expectRecording("e2e (1).mp4", 1.0, 2.5);
}

// A TQ500 that another program holds: the wizard goes to page 3 once,
// without trying again.
TEST_F(Step5ViewSimulated, ADeviceHeldElsewhereLeadsToPageThreeOnce) {
    sim->setOpenedByAnotherProgram(true);
    window.show();
    frame.logic().activeView(tavrel::kPageTimeAndFolder);
    frame.logic().onNext();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return frame.logic().selectedViewID() == tavrel::kPageNoDevice; }, 6000));
    EXPECT_FALSE(child<QAbstractButton>("mRec")->isEnabled());
    QTest::qWait(3500);
    EXPECT_EQ(frame.logic().selectedViewID(), tavrel::kPageNoDevice);
    EXPECT_EQ(std::count(events.begin(), events.end(), "3:set"), 1);
    EXPECT_TRUE(modals.seen().empty());
}

// The device unplugged while previewing: the capture is started again a
// second later, finds no device and leads to page 3, and the user is told.
TEST_F(Step5ViewSimulated, AnUnpluggedDeviceIsToldAndLeadsToPageThree) {
    window.show();
    frame.logic().activeView(tavrel::kPageTimeAndFolder);
    frame.logic().onNext();
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QAbstractButton>("mRec")->isEnabled(); }, 6000));
    modals.press(QString::fromStdString(platform::localizedString("OK")));
    // As the bus tells it: on a thread of its own.
    std::thread([this] { sim->unplug(); }).join();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return frame.logic().selectedViewID() == tavrel::kPageNoDevice; }, 6000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !modals.seen().empty(); }, 3000));
    EXPECT_EQ(modals.seen()[0].text.toStdString(),
              platform::localizedString("MSG_DISCONNECT_Device"));
}

} // namespace
