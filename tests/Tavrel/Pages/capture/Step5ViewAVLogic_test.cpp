// Page 7's logic on the virtual capture devices, with a scripted clock for
// the page's timers and a main-thread queue the test runs: the device
// choice, the preset and the preview's rectangle, the gain and the meters,
// the pre-recording before Record, the recording with its limits, the
// device notices and full screen.

#include "Tavrel/Pages/Step5ViewAVLogic.h"

#include "Platform/app/localization.h"
#include "Platform/app/preferences.h"
#include "Platform/app/user_data_home.h"
#include "Tavrel/Pages/PreRecordingFile.h"
#include "Tavrel/Wizard/TamrinoMainLogic.h"
#include "tests/Tavrel/Pages/capture/capture_page_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/media_probe.h"
#include "tests/support/program_log.h"
#include "tests/support/recording_workspace.h"
#include "tests/support/scripted_scheduler.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wizard_fakes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;
using namespace capture_page_testing;
using tavrel::PreviewRect;
using tavrel::Step5ViewAVLogic;
using testing_support::eventually;

// Expected messages come from the program's own string table, so the tests check which message was
// shown and not its wording.
std::string text(const char *key) {
    return platform::localizedString(key);
}

// The page is built on first use over the fakes below, so a test can plug in devices and change
// the wizard's state beforehand. Time comes from two sides: the page's timers move only with the
// scheduler, while the capture layer works on its own threads in real time and its calls wait in
// mainThread until a test runs them.
class Step5AVLogic : public testing::Test {
protected:
    // The model matches plugIn's default name, so one plugged device is enough for a session. The
    // recording time is in minutes: 60 shows as 01:00:00.
    Step5AVLogic() {
        frame.wizardState.g_DeviceModel = tavrel::kDeviceLM52;
        frame.wizardState.g_RecordFolder = folder.path().string();
        frame.wizardState.g_RecordingTime = 60;
        frame.wizardState.g_SpeakerVolume = 5.0f;
    }
    // The page is destroyed while the outlets, preview, clock and queue it was given are still
    // alive.
    ~Step5AVLogic() override { mPage.reset(); }

    // After mPage.reset() the next call builds a fresh page, but frame and its wizard state carry
    // over.
    Step5ViewAVLogic &page() {
        if (!mPage) {
            mPage = std::make_unique<Step5ViewAVLogic>(
                outlets, preview,
                tavrel::RecordingPageLogic::Services{scheduler, clock, freeSpace, frame.alerts,
                                                     prefs},
                mainThread.queue());
            mPage->setParent(&frame);
            mPage->awakeFromNib(); // as the frame does at start
        }
        return *mPage;
    }
    platform::CaptureDeviceRef plugIn(const char *name = "ZAVRIK LM52") {
        return world.backend.addDevice(deviceNamed(name));
    }
    // Runs the main thread's calls until the pre-recording has ended.
    bool preRecordingEnds() {
        // The end is announced from another thread and takes effect only when the queue runs, so
        // each poll has to run it; waiting alone would time out.
        return eventually([&] {
            mainThread.run();
            return !page().isPreRecordingState();
        });
    }
    // Activated, the pre-recording over: ready to record.
    Step5ViewAVLogic &ready() {
        page().onSetActive();
        scheduler.advance(Step5ViewAVLogic::kPreRecordingDelay);
        EXPECT_TRUE(preRecordingEnds());
        scheduler.advance(Step5ViewAVLogic::kPreRecordingWait);
        mainThread.run();
        EXPECT_TRUE(outlets.recordEnabled);
        return page();
    }
    // Recording (the pre-recording's samples taught the writer the
    // formats).
    Step5ViewAVLogic &recording(const std::string &name = "take") {
        ready();
        outlets.name = name;
        page().onRecord();
        EXPECT_TRUE(page().recordingState());
        return page();
    }
    // A movie-file recording of the session's output that is not the
    // page's pre-recording (as a late one would be), run until its end has
    // been told on the main thread.
    void runStrayMovieFileRecording() {
        const auto path = tavrel::makePreRecordingPath();
        ASSERT_TRUE(path.has_value());
        // Empties the queue first, so that a call pending after the start is a new one and not a
        // leftover from the page's own pre-recording.
        mainThread.run();
        page().session()->startPreRecording(*path);
        ASSERT_TRUE(eventually([&] { return mainThread.pending() > 0; }));
        mainThread.run();
        // The page removes the file even though it did not start this recording itself.
        EXPECT_FALSE(std::filesystem::exists(*path));
    }
    std::vector<std::string> asked() const {
        return recording_page_testing::askedMessages(frame.alerts);
    }

