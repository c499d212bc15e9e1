// Page 8 in the wizard's window on the test run's X server, on a recording
// written by the writer layer: what it shows, Play and the hint, Finish,
// the hand-off buttons, the drag field over the picture, and a screenshot.
// The sound goes to a virtual output whose IO cycles the tests run.

#include "Tavrel/Pages/Step6View.h"

#include "Platform/app/localization.h"
#include "Platform/app/preferences.h"
#include "Platform/app/process_exit.h"
#include "Platform/app/scheduler.h"
#include "Platform/audio/virtual_audio_hardware.h"
#include "Tavrel/AV/MediaPlayerView.h"
#include "Tavrel/Common/FreeSpace.h"
#include "Tavrel/Pages/WizardPages.h"
#include "Tavrel/Shell/Tamrino_AppDelegate.h"
#include "tests/support/gl_test_app.h"
#include "tests/support/marked_recording.h"
#include "tests/support/program_log.h"
#include "tests/support/qt_application.h"
#include "tests/support/recording_workspace.h"
#include "tests/support/screens.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/modal_driver.h"
#include "tests/support/ui/scripted_alerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using testing_support::RecordingWorkspace;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using Path = std::filesystem::path;

// A name the wizard accepts that a shell would split.
const std::string kRecordingName = "take 1 (copy).mp4";

// The page's services, as the program's application delegate gives them.
struct PageServices {
    // The context is built from the services declared above it, so it has to stay last.
    platform::QtScheduler scheduler;
    platform::MemoryPreferenceDomain preferences;
    ui::VolumeFreeSpace freeSpace;
    RecordingWorkspace workspace;
    testing_support::ScriptedAlerts alerts;
    tavrel::PageContext context{scheduler, preferences, freeSpace, workspace, alerts};
};

// The GL tests' application and a virtual output for the players' sound.
class WithPlayerServices : public testing::Test {
protected:
    // The device is added in the body, once the member initialisers have built the hardware and
    // installed it; until then output holds the unknown ID.
    WithPlayerServices() {
        platform::VirtualDeviceSettings settings;
        settings.name = "Speakers";
        settings.uid = "speakers";
        settings.direction = platform::AudioDirection::Output;
        output = hardware.addDevice(settings);
    }
    // The language override outlives a test, so it is cleared here, where it is also reached after
    // a failed assertion. Otherwise the last language set would carry into the tests that follow.
    ~WithPlayerServices() override { platform::setLanguageOverride({}); }
    // The page's widgets take Qt's accessibility (D-Bus) and X threads along.
    void SetUp() override { SKIP_UNDER_THREAD_SANITIZER(); }

    QApplication &application = testing_support::glTestApplication(); // first
    platform::VirtualAudioHardware hardware;
    // Declared after the hardware, so it is uninstalled before the hardware is destroyed.
    platform::ScopedAudioHardware installed{hardware};
    platform::AudioDeviceID output = platform::kAudioObjectUnknown;
    PageServices services;
};

class PlaybackPageOnScreen : public WithPlayerServices {
protected:
    void SetUp() override {
        WithPlayerServices::SetUp();
        // A skip returns only from the function that declares it, so the base SetUp comes back
        // here as usual. Without this test the recording would still be written for a test that
        // will not run.
        if (IsSkipped())
            return;
        testing_support::MarkedRecording recording;
        recording.pictures = 60; // 2 s
        std::string error;
        ASSERT_TRUE(recording.write(mRecordings.path() / kRecordingName, &error)) << error;
    }
    // The wizard and its page go while the recordings folder, the services and the virtual output
    // still exist. After a skip the pointer is null and the reset does nothing.
    void TearDown() override { delegate.reset(); }

