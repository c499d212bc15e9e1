#pragma once

// The walk through Tavrel's window to page 7, under X: the program's own
// shell and pages, Next from the source page through the cable and
// connection pages (whose detection finds the LM52) and the time and
// folder page to the recording page; there the test waits for Record,
// goes full screen and back, records, answers the stop question and reads
// the recording back.

#include "Platform/app/localization.h"
#include "Platform/app/program_info.h"
#include "Platform/app/user_data_home.h"
#include "Platform/app/workspace.h"
#include "Tavrel/Pages/Step5ViewAV.h"
#include "Tavrel/Shell/Tamrino_AppDelegate.h"
#include "tests/Tavrel/Pages/capture/capture_page_fixture.h"
#include "tests/support/gl_test_app.h"
#include "tests/support/media_probe.h"
#include "tests/support/program_log.h"
#include "tests/support/qt_application.h"
#include "tests/support/recording_workspace.h"
#include "tests/support/screens.h"
#include "tests/support/ui/modal_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>

namespace capture_page_testing {

using namespace std::chrono_literals;

// The first click from `from` seconds on, over the device's 1 kHz tone:
// the click's burst, what the AAC encoder keeps of it, changes from one
// sample to the next far more than the tone does (at 0.25 at most 0.033).
inline double firstClickOverTone(const testing_support::ProbedStream &audio, double from) {
    const auto &sound = audio.channel0;
    const double rate = audio.sampleRate;
    for (size_t i = std::max<size_t>(1, size_t(std::max(0.0, from) * rate)); i < sound.size(); ++i)
        if (std::fabs(sound[i] - sound[i - 1]) > 0.15f)
            return audio.startSeconds + double(i) / rate;
    return -1.0;
}

// Tavrel's window holds OpenGL views (the player of the last step): the
// GL tests' application.
class CaptureWalk : public testing::Test {
protected:
    CaptureWalk() {
        platform::setProgramInfo({"Tavrel", "2.0", "", ""});
        platform::setWorkspace(&workspace);
    }
    ~CaptureWalk() override {
        delegate.reset();
        platform::setWorkspace(nullptr);
        platform::setProgramInfo({});
    }

    QApplication &application = testing_support::glTestApplication(); // first

    // The frame's controls by name.
    template <class Widget = QWidget> Widget *child(const char *name) {
        return delegate->window().findChild<Widget *>(QString::fromLatin1(name));
    }
    // Page 7's (page 6 has controls of the same names).
    template <class Widget = QWidget> Widget *control(const char *name) {
        return page7().findChild<Widget *>(QString::fromLatin1(name));
    }
    std::string shownPage() {
        std::string shown;
        for (tavrel::BaseView *page : delegate->frame().pages())
            if (page->isVisible())
                shown += page->objectName().toStdString();
        return shown;
    }
    tavrel::Step5ViewAV &page7() {
        return *static_cast<tavrel::Step5ViewAV *>(
            delegate->frame().pages().at(size_t(tavrel::kPageRecordCapture)));
    }
    tavrel::WizardState &state() { return delegate->frame().logic().state(); }
    void next() {
        QTest::mouseClick(child<QAbstractButton>("mNextBtn"), Qt::LeftButton);
        QApplication::processEvents();
    }
    void save(const QImage &shot, const char *name) {
        ASSERT_TRUE(
            shot.save(QString::fromStdString(testing_support::screenshotPath(name).string())));
    }
    void screenshot(const char *name) {
        QApplication::processEvents();
        save(delegate->window().grab().toImage(), name);
    }