    testing_support::ProgramLogCapture log;
    CaptureWorld world;
    testing_support::TempDir folder;
    platform::VirtualClock clock;
    // Built from clock, which therefore has to be declared above it.
    testing_support::ScriptedScheduler scheduler{clock};
    PinnedFreeSpace freeSpace;
    platform::MemoryPreferenceDomain prefs;
    testing_support::FakeWizardFrame frame;
    FakeOutlets outlets;
    FakePreview preview;
    ManualMainThread mainThread;
    // Declared last because the page uses nearly everything above.
    std::unique_ptr<Step5ViewAVLogic> mPage;
};

// Each row runs on its own devices with a new page. A device that is found gives a running session
// and no click; otherwise the page presses Next itself, and getNextViewID says where that leads.
TEST_F(Step5AVLogic, TheDeviceIsFoundByItsNameOrTheWizardGoesToPageThreeOrFive) {
    struct Case {
        const char *what;
        int64_t model;
        std::vector<platform::VirtualCaptureDeviceSettings> devices;
        int clicks;     // Next pressed by the page
        int32_t nextID; // where it leads
    };
    // A device that offers sound but no picture, for the last row.
    auto soundOnly = deviceNamed("ZAVRIK TQ300");
    soundOnly.providesVideo = false;
    // The wanted device has to be the last in its row, since the check compares with added.back().
    // Page names and model names do not pair up: the model kDeviceDriverMissing leads to
    // kPageNoDevice, while kPageDriverMissing is for a device whose sound is found without its
    // picture.
    const Case cases[] = {
        {"TQ300 with more around its name",
         tavrel::kDeviceTQ300,
         {deviceNamed("Webcam"), deviceNamed("x ZAVRIK TQ300 y")},
         0,
         tavrel::kPagePlayback},
        {"model 4 wants NONE",
         tavrel::kDeviceDriverMissing,
         {deviceNamed("ZAVRIK LM52")},
         1,
         tavrel::kPageNoDevice},
        {"no sound device of the name",
         tavrel::kDeviceTQ300,
         {deviceNamed("ZAVRIK LM52")},
         1,
         tavrel::kPageNoDevice},
        {"its sound without its picture",
         tavrel::kDeviceTQ300,
         {soundOnly},
         1,
         tavrel::kPageDriverMissing},
    };
    for (const Case &c : cases) {
        // Installed over the fixture's world for this row only, so devices of earlier rows are not
        // found.
        CaptureWorld own;
        std::vector<platform::CaptureDeviceRef> added;
        for (const auto &settings : c.devices)
            added.push_back(own.backend.addDevice(settings));
        // frame outlives the row, so the count starts again from zero; otherwise a click of the
        // row before would be counted here.
        frame.nextClicks = 0;
        frame.wizardState.g_DeviceModel = c.model;
        page().onSetActive();
        EXPECT_EQ(frame.nextClicks, c.clicks) << c.what;
        EXPECT_EQ(page().getNextViewID(), c.nextID) << c.what;
        if (c.clicks == 0) {
            ASSERT_NE(page().session(), nullptr) << c.what;
            EXPECT_EQ(page().session()->selectedVideoDevice(), added.back()) << c.what;
            EXPECT_TRUE(page().session()->isRunning()) << c.what;
        }
        page().onKillActive();
        EXPECT_EQ(page().session(), nullptr) << c.what;
        // The page goes before own does, at the end of the block, and the next row starts without
        // anything remembered from this one.
        mPage.reset();
    }
}

// The preset follows what the device offers: with 640x480 among its sizes that preset is taken,
// and with 720x576 alone the session falls back to High.
TEST_F(Step5AVLogic, TheSessionAsksSixFortyByFourEightyElseHigh) {
    auto large = deviceNamed("ZAVRIK LM52");
    large.sizes = {{720, 576}};
    for (const bool offers : {true, false}) {
        CaptureWorld own;
        own.backend.addDevice(offers ? deviceNamed("ZAVRIK LM52") : large);
        page().onSetActive();
        ASSERT_NE(page().session(), nullptr);
        EXPECT_EQ(page().session()->sessionPreset(),
                  offers ? platform::CaptureSessionPreset::Preset640x480
                         : platform::CaptureSessionPreset::High);
        // Ends the session before own, whose backend it runs on, is destroyed; the same page is
        // activated again in the second round.
        page().onKillActive();
    }
}

