// Sondel's shell on the virtual audio hardware (its tone input and output
// run on IO threads of their own): the window with its title bar, menu and
// the recorder's skin, the two assertions held while it runs, and the ways
// out: closing the window, Quit, SIGTERM and SIGHUP each stop the audio,
// save the settings and finish a recording in progress (a whole MP3 that is
// not put in the table), with status 0 and no question.

#include "Sondel/Shell/AppDelegate.h"

#include "Platform/app/power_assertions.h"
#include "Platform/app/preferences.h"
#include "Platform/app/program_info.h"
#include "Tavrel/Common/BTitleView.h"
#include "tests/Sondel/Mp3TestSupport.h"
#include "tests/Sondel/skin_check.h"
#include "tests/support/qt_application.h"
#include "tests/support/recording_workspace.h"
#include "tests/support/screens.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/modal_driver.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <set>

namespace {

using namespace std::chrono_literals;

// Assertions held on the test's behalf.
class HeldAssertions final : public platform::PowerManagement {
public:
    platform::PowerAssertionID createAssertion(platform::PowerAssertionType type,
                                               const std::string &, std::string *) override {
        held[mNext] = type;
        return mNext++;
    }
    void releaseAssertion(platform::PowerAssertionID id) override { held.erase(id); }
    std::map<platform::PowerAssertionID, platform::PowerAssertionType> held;

private:
    platform::PowerAssertionID mNext = 1;
};

class Shell : public testing_support::WithApplication<QApplication> {
protected:
    Shell() {
        platform::setProgramInfo({"Sondel", "2.0", "", ""});
        platform::setWorkspace(&workspace);
        platform::setPowerManagement(&power);
        prefs.setString("AudioRecordFolder", recordings.path().string());
    }
    ~Shell() override {
        delegate.reset();
        platform::setPowerManagement(nullptr);
        platform::setWorkspace(nullptr);
        platform::setProgramInfo({});
    }

    void launch() {
        delegate = std::make_unique<sondel::AppDelegate>(
            sondel::ProcessingObjects{&analyzer, &encoder, &reduction});
        delegate->applicationDidFinishLaunching();
        QApplication::processEvents();
    }
    // Runs the event loop with `action` as its first step; its status.
    int runWith(std::function<void()> action) {
        QTimer::singleShot(0, std::move(action));
        return QApplication::exec();
    }
    QWidget *child(const char *name) {
        return delegate->window().findChild<QWidget *>(QString::fromLatin1(name));
    }

    testing_support::RecordingWorkspace workspace;
    HeldAssertions power;
    platform::MemoryPreferenceDomain prefs;
    platform::ScopedPreferenceDomain domain{platform::SharedSuiteName, prefs};
    testing_support::TempDir recordings;
    AudioAnalyzer analyzer;
    CEncoder encoder;
    CNoiseReduction reduction;
    std::unique_ptr<sondel::AppDelegate> delegate;
};

TEST_F(Shell, ShowsTheTitleBarTheMenuAndTheRecorderPaintedFromItsSkin) {
    launch();
    ui::MainWindow &window = delegate->window();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Sondel");
    EXPECT_EQ(window.titleView()->height(), 42);
    EXPECT_EQ(window.frame()->size(), QSize(680, 520));
    EXPECT_EQ(child("baseSkinView")->size(), QSize(680, 520));

    QStringList items;
    for (QAction *menu : delegate->menuBar()->actions())
        for (QAction *item : menu->menu()->actions())
            if (!item->isSeparator())
                items << item->text();
    EXPECT_EQ(items, (QStringList{"About Sondel", "Quit Sondel", "Sondel Help"}));

    // Held while the recorder runs: one against display sleep, one against
    // idle sleep.
    std::multiset<platform::PowerAssertionType> held;
    for (const auto &[id, type] : power.held)
        held.insert(type);
    EXPECT_EQ(held, (std::multiset<platform::PowerAssertionType>{
                        platform::PowerAssertionType::NoDisplaySleep,
                        platform::PowerAssertionType::NoIdleSleep}));

    // Every skinned view draws its image, none its plain colour.
    const QImage screen = window.grab().toImage();
    ASSERT_TRUE(screen.save(QString::fromStdString(
        testing_support::screenshotPath("sondel_recorder_offscreen").string())));
    testing_support::expectEverySkinViewShowsItsImage(window, screen);

    QTimer::singleShot(0, [&] { delegate->terminate(); });
    QApplication::exec();
    EXPECT_TRUE(power.held.empty());
}

TEST_F(Shell, EveryWayOutFinishesTheRecordingAndSavesTheSettingsOnce) {
    struct Case {
        const char *way;
        std::function<void(sondel::AppDelegate &)> take;
    } cases[] = {
        {"closing the window", [](sondel::AppDelegate &d) { d.window().close(); }},
        {"menu Quit", [](sondel::AppDelegate &d) { d.quitAction()->trigger(); }},
        {"SIGTERM", [](sondel::AppDelegate &) { raise(SIGTERM); }},
        {"SIGHUP", [](sondel::AppDelegate &) { raise(SIGHUP); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.way);
        prefs.remove("AudioDeviceName");
        launch();
        // The time limit typed but not used: it is saved with the start.
        static_cast<QLineEdit *>(child("textMinute"))->setText("5");
        QWidget *record = child("btnRecord");
        QTest::mouseClick(record, Qt::LeftButton, {}, record->rect().center());
        ASSERT_TRUE(encoder.IsEncoding());
        const std::string path = encoder.GetMp3FilePath();
        QTest::qWait(1000); // the tone input's IO thread feeds the file

        testing_support::ModalDriver driver; // any question fails the test
        EXPECT_EQ(runWith([&] { c.take(*delegate); }), 0);
        EXPECT_FALSE(encoder.IsEncoding());
        EXPECT_TRUE(driver.seen().empty());
        EXPECT_TRUE(power.held.empty());
        EXPECT_EQ(prefs.stringForKey("AudioDeviceName"), "Virtual Tone Input");
        EXPECT_EQ(prefs.integerForKey("AudioRecordTime"), 5 * 60);
        EXPECT_EQ(delegate->view().table().numberOfRows(), 0) << "closed at the end, not listed";
        delegate->applicationWillTerminate();
        delegate.reset();

        // The whole file: frames to its last byte, decoding without an error.
        const std::string bytes = testing_support::readFile(path);
        const std::vector<mp3_test::FrameSpan> frames = mp3_test::splitFrames(bytes);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().offset + frames.back().length, bytes.size());
        const mp3_test::DecodedAudio decoded = mp3_test::decodeWithFfmpeg(path);
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.decodeErrors, 0);
        EXPECT_GT(decoded.samples.size(), 0u);
    }
}

} // namespace