    // The wizard with page 8 (the other pages plain), standing on page 8
    // after a recording on the TQ500.
    void openOnPage8() {
        delegate =
            std::make_unique<tavrel::Tamrino_AppDelegate>([this](int32_t id) -> tavrel::BaseView * {
                if (id != tavrel::kPagePlayback)
                    return nullptr;
                // The page is handed to the wizard; the fixture keeps the pointer only to look at
                // it, and it is no longer valid once the delegate is reset.
                page = new tavrel::Step6View(services.context);
                return page;
            });
        delegate->applicationDidFinishLaunching();
        // The state is filled in before page 8 is activated, because the page finds its file by
        // the folder and the name held there.
        tavrel::WizardState &state = delegate->frame().logic().state();
        state.g_DeviceModel = tavrel::kDeviceTQ500;
        state.g_RecordFolder = mRecordings.path().string();
        state.g_RecordFilename = kRecordingName;
        delegate->frame().logic().activeView(tavrel::kPagePlayback);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&delegate->window()));
    }
    Path recordingFile() const { return mRecordings.path() / kRecordingName; }
    // Searches the whole window and gives null for an unknown name or another widget type. text
    // and click use the result directly, so they need a name that exists.
    template <class Widget = QWidget> Widget *child(const char *name) {
        return delegate->window().findChild<Widget *>(QString::fromLatin1(name));
    }
    QString text(const char *label) { return child<QLabel>(label)->text(); }
    void click(const char *button) { child<QAbstractButton>(button)->click(); }

    TempDir mData;
    ScopedEnv mDataHome{"XDG_DATA_HOME", mData.path().string()};
    // A folder that does not exist, not an empty value: by the XDG rules an unset or empty
    // XDG_DATA_DIRS means the system's own folders, and the applications installed on the machine
    // would then decide the result.
    ScopedEnv mDataDirs{"XDG_DATA_DIRS", (mData.path() / "none").string()};
    TempDir mRecordings;
    std::unique_ptr<tavrel::Tamrino_AppDelegate> delegate;
    tavrel::Step6View *page = nullptr;
};

TEST_F(PlaybackPageOnScreen, ShowsTheRecordingWithItsDurationAndPlayHidesTheHint) {
    openOnPage8();
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(text("mDurationText"), "0:00:02");
    EXPECT_EQ(text("mTimeText"), "0:00:00");
    EXPECT_TRUE(child("infoText")->isVisible());
    EXPECT_EQ(child<tavrel::MyDragDropView>("dragView")->dragFile(), recordingFile().string());
    const QImage picture = page->getThumbnail();
    EXPECT_EQ(picture.size(), QSize(320, 240));
    // Any painted pixel will do, even opaque black, whose value is 0xff000000; only a wholly
    // transparent one is 0.
    EXPECT_NE(picture.pixel(10, 10), 0u) << "the drag carries the picture on show";

    // The first picture on show, the hint over it.
    QTest::qWait(300);
    const QImage screen = delegate->window().grab().toImage();
    EXPECT_TRUE(screen.save(
        QString::fromStdString(testing_support::screenshotPath("tavrel_page8_playback").string())));

    click("playButton");
    EXPECT_FALSE(child("infoText")->isVisible());
    // The time label follows the sound played (the output's cycles run here).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The virtual output plays only while its cycles are run, so without this call the
            // label would stay at 0:00:00. A few cycles for each look let the label be seen at one
            // second on its way through the 2 s recording.
            hardware.runIOCycles(output, 4);
            return text("mTimeText") == "0:00:01";
        },
        10000))
        << text("mTimeText").toStdString();
    click("stopButton");
    EXPECT_TRUE(child("infoText")->isVisible());
}

TEST_F(PlaybackPageOnScreen, FinishAnsweredCancelStaysAndOKEndsWithStatusZero) {
    testing_support::ProgramLogCapture log;
    openOnPage8();
    std::vector<int> statuses;
    // Takes the exit status in place of the end of the process, so the click on Finish returns and
    // the test can go on.
    platform::ScopedExitHook exitHook([&](int status) { statuses.push_back(status); });

    testing_support::ModalDriver driver;
    // The answer is set up before the click, because the click opens a modal box and does not
    // return until it is answered.
    driver.press(QString::fromStdString(platform::localizedString("Cancel")));
    click("mNextBtn");
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].text.toStdString(), platform::localizedString("MSG_EXIT"));
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(delegate->frame().logic().selectedViewID(), tavrel::kPagePlayback);
    EXPECT_NE(page->pageLogic().player(), nullptr) << "the page is as it was";

    driver.press(QString::fromStdString(platform::localizedString("OK")));
    click("mNextBtn");
    // Exactly one status, from the OK; the cancelled round added none.
    EXPECT_EQ(statuses, std::vector<int>{0});
    const std::vector<std::string> lines = log.messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "$$======  End KTW  ========");
}