// In the 320x240 view 4:3 fills everything. At 16:9 the width stays 320, the height is 320 * 9 /
// 16 = 180, and (240 - 180) / 2 = 30 is left above and below.
TEST_F(Step5AVLogic, ThePreviewLayerTakesThePictureShape) {
    plugIn();
    // Chosen before there is a layer: the page keeps the shape and uses it when activation makes
    // one.
    page().on4_3();
    page().onSetActive();
    EXPECT_TRUE(preview.hasLayer);
    EXPECT_EQ(preview.sink, page().session()->previewSink());
    EXPECT_EQ(preview.layerFrame, (PreviewRect{0, 0, 320, 240}));
    page().on16_9();
    EXPECT_EQ(preview.layerFrame, (PreviewRect{0, 30, 320, 180}));
    page().onKillActive();
    EXPECT_FALSE(preview.hasLayer);
    // The choice outlasts the page's session; 1 is what the 16:9 button stored.
    EXPECT_EQ(prefs.integerForKey("VideoAspectRaito"), 1);
}

TEST_F(Step5AVLogic, TheMonitoringWaitsAtZeroThenTheGainGoesToTheRecordingAndTheMonitoring) {
    plugIn();
    page().onSetActive();
    // Good only until onKillActive, which ends the session, so every use stays above that call.
    auto &session = *page().session();
    EXPECT_EQ(session.audioPreviewVolume(), 0.0f);
    // One millisecond short of the delay, then the last one: the volume changes exactly when the
    // delay is over and not before.
    scheduler.advance(Step5ViewAVLogic::kVolumeDelay - 1ms);
    EXPECT_EQ(session.audioPreviewVolume(), 0.0f);
    scheduler.advance(1ms);
    // The saved volume 5: G = 6 on both.
    EXPECT_EQ(session.audioPreviewVolume(), 6.0f);
    EXPECT_EQ(session.audioChannelVolumes(), (std::vector<float>{6.0f, 6.0f}));
    EXPECT_EQ(outlets.volumeText, "10");

    // In this range the gain is 0.4 times the slider: 2.5 gives 1.0 and 1.0 gives 0.4. Zero is
    // raised to 0.001 first, hence 0.0004 and not silence.
    const std::pair<float, float> moves[] = {{2.5f, 1.0f}, {1.0f, 0.4f}, {0.0f, 0.0004f}};
    for (const auto &[slider, gain] : moves) {
        page().onVolumeSlider(slider);
        EXPECT_FLOAT_EQ(session.audioPreviewVolume(), gain) << slider;
        for (float volume : session.audioChannelVolumes())
            EXPECT_FLOAT_EQ(volume, gain) << slider;
    }
    // The raised value, not the slider's 0, goes to the wizard's state and the preferences.
    EXPECT_FLOAT_EQ(frame.wizardState.g_SpeakerVolume, 0.001f);
    EXPECT_FLOAT_EQ(prefs.floatForKey("SpeakerVolume"), 0.001f);
    // The device's own input volume was turned up to full.
    EXPECT_EQ(world.audio.inputVolumeElement(world.soundInput, 0).value, 1.0f);
    page().onKillActive();
}

TEST_F(Step5AVLogic, AMonoConnectionDrivesBothMeters) {
    auto mono = deviceNamed("ZAVRIK LM52");
    mono.channels = 1;
    world.backend.addDevice(mono);
    page().onSetActive();
    // Samples arrive in real time, but the meters are read on a scripted timer, so each try also
    // moves the clock by 100 ms.
    ASSERT_TRUE(eventually([&] {
        scheduler.advance(100ms);
        return outlets.meterL > 0.01f;
    }));
    EXPECT_EQ(outlets.meterL, outlets.meterR);
    // A 0.25 sine at gain 1 (before the delayed volume): -15 dB.
    EXPECT_NEAR(outlets.meterL, tavrel::levelMeterValueOfPower(-15.05f), 0.05f);
    page().onKillActive();
}