    // Starts the program and walks to page 7.
    void walkToPageSeven() {
        delegate = std::make_unique<tavrel::Tamrino_AppDelegate>();
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&delegate->window()));
        for (const char *page : {"mStep1View", "mStep2View", "mStep3View", "mStep4View"}) {
            ASSERT_EQ(shownPage(), page);
            next();
        }
        ASSERT_EQ(shownPage(), "mStep5ViewAV");
    }
    // Waits until Record is enabled; how long that took.
    std::chrono::milliseconds waitForRecord(std::chrono::milliseconds limit = 15000ms) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(QTest::qWaitFor([&] { return control<QAbstractButton>("mRec")->isEnabled(); },
                                    int(limit.count())));
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }
    // A picture has come through the session to the preview layer.
    bool previewShowsPictures() {
        return QTest::qWaitFor(
            [&] {
                const tavrel::CapturePreviewLayer *layer = page7().previewLayer();
                return layer && !layer->picture().isNull();
            },
            5000);
    }
    // Record comes once the pre-recording is over and the preview shows the
    // device's pictures. A double-click in it goes full screen: the one view
    // fills the window on the whole screen with the picture at 4:3 in its
    // middle; Esc brings it back to its place in the page, and a new
    // pre-recording holds Record off again for a while.
    void previewsThenGoesFullScreenAndBack() {
        const auto ready = waitForRecord();
        std::cout << "Record enabled after " << ready.count() << " ms\n";
        EXPECT_GE(ready, 3400ms) << "not before the pre-recording";
        ASSERT_TRUE(previewShowsPictures());
        QTest::qWait(300);
        screenshot((shots + "_previewing").c_str());
        EXPECT_TRUE(preRecordingFiles().empty());

        QWidget *preview = page7().previewView();
        const QRect inPage = preview->geometry();
        QTest::mouseDClick(preview, Qt::LeftButton, {}, preview->rect().center());
        tavrel::FullScreenWindow *full = page7().fullScreenPresentation().window();
        ASSERT_NE(full, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(full));
        EXPECT_EQ(full->geometry(), delegate->window().screen()->geometry());
        EXPECT_EQ(page7().previewView(), preview);
        EXPECT_EQ(preview->parentWidget(), full);
        ASSERT_TRUE(QTest::qWaitFor([&] { return preview->size() == full->size(); }, 3000));
        const QRect screen = full->rect();
        const tavrel::PreviewRect expected =
            tavrel::aspectRaitoRect(screen.width(), screen.height(), tavrel::kAspect4_3);
        EXPECT_EQ(page7().previewLayer()->geometry(),
                  QRect(expected.x, expected.y, expected.width, expected.height));
        ASSERT_TRUE(previewShowsPictures());
        QTest::qWait(300);
        save(full->grab().toImage(), (shots + "_full_screen").c_str());

        QTest::keyClick(full, Qt::Key_Escape);
        EXPECT_FALSE(page7().pageLogic().fullScreen());
        EXPECT_EQ(page7().fullScreenPresentation().window(), nullptr);
        EXPECT_EQ(preview->parentWidget(), &page7());
        EXPECT_EQ(preview->geometry(), inPage);
        EXPECT_FALSE(control<QAbstractButton>("mRec")->isEnabled()) << "pre-recording again";
        waitForRecord();
    }
    // Records under `name` for 5 s (full screen refused meanwhile), stops
    // with OK on the stop question and reads the file back: H.264 at
    // width x height with AAC at the rate, 4 to 6 s long. The wizard is on
    // the playback page with the recording's name, page 7 without session.
    testing_support::ProbedFile recordsFiveSeconds(const char *name, int width, int height,
                                                   int sampleRate) {
        control<QLineEdit>("mFileNameText")->setText(QString::fromLatin1(name));
        QTest::mouseClick(control<QAbstractButton>("mRec"), Qt::LeftButton);
        EXPECT_TRUE(page7().pageLogic().recordingState());
        QWidget *preview = page7().previewView();
        QTest::mouseDClick(preview, Qt::LeftButton, {}, preview->rect().center());
        EXPECT_FALSE(page7().pageLogic().fullScreen()) << "refused while recording";
        EXPECT_EQ(page7().fullScreenPresentation().window(), nullptr);
        QTest::qWait(5000);
        screenshot((shots + "_recording").c_str());
        modals.press(QString::fromStdString(platform::localizedString("OK")));
        QTest::mouseClick(control<QAbstractButton>("mStop"), Qt::LeftButton);
        EXPECT_EQ(modals.seen().size(), 1u);
        if (!modals.seen().empty()) {
            EXPECT_EQ(modals.seen()[0].text.toStdString(),
                      platform::localizedString("MSG_StopRecord"));
        }
        EXPECT_FALSE(page7().pageLogic().recordingState());
        EXPECT_EQ(delegate->frame().logic().selectedViewID(), tavrel::kPagePlayback);
        const std::string fileName = std::string(name) + ".mp4";
        EXPECT_EQ(state().g_RecordFilename, fileName);
        EXPECT_EQ(page7().pageLogic().session(), nullptr) << "ended with the page";
        EXPECT_TRUE(preRecordingFiles().empty());
        return expectRecording(fileName, width, height, sampleRate, 4.0, 6.0);
    }
    // The recording, read back: H.264 of the size, AAC of the rate, the
    // picture's length within the bounds.
    testing_support::ProbedFile expectRecording(const std::string &fileName, int width, int height,
                                                int sampleRate, double lowest, double highest) {
        const auto probed = testing_support::probeMediaFile(
            std::filesystem::path(state().g_RecordFolder) / fileName, true);
        EXPECT_TRUE(probed.opened) << fileName << ": " << probed.error;
        if (!probed.video || !probed.audio) {
            ADD_FAILURE() << fileName << " has not both streams";
            return probed;
        }
        EXPECT_EQ(probed.video->codec, "h264");
        EXPECT_EQ(probed.video->width, width);
        EXPECT_EQ(probed.video->height, height);
        EXPECT_EQ(probed.audio->codec, "aac");
        EXPECT_EQ(probed.audio->sampleRate, sampleRate);
        EXPECT_GE(probed.video->durationSeconds, lowest);
        EXPECT_LE(probed.video->durationSeconds, highest);
        std::cout << fileName << ": " << probed.video->durationSeconds << " s of picture, "
                  << probed.audio->durationSeconds << " s of sound\n";
        return probed;
    }
    testing_support::ProgramLogCapture log; // first: the test's HOME
    OwnRuntimeFolder runtime;
    testing_support::RecordingWorkspace workspace;
    testing_support::ModalDriver modals;
    std::unique_ptr<tavrel::Tamrino_AppDelegate> delegate;
    // The screenshots' names begin so.
    std::string shots = "tavrel_page7";
};

} // namespace capture_page_testing