TEST_F(PlaybackPageOnScreen, TheHandoffButtonsHandTheRecordingOn) {
    // An editor and a DVD application; no media library.
    std::filesystem::create_directories(mData.path() / "applications");
    // Written under the folder that XDG_DATA_HOME names, so these two are the only applications to
    // be found. Each stream is a temporary that closes its file at the end of the statement.
    for (const char *id : {"org.shotcut.Shotcut.desktop", "devede_ng.py.desktop"})
        std::ofstream(mData.path() / "applications" / id)
            << "[Desktop Entry]\nType=Application\nName=App\nExec=/bin/true %f\n";
    openOnPage8();
    RecordingWorkspace &workspace = services.workspace;
    // Drops whatever was asked for while the wizard opened, so the indices below count from the
    // first click.
    workspace.requests.clear();

    click("mBtnIMovie");
    click("mBtnIDVD");
    // Queued before the click that raises the alert, as the page waits for its answer.
    services.alerts.answer(ui::kAlertOK);
    click("mBtnITunes");
    click("folderButton");

    using Kind = RecordingWorkspace::Kind;
    // Four clicks, three requests: with no media library installed, mBtnITunes asks an alert
    // instead, so the folder button's request is at index 2.
    ASSERT_EQ(workspace.requests.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(workspace.requests[i].kind, Kind::LaunchProgram);
        // One argument holding the whole path. The spaces and brackets in the name would have made
        // several of it had it gone through a shell.
        EXPECT_EQ(workspace.requests[i].arguments, std::vector<std::string>{recordingFile()});
    }
    ASSERT_EQ(services.alerts.asked.size(), 1u);
    EXPECT_EQ(services.alerts.asked[0].message, platform::localizedString("MSG_NOINSTALL_iTunes"));
    EXPECT_EQ(workspace.requests[2].kind, Kind::ShowInFileBrowser);
    EXPECT_EQ(workspace.requests[2].target, recordingFile().string());
}

using PlaybackPageLayout = WithPlayerServices;

TEST_F(PlaybackPageLayout, TheDragFieldLiesOverThePictureWithTheHintBetween) {
    tavrel::Step6View page(services.context);
    auto *player = page.findChild<MediaPlayerView *>("playerView");
    auto *drag = page.findChild<tavrel::MyDragDropView *>("dragView");
    auto *hint = page.findChild<QLabel *>("infoText");
    ASSERT_TRUE(player && drag && hint);
    EXPECT_EQ(player->geometry(), QRect(22, 24, 336, 252));
    EXPECT_EQ(drag->geometry(), player->geometry());
    std::vector<QRectF> bounds;
    for (const tavrel::BDragBound &bound : drag->dragBounds())
        bounds.push_back(bound.getRect());
    // Rectangles in the 336 x 252 drag field. Side by side they span its width, 0 to 226, 226 to
    // 286 and 286 to 336, and each ends at y = 252 (50 + 202, 117 + 135). The middle one starts at
    // 117 instead of 50, which leaves a gap 60 wide and 67 high.
    EXPECT_EQ(bounds,
              (std::vector<QRectF>{{0, 50, 226, 202}, {286, 50, 50, 202}, {226, 117, 60, 135}}));
    // From the bottom: picture, hint, drag field.
    const QObjectList &children = page.children();
    // Qt paints sibling widgets in the order of the children list, later ones on top, so the index
    // tells the stacking. The drag field comes last and gets the mouse before the hint and the
    // picture.
    EXPECT_LT(children.indexOf(player), children.indexOf(hint));
    EXPECT_LT(children.indexOf(hint), children.indexOf(drag));
    EXPECT_EQ(drag->delegate(), &page);

    // The program's page 8 is this page.
    std::unique_ptr<tavrel::BaseView> made(
        tavrel::createPage(tavrel::kPagePlayback, services.context));
    EXPECT_TRUE(dynamic_cast<tavrel::Step6View *>(made.get()));
}

TEST_F(PlaybackPageLayout, TheHintLabelIsSizedByTheLanguage) {
    struct Case {
        const char *language;
        int height;
        int fontSize;
    };
    // The label grows upwards from a fixed lower edge, so its top depends on the height: for fr-FR
    // 380 - 164.4 - 97 = 118.6, rounded to 119, and for de-CH 108.6, rounded to 109.
    const Case cases[] = {{"fr-FR", 97, 20}, {"de-CH", 107, 18}, {"pt-BR", 92, 20}};
    for (const Case &c : cases) {
        // Set before the page is built, and a new page is built for each language, since the label
        // is checked straight after construction.
        platform::setLanguageOverride(c.language);
        tavrel::Step6View page(services.context);
        const QLabel *hint = page.findChild<QLabel *>("infoText");
        // (32.2, 164.4) from the lower left of the 380-high page.
        EXPECT_EQ(hint->geometry(), QRect(32, qRound(380 - 164.4 - c.height), 316, c.height))
            << c.language;
        EXPECT_EQ(hint->font().pixelSize(), c.fontSize) << c.language;
        EXPECT_EQ(hint->text().toStdString(), platform::localizedString("Drag_Drop_TEXT"));
    }
}

} // namespace