// Record needs two things, the pre-recording's end told on the main thread and the wait run out.
// They are tried in both orders: first the wait is over while the end is still queued, then the
// end comes first.
TEST_F(Step5AVLogic, RecordWaitsForThePreRecordingToEnd) {
    plugIn();
    page().onSetActive();
    EXPECT_FALSE(outlets.recordEnabled);
    EXPECT_FALSE(frame.backEnabled);
    EXPECT_FALSE(frame.nextEnabled);
    EXPECT_TRUE(page().isPreRecordingState());
    page().onFullScreen();
    EXPECT_FALSE(page().fullScreen()) << "refused while a pre-recording is pending";

    scheduler.advance(Step5ViewAVLogic::kPreRecordingDelay);
    // The movie file output has its end on its way; not yet on the main
    // thread, so Record stays off past the wait.
    ASSERT_TRUE(eventually([&] { return mainThread.pending() > 0; }));
    scheduler.advance(Step5ViewAVLogic::kPreRecordingWait);
    EXPECT_FALSE(outlets.recordEnabled);
    EXPECT_FALSE(frame.backEnabled);
    // Delivers the queued end; with the wait already over, this alone turns Record and Back on.
    mainThread.run();
    EXPECT_FALSE(page().isPreRecordingState());
    EXPECT_TRUE(outlets.recordEnabled);
    EXPECT_TRUE(frame.backEnabled);
    EXPECT_FALSE(frame.nextEnabled) << "nothing recorded here yet";
    EXPECT_TRUE(preRecordingFiles().empty());
    EXPECT_TRUE(frame.alerts.asked.empty());

    // Ended early, it still waits for the rest of the second.
    page().onKillActive();
    // The second activation takes the other order, with the end delivered before the wait has
    // passed.
    page().onSetActive();
    scheduler.advance(Step5ViewAVLogic::kPreRecordingDelay);
    ASSERT_TRUE(preRecordingEnds());
    EXPECT_FALSE(outlets.recordEnabled);
    scheduler.advance(Step5ViewAVLogic::kPreRecordingWait);
    EXPECT_TRUE(outlets.recordEnabled);
    page().onKillActive();
}

// Leaving has to delete the half-made file, clear the pending state and cancel the timers at once,
// without waiting for the output's end to be told.
TEST_F(Step5AVLogic, LeavingDuringThePreRecordingLeavesNoFileAndTheNextActivationPreRecordsAgain) {
    plugIn();
    page().onSetActive();
    scheduler.advance(Step5ViewAVLogic::kPreRecordingDelay);
    page().onKillActive();
    EXPECT_TRUE(preRecordingFiles().empty());
    EXPECT_FALSE(page().isPreRecordingState());
    // A timer left here would fire on a page that is no longer active.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    // Delivers what the broken-off pre-recording may still have queued, while there is no session;
    // the next activation must start from the beginning regardless.
    mainThread.run();

    page().onSetActive();
    EXPECT_TRUE(page().isPreRecordingState());
    scheduler.advance(Step5ViewAVLogic::kPreRecordingDelay);
    ASSERT_TRUE(preRecordingEnds());
    scheduler.advance(Step5ViewAVLogic::kPreRecordingWait);
    EXPECT_TRUE(outlets.recordEnabled);
    page().onKillActive();
    EXPECT_TRUE(preRecordingFiles().empty());
}

TEST_F(Step5AVLogic, ARecordingIsWrittenAndFinishedByStopThenTheWizardMovesOn) {
    plugIn();
    recording("take");
    EXPECT_EQ(frame.wizardState.g_RecordFilename, "take.mp4");
    EXPECT_FALSE(outlets.recordEnabled);
    EXPECT_TRUE(outlets.stopEnabled);
    page().onFullScreen();
    EXPECT_FALSE(page().fullScreen()) << "refused while recording";
    // A real pause, because the samples come from the capture threads; moving the scripted clock
    // would put nothing into the file. One second leaves room for the 0.5 s asked of the picture
    // below.
    std::this_thread::sleep_for(1s);
    // The answer has to be ready before onStop, which asks its question and acts on the reply
    // within the call.
    frame.alerts.answer(1);
    page().onStop();
    EXPECT_FALSE(page().recordingState());
    EXPECT_EQ(frame.nextClicks, 1);
    EXPECT_EQ(asked(), std::vector<std::string>{text("MSG_StopRecord")});
    const auto probed = testing_support::probeMediaFile(folder.path() / "take.mp4", false);
    ASSERT_TRUE(probed.video && probed.audio) << probed.error;
    EXPECT_EQ(probed.video->codec, "h264");
    EXPECT_EQ(probed.audio->codec, "aac");
    EXPECT_GT(probed.video->durationSeconds, 0.5);
    page().onKillActive();
}

TEST_F(Step5AVLogic, AMovieFileRecordingEndingAfterRecordLeavesTheRecordingAlone) {
    plugIn();
    recording("take");
    // A movie-file recording that ends while the user records (as a late
    // pre-recording would): it is not the page's, and changes nothing.
    runStrayMovieFileRecording();
    // Whole seconds one by one, as the recording's timer sees them; the shown time must then read
    // 15 s of the 60 minutes allowed.
    for (int tick = 0; tick < 15; ++tick)
        scheduler.advance(1s);
    EXPECT_TRUE(page().recordingState()) << "still recording after 15 s";
    EXPECT_TRUE(page().session()->mp4Writer().isFileOpen());
    EXPECT_EQ(outlets.timeText, text("Title_5") + " 00:00:15 / 01:00:00");
    EXPECT_EQ(frame.nextClicks, 0);
    page().onKillActive();
    // Leaving without Stop ends the recording too, and the file stays.
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "take.mp4"));
}

// Both limits are reached at the 60th second: one minute of recording time is used up and the free
// space is low. The page must stop once, with one click on Next, and ask only about the disk.
TEST_F(Step5AVLogic, TimeAndDiskLimitsInOneTickStopOnceAndTellTheDiskIsFull) {
    plugIn();
    frame.wizardState.g_RecordingTime = 1;
    recording("full");
    scheduler.advance(59s);
    EXPECT_TRUE(page().recordingState());
    // Lowered only after the 59 s check; earlier ticks would otherwise have stopped the recording
    // for the disk before the time limit was due.
    freeSpace.bytes = 10'000'000;
    frame.alerts.answer(1);
    scheduler.advance(1s);
    EXPECT_FALSE(page().recordingState());
    EXPECT_EQ(frame.nextClicks, 1);
    EXPECT_EQ(asked(), std::vector<std::string>{text("MSG_HDD_FULL")});
    EXPECT_FALSE(page().session()->mp4Writer().isFileOpen());
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "full.mp4"));
    page().onKillActive();
}

TEST_F(Step5AVLogic, TheRecordingFolderKeepsEveryEntry) {
    plugIn();
    std::ofstream(folder.path() / "take.mp4") << "an earlier recording";
    // The wizard's stored name also points at the earlier file, so anything that wrote to or
    // removed the stored name would damage it.
    frame.wizardState.g_RecordFilename = "take.mp4";
    // The name is taken, so the new recording becomes "take (1).mp4" instead of replacing the
    // file.
    recording("take");
    frame.alerts.answer(1);
    page().onStop();
    page().onKillActive();
    // Activations, pre-recordings and a second take: the first stays.
    ready();
    page().onKillActive();
    EXPECT_EQ(testing_support::readFile(folder.path() / "take.mp4"), "an earlier recording");
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "take (1).mp4"));
    EXPECT_EQ(frame.wizardState.g_RecordFilename, "take (1).mp4");
    std::vector<std::string> entries;
    for (const auto &entry : std::filesystem::directory_iterator(folder.path()))
        entries.push_back(entry.path().filename().string());
    // A directory is listed in no set order, so the names are sorted before comparing. The exact
    // list also catches working files left behind.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"take (1).mp4", "take.mp4"}));
}

// A movie-file recording that is not the page's pre-recording and ends
// while the page is ready is not exported: the folder and its entry under
// the stored name stay as they are, its file goes, and Next stays off.
TEST_F(Step5AVLogic, AMovieFileRecordingOfTheOutputIsNeverExported) {
    plugIn();
    std::ofstream(folder.path() / "earlier.mp4") << "an earlier recording";
    frame.wizardState.g_RecordFilename = "earlier.mp4";
    ready();
    runStrayMovieFileRecording();
    EXPECT_FALSE(page().bRecoredState());
    EXPECT_FALSE(frame.nextEnabled);
    EXPECT_TRUE(outlets.recordEnabled);
    EXPECT_EQ(frame.nextClicks, 0);
    EXPECT_EQ(testing_support::readFile(folder.path() / "earlier.mp4"), "an earlier recording");
    // The empty braces make the end iterator, so this counts the entries. One means that nothing
    // was exported under another name either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    EXPECT_TRUE(preRecordingFiles().empty());
    page().onKillActive();
}

// Only the loss of the session's own device may end a recording; here another one goes and a third
// arrives while the recording runs.
TEST_F(Step5AVLogic, UnpluggingAnotherDeviceChangesNothing) {
    const auto lm52 = plugIn();
    const auto webcam = plugIn("Webcam");
    recording();
    world.backend.removeDevice(webcam);
    mainThread.run();
    EXPECT_TRUE(page().recordingState());
    EXPECT_NE(page().session(), nullptr);
    EXPECT_TRUE(frame.alerts.asked.empty());
    // A device that appears only refreshes the lists.
    plugIn("Headset");
    // The LM52 and the headset; the webcam has left the list.
    EXPECT_EQ(page().getVideoDevicesList().size(), 2u);
    EXPECT_TRUE(page().recordingState());
    EXPECT_EQ(page().session()->selectedVideoDevice(), lm52);
    page().onKillActive();
}

TEST_F(Step5AVLogic, UnpluggingTheDeviceFinishesTheRecordingAndLeavesNoSession) {
    const auto lm52 = plugIn();
    recording("gone");
    std::this_thread::sleep_for(500ms);
    // Set before the device goes, since the page handles the loss inside removeDevice: the checks
    // below hold without running the main thread's queue.
    frame.alerts.answer(1);
    world.backend.removeDevice(lm52);
    EXPECT_FALSE(page().recordingState());
    EXPECT_EQ(frame.nextClicks, 1) << "on to the recording";
    EXPECT_EQ(asked(), std::vector<std::string>{text("MSG_DISCONNECT_Device")});
    EXPECT_EQ(page().session(), nullptr);
    EXPECT_FALSE(preview.hasLayer);
    const auto probed = testing_support::probeMediaFile(folder.path() / "gone.mp4", false);
    EXPECT_TRUE(probed.video && probed.audio) << probed.error;

    // No session, nothing to record, until the next activation.
    scheduler.advance(5s);
    mainThread.run();
    EXPECT_EQ(page().session(), nullptr);
    EXPECT_FALSE(outlets.recordEnabled);
    EXPECT_EQ(outlets.meterL, 0.0f);
    // Leaving is allowed with the session already gone. Plugging the device in again is not enough
    // by itself: the new session comes with onSetActive.
    page().onKillActive();
    plugIn();
    page().onSetActive();
    EXPECT_NE(page().session(), nullptr);
    page().onKillActive();
}

// A pre-recording that is scheduled but not begun also counts as pending, so losing the device has
// to clear it; otherwise Back would stay off and full screen would be refused.
TEST_F(Step5AVLogic, UnpluggingBeforeThePreRecordingClearsItAndFullScreenWorks) {
    const auto lm52 = plugIn();
    page().onSetActive();
    scheduler.advance(1s);
    frame.alerts.answer(1);
    world.backend.removeDevice(lm52);
    EXPECT_EQ(asked(), std::vector<std::string>{text("MSG_DISCONNECT_Device")});
    EXPECT_FALSE(page().isPreRecordingState());
    EXPECT_FALSE(outlets.recordEnabled);
    EXPECT_TRUE(frame.backEnabled);
    // Past the moment the pre-recording would have started: without a device it must make no file.
    scheduler.advance(5s);
    mainThread.run();
    EXPECT_TRUE(preRecordingFiles().empty());
    page().onFullScreen();
    EXPECT_TRUE(page().fullScreen());
    page().onFullScreen();
    EXPECT_FALSE(page().fullScreen());
    EXPECT_FALSE(page().isPreRecordingState()) << "no session: nothing to pre-record";
    page().onKillActive();
}

TEST_F(Step5AVLogic, FullScreenMovesThePreviewAndLeavingItPreRecords) {
    plugIn();
    ready();
    page().on16_9();
    // Activation has already made a layer, so the new one is counted from here.
    const int layers = preview.layersMade;
    page().onFullScreen();
    EXPECT_TRUE(page().fullScreen());
    EXPECT_EQ(preview.moves, std::vector<bool>{true});
    EXPECT_EQ(preview.layersMade, layers + 1) << "a new layer on the new bounds";
    // The full-screen view is 1280x1024: 1280 * 9 / 16 = 720 high, with (1024 - 720) / 2 = 152
    // above.
    EXPECT_EQ(preview.layerFrame, (PreviewRect{0, 152, 1280, 720}));

    page().onFullScreen();
    EXPECT_FALSE(page().fullScreen());
    EXPECT_EQ(preview.layerFrame, (PreviewRect{0, 30, 320, 180})) << "the shape holds";
    // Leaving full screen starts the whole cycle again, so Record is off until the delay, the end
    // and the wait are over once more.
    EXPECT_TRUE(page().isPreRecordingState());
    EXPECT_FALSE(outlets.recordEnabled);
    scheduler.advance(Step5ViewAVLogic::kPreRecordingDelay);
    ASSERT_TRUE(preRecordingEnds());
    scheduler.advance(Step5ViewAVLogic::kPreRecordingWait);
    EXPECT_TRUE(outlets.recordEnabled);

    // Left while in full screen: the preview comes back, no pre-recording
    // on the page that is no longer shown.
    page().onFullScreen();
    ASSERT_TRUE(page().fullScreen());
    // Leaving the page also leaves full screen, but by this way no pre-recording may be scheduled,
    // as the empty timer list confirms.
    page().onKillActive();
    EXPECT_FALSE(page().fullScreen());
    EXPECT_FALSE(preview.fullScreen);
    EXPECT_FALSE(page().isPreRecordingState());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

// Through the real wizard: a disconnect during a recording finishes it and
// shows page 8 with its own buttons; page 7's handler touches nothing of
// it after the switch.
TEST_F(Step5AVLogic, ADisconnectDuringARecordingEndsOnThePlaybackPage) {
    const auto lm52 = plugIn();
    // From here the page belongs to this wizard, so buttons and state are read from view and
    // wizard.state(); the fixture's frame no longer tells anything about them.
    recording_page_testing::WizardAround around(page(), frame.alerts);
    tavrel::TamrinoMainLogic &wizard = around.wizard;
    testing_support::RecordingFrameView &view = around.view;
    // Back on and Next off, set when page 8 is activated, is the pattern to look for at the end: a
    // late change by page 7 would disturb it.
    around.other(tavrel::kPagePlayback).whenActivated = [](testing_support::RecordingPage &p) {
        p.EnableBackBtn(true);
        p.EnableNextBtn(false);
    };
    around.awake();
    // This wizard has a state of its own; the values from the fixture's constructor went only to
    // frame.
    wizard.state().g_RecordFolder = folder.path().string();
    wizard.state().g_DeviceModel = tavrel::kDeviceLM52;

    // ready() is not used here, as it would activate the page directly and the wizard would not
    // know that page 7 is shown.
    wizard.activeView(tavrel::kPageRecordCapture);
    scheduler.advance(Step5ViewAVLogic::kPreRecordingDelay);
    ASSERT_TRUE(preRecordingEnds());
    scheduler.advance(Step5ViewAVLogic::kPreRecordingWait);
    ASSERT_TRUE(view.backEnabled);
    outlets.name = "wizard";
    page().onRecord();
    ASSERT_TRUE(page().recordingState());
    frame.alerts.answer(1);
    // The switch to page 8 happens inside this call, so page 7 is deactivated and loses its
    // session while its own disconnect handler is still running.
    world.backend.removeDevice(lm52);
    EXPECT_EQ(wizard.selectedViewID(), tavrel::kPagePlayback);
    EXPECT_EQ(wizard.state().g_RecordFilename, "wizard.mp4");
    EXPECT_EQ(asked(), std::vector<std::string>{text("MSG_DISCONNECT_Device")});
    EXPECT_TRUE(view.backEnabled) << "page 8's own buttons";
    EXPECT_FALSE(view.nextEnabled);
    EXPECT_EQ(page().session(), nullptr);
    // Long enough for leftover timers of page 7 to fire; page 8's Back button must still be on
    // afterwards.
    scheduler.advance(10s);
    mainThread.run();
    EXPECT_TRUE(view.backEnabled);
    EXPECT_TRUE(preRecordingFiles().empty());
    wizard.myDeleteObject();
}

} // namespace
