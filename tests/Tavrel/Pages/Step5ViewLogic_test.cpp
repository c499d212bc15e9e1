// Page 6's logic on a fake engine, a scripted clock and scripted alerts:
// activation and the delayed volume, the volume label and the meters,
// Record and Stop with the stop question, the time and disk limits, the
// device notices, the picture shape and full screen.

#include "Tavrel/Pages/Step5ViewLogic.h"

#include "Platform/app/localization.h"
#include "Platform/app/preferences.h"
#include "Tavrel/AV/RKFrameView.h"
#include "Tavrel/Common/FreeSpace.h"
#include "Tavrel/Wizard/TamrinoMainLogic.h"
#include "tests/Tavrel/Pages/recording_page_fakes.h"
#include "tests/support/program_log.h"
#include "tests/support/recording_workspace.h"
#include "tests/support/scripted_scheduler.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wizard_fakes.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <memory>

namespace {

using namespace std::chrono_literals;
using tavrel::Step5ViewLogic;

// Runs Step5ViewLogic through whole recording sessions in virtual time: advancing the
// ScriptedScheduler fires the page's timers, and no device is needed. FakeEngine keeps its calls
// in one ordered list and FakePreview writes into the same list, so the order across both can be
// checked. Tests first queue the answers to alerts, then act, and then compare outlets,
// WizardState and calls. Most start from ready(), which activates the page and waits 3 s, or
// recording(), which also presses Record.
std::string text(const char *key) {
    return platform::localizedString(key);
}

// Stands in for the capture engine. Tests set startResult, recordResult, levels and the two state
// flags directly to play a failing or vanishing device, then read the calls back.
class FakeEngine final : public tavrel::PlaybackEngine {
public:
    void setFormat(unsigned long f) override {
        format = f;
        calls.push_back("format " + std::to_string(f));
    }
    // Volume changes stay out of the call list, so checks on the exact order of calls are not
    // disturbed by them.
    void setVolume(float v) override { volume = v; }
    int startPlaying() override {
        // Failed attempts count too; only a result of 0 sets the engine playing.
        ++starts;
        calls.push_back("start");
        if (startResult == 0)
            playing = true;
        return startResult;
    }
    void stopPlaying() override {
        calls.push_back("stop");
        playing = false;
        // Stopping playback ends a recording as well, so one "stop" in the list stands for both.
        recording = false;
    }
    bool isPlaying() const override { return playing; }
    void setVideoAspectratioH(int h, int v) override {
        calls.push_back("aspect " + std::to_string(h) + ":" + std::to_string(v));
    }
    int startRecordingToPath(const std::string &path) override {
        calls.push_back("record " + path);
        if (recordResult == 0)
            recording = true;
        return recordResult;
    }
    bool isRecording() const override { return recording; }
    void getAudioLevels(float out[2]) override {
        out[0] = levels[0];
        out[1] = levels[1];
        // A reading uses up the peaks. The value -1 means nothing new has arrived since, which
        // differs from 0, a real reading of silence.
        levels[0] = levels[1] = -1.0f;
    }
    void lockVideoView() override {
        ++locked;
        calls.push_back("lock");
    }
    void unlockVideoView() override {
        --locked;
        calls.push_back("unlock");
    }
    void setVideoView(RKFrameView *view) override {
        videoView = view;
        // The entry records whether the lock was held at this moment, so a test can see that the
        // view was changed inside it.
        calls.push_back(locked ? "view (locked)" : "view");
    }
    const void *noticeSender() const override { return this; }

    // Posts with this engine as the sender, the same pointer that noticeSender gives, so that the
    // page can tell its own engine's notices from others.
    void post(const char *notice) {
        platform::NotificationCenter::defaultCenter().post(notice, this);
    }
    int countOf(const std::string &call) const {
        return int(std::count(calls.begin(), calls.end(), call));
    }

    int startResult = 0;
    int recordResult = 0;
    bool playing = false;
    bool recording = false;
    // A value neither cable uses, so reading 0 or 1 later proves that the page set the format.
    unsigned long format = 99;
    float volume = -1.0f;
    float levels[2] = {-1.0f, -1.0f};
    int starts = 0;
    int locked = 0;
    RKFrameView *videoView = nullptr;
    std::vector<std::string> calls;
};

using recording_page_testing::FakeOutlets;

// Does nothing, because the tests only compare which view the engine was given.
class NoView final : public RKFrameView {
public:
    void setBufs(uint8_t *, size_t, size_t) override {}
    bool setActiveFrameIndex(uint64_t) override { return true; }
    void drawRect() override {}
};

class FakePreview final : public tavrel::Step5Preview {
public:
    FakePreview() { views.push_back(std::make_unique<NoView>()); }
    RKFrameView *currentPreview() override { return views.back().get(); }
    void setPreviewAspect(int64_t a) override { aspect = a; }
    RKFrameView *switchPreview(bool fullScreen) override {
        switches.push_back(fullScreen);
        engine->calls.push_back(fullScreen ? "enter full screen" : "leave full screen");
        // Earlier views stay owned by the vector until the preview is destroyed, so a pointer the
        // engine still holds does not dangle when the view is switched.
        views.push_back(std::make_unique<NoView>());
        return views.back().get();
    }
    int64_t aspect = -1;
    std::vector<bool> switches;
    std::vector<std::unique_ptr<NoView>> views;
    // Has to be set before switchPreview, which writes through it; the fixture's constructor does
    // so.
    FakeEngine *engine = nullptr;
};

using recording_page_testing::PinnedFreeSpace;

// Holds the page with its fakes and brings it to the state a test starts from. The page is built
// on first use, so a test can change preferences or state beforehand, and resetting mPage gives a
// fresh page on the same store.
class Step5Logic : public testing::Test {
protected:
    Step5Logic() {
        preview.engine = &engine;
        frame.wizardState.g_RecordFolder = folder.path().string();
        frame.wizardState.g_RecordingTime = 60;
        // Differs from the default of 2.5, so seeing 3.0 on the engine proves the saved volume was
        // applied.
        frame.wizardState.g_SpeakerVolume = 3.0f;
    }

    Step5ViewLogic &page() {
        if (!mPage) {
            mPage = std::make_unique<Step5ViewLogic>(
                outlets, preview, engine,
                tavrel::RecordingPageLogic::Services{scheduler, clock, freeSpace, frame.alerts,
                                                     prefs});
            mPage->setParent(&frame);
            mPage->awakeFromNib(); // as the frame does at start
        }
        return *mPage;
    }
    // Activated, and 3 s on: ready to record.
    Step5ViewLogic &ready() {
        page().onSetActive();
        scheduler.advance(3s);
        return page();
    }
    Step5ViewLogic &recording(const std::string &name = "take") {
        ready();
        outlets.name = name;
        page().onRecord();
        // The ASSERT macros need a function returning void, so a failed start is reported here and
        // the test goes on.
        EXPECT_TRUE(page().recordingState());
        return page();
    }
    std::vector<std::string> asked() const {
        return recording_page_testing::askedMessages(frame.alerts);
    }

    testing_support::ProgramLogCapture log;
    testing_support::TempDir folder;
    platform::VirtualClock clock;
    // Takes the clock, so it has to be declared after it. The page gets both, and advancing the
    // scheduler also moves the time the page counts.
    testing_support::ScriptedScheduler scheduler{clock};
    PinnedFreeSpace freeSpace;
    platform::MemoryPreferenceDomain prefs;
    testing_support::FakeWizardFrame frame;
    FakeEngine engine;
    FakeOutlets outlets;
    FakePreview preview;
    // Declared last, so the page is destroyed while the engine, outlets and services it refers to
    // still exist.
    std::unique_ptr<Step5ViewLogic> mPage;
};

TEST(Step5Levels, VolumeLabelAndMeterValues) {
    // The labels fit 4 * (v - 2.5) rounded to a whole number: 3.0 gives 2, 0.001 gives -9.996 and
    // so -10, and 2.49 gives -0.04 and so 0.
    const struct {
        float v;
        int label;
    } labels[] = {{0.001f, -10}, {0.5f, -8}, {1.0f, -6}, {2.0f, -2}, {2.25f, -1},
                  {2.49f, 0},    {2.5f, 0},  {3.0f, 2},  {4.0f, 6},  {5.0f, 10}};
    for (const auto &c : labels)
        EXPECT_EQ(tavrel::volumeLabel(c.v), c.label) << c.v;

    // Digital silence and peaks above full scale stay inside the meter.
    const struct {
        float peak;
        float value;
    } meters[] = {{1.0f, 10.0f}, {0.1f, 8.0f},   {0.001f, 4.0f}, {0.00001f, 0.0f},
                  {0.0f, 0.0f},  {1e-30f, 0.0f}, {5.0f, 10.0f}};
    // The values fit 10 + 2 * log10(peak), held to 0 and 10: 0.1 gives 8 and 0.001 gives 4. A peak
    // of 1e-30 would give -50 and one of 5.0 about 11.4, so both are held at the ends, and 0 has
    // no finite logarithm.
    for (const auto &c : meters)
        EXPECT_NEAR(tavrel::levelMeterValue(c.peak), c.value, 1e-5) << c.peak;
}

TEST_F(Step5Logic, ActivationPlaysTheCableAtGainZeroThenTheSavedVolumeAfterThreeSeconds) {
    // The second pass uses the same page object, so it also checks that the controls enabled by
    // the first are disabled again.
    for (int64_t cable : {0, 1}) {
        engine.calls.clear();
        frame.wizardState.g_SelectVideoCable = cable;
        page().onSetActive();
        EXPECT_EQ(frame.headerTitle, text("Title_5"));
        EXPECT_EQ(frame.headerStep, "5");
        EXPECT_EQ(frame.stepMarker, 5);
        EXPECT_EQ(frame.nextImage, "BT_Next");
        EXPECT_EQ(engine.format, static_cast<unsigned long>(cable));
        EXPECT_EQ(engine.volume, 0.0f);
        EXPECT_TRUE(engine.playing);
        EXPECT_FALSE(outlets.recordEnabled);
        EXPECT_FALSE(frame.backEnabled);
        EXPECT_FALSE(frame.nextEnabled);
        // The fake engine has given no peaks yet, so this is the value the page itself sets.
        EXPECT_FLOAT_EQ(outlets.meterL, 6.1f);
        // A 60-minute limit at the start.
        EXPECT_EQ(outlets.timeText, text("Title_5") + " 00:00:00 / 01:00:00");
        EXPECT_EQ(outlets.percentText, "00%");
        EXPECT_EQ(outlets.timeIndicator, 0);

        // One millisecond short of the delay nothing may have changed; the next step completes the
        // 3 s.
        scheduler.advance(2999ms);
        EXPECT_FALSE(outlets.recordEnabled);
        EXPECT_EQ(engine.volume, 0.0f);
        scheduler.advance(1ms);
        EXPECT_EQ(engine.volume, 3.0f);
        EXPECT_FLOAT_EQ(outlets.slider, 3.0f);
        // The saved volume of 3.0 lies 0.5 above the middle, and at four steps per unit that shows
        // as 2.
        EXPECT_EQ(outlets.volumeText, "2");
        EXPECT_TRUE(outlets.recordEnabled);
        EXPECT_TRUE(frame.backEnabled);
        EXPECT_FALSE(frame.nextEnabled); // nothing recorded here yet
        EXPECT_EQ(outlets.recText, text("STEP5_TEXT_REC1"));
        page().onKillActive();
        EXPECT_FALSE(engine.playing);
    }
}

TEST_F(Step5Logic, LeavingBeforeTheDelayCancelsTheVolumeStepAndTheMeters) {
    page().onSetActive();
    page().onKillActive();
    // Nothing may stay scheduled after leaving: the volume step would otherwise turn up the sound
    // and enable Record on a page that is no longer shown.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    scheduler.advance(10s);
    EXPECT_EQ(engine.volume, 0.0f);
    EXPECT_FALSE(outlets.recordEnabled);
}

// A device that cannot be started leads to page 3 at once, and page 6
// touches nothing after: page 3's own buttons stand.
TEST_F(Step5Logic, AFailedStartShowsPageThreeWithItsOwnButtons) {
    // Puts the page into a real TamrinoMainLogic, so that page changes run their true course
    // instead of being counted by the fake frame.
    recording_page_testing::WizardAround around(page(), frame.alerts);
    tavrel::TamrinoMainLogic &wizard = around.wizard;
    testing_support::RecordingFrameView &view = around.view;
    // Page 3 sets its buttons when it is activated, which happens inside page 6's own activation.
    // Anything page 6 wrote after its failed start would overwrite them.
    around.other(tavrel::kPageNoDevice).whenActivated = [](testing_support::RecordingPage &p) {
        p.EnableBackBtn(false);
        p.EnableNextBtn(true);
        p.setImageNextBtn("BT_Finish");
    };
    around.awake();
    wizard.state().g_RecordFolder = folder.path().string();
    engine.startResult = -19;

    wizard.activeView(tavrel::kPageRecordTQ500);
    EXPECT_EQ(wizard.selectedViewID(), tavrel::kPageNoDevice);
    // Page 3 is the only one shown, so the user never sees page 6 appear and vanish.
    EXPECT_EQ(view.shownPages(), std::vector<std::size_t>{3});
    EXPECT_FALSE(view.backEnabled);
    EXPECT_TRUE(view.nextEnabled);
    EXPECT_EQ(view.nextImage, "BT_Finish");
    // Goes past the 3 s delay, after which a volume step left scheduled would have enabled Back.
    scheduler.advance(5s);
    EXPECT_FALSE(view.backEnabled);

    // A later activation with a working device records and moves to page 8.
    engine.startResult = 0;
    wizard.activeView(tavrel::kPageRecordTQ500);
    scheduler.advance(3s);
    EXPECT_TRUE(view.backEnabled);
    outlets.name = "later";
    page().onRecord();
    ASSERT_TRUE(page().recordingState());
    // The answer is queued first because onStop asks its question and acts on the reply within the
    // call.
    frame.alerts.answer(1);
    page().onStop();
    EXPECT_EQ(wizard.selectedViewID(), tavrel::kPagePlayback);
    EXPECT_EQ(wizard.state().g_RecordFilename, "later.mp4");
    wizard.myDeleteObject();
}

TEST_F(Step5Logic, TheSliderStoresAndShowsItsValueWithZeroAsTheLowest) {
    ready();
    // Zero is stored as 0.001. The time and folder page reads a stored 0 as the default of 2.5, so
    // a real zero would not come back as the lowest volume.
    const struct {
        float moved;
        float stored;
        const char *label;
    } cases[] = {{0.0f, 0.001f, "-10"}, {2.5f, 2.5f, "0"}, {5.0f, 5.0f, "10"}};
    for (const auto &c : cases) {
        page().onVolumeSlider(c.moved);
        EXPECT_FLOAT_EQ(frame.wizardState.g_SpeakerVolume, c.stored);
        EXPECT_FLOAT_EQ(engine.volume, c.stored);
        EXPECT_FLOAT_EQ(prefs.floatForKey("SpeakerVolume"), c.stored);
        EXPECT_EQ(outlets.volumeText, c.label);
    }
}

TEST_F(Step5Logic, MetersFollowThePeaksEveryTenthOfASecond) {
    ready();
    engine.levels[0] = 1.0f;
    engine.levels[1] = 0.001f;
    scheduler.advance(100ms);
    EXPECT_FLOAT_EQ(outlets.meterL, 10.0f);
    EXPECT_FLOAT_EQ(outlets.meterR, 4.0f);
    // Zero is a reading like any other and moves the meters down, unlike -1, which leaves them as
    // they are.
    engine.levels[0] = 0.0f; // silence
    engine.levels[1] = 0.0f;
    scheduler.advance(100ms);
    EXPECT_FLOAT_EQ(outlets.meterL, tavrel::kLevelMeterMinimum);
    EXPECT_FLOAT_EQ(outlets.meterR, tavrel::kLevelMeterMinimum);
    engine.levels[0] = 0.5f; // then no sound: the meters stand
    scheduler.advance(100ms);
    scheduler.advance(100ms);
    // The first tick reads 0.5, which gives about 9.4. The second finds -1 and must not pull the
    // meter down.
    EXPECT_GT(outlets.meterL, 9.0f);
}

TEST_F(Step5Logic, AnEmptyNameAsksForOneAndRecordsNothing) {
    ready();
    outlets.name.clear();
    frame.alerts.answer(1);
    page().onRecord();
    EXPECT_EQ(asked(), std::vector<std::string>{text("IDS_ERR_EnterName")});
    // The alert only informs, so it has no second button.
    EXPECT_FALSE(frame.alerts.asked[0].yesNo);
    EXPECT_EQ(engine.recording, false);
    EXPECT_FALSE(page().statusTimerRunning());
}

TEST_F(Step5Logic, RecordingTakesTheFirstFreeNameAndTheChosenShape) {
    // Takes the plain name, so the recording has to move on to "abc (1).mp4".
    std::ofstream(folder.path() / "abc.mp4") << "x";
    ready();
    page().on16_9();
    outlets.name = "abc";
    page().onRecord();
    const std::string path = (folder.path() / "abc (1).mp4").string();
    EXPECT_EQ(engine.calls.back(), "record " + path);
    // The shape has to reach the engine directly before the recording starts, so that the file is
    // made with it.
    EXPECT_EQ(engine.calls[engine.calls.size() - 2], "aspect 16:9");
    // Only the file name is kept in the state; the folder is held separately in g_RecordFolder.
    EXPECT_EQ(frame.wizardState.g_RecordFilename, "abc (1).mp4");
    EXPECT_EQ(outlets.name, "abc"); // the field is not changed
    const std::vector<std::string> lines = log.messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "filename = abc (1).mp4"), lines.end());

    // The controls while recording.
    EXPECT_FALSE(outlets.recordEnabled);
    EXPECT_TRUE(outlets.recordOn);
    EXPECT_TRUE(outlets.stopEnabled);
    EXPECT_FALSE(outlets.stopOn);
    EXPECT_FALSE(frame.nextEnabled);
    EXPECT_FALSE(frame.backEnabled);
    EXPECT_FALSE(outlets.radiosEnabled);
    EXPECT_EQ(outlets.recText, text("STEP5_TEXT_REC2"));
}

TEST_F(Step5Logic, ARecordingThatCannotStartTellsTheUserAndStaysReady) {
    ready();
    // The fake treats a result other than 0 as a failure and leaves its recording flag unset.
    engine.recordResult = -98;
    outlets.name = "refused";
    frame.alerts.answer(1);
    page().onRecord();
    EXPECT_EQ(asked(), std::vector<std::string>{text("MSG_RECORD_FAILED")});
    const std::vector<std::string> lines = log.messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "recording error"), lines.end());
    EXPECT_FALSE(page().recordingState());
    EXPECT_FALSE(page().statusTimerRunning());
    EXPECT_TRUE(outlets.recordEnabled);
    EXPECT_TRUE(frame.backEnabled);
    // The name is kept only once recording has started, so later pages are not pointed at a file
    // that was never made.
    EXPECT_TRUE(frame.wizardState.g_RecordFilename.empty());
    EXPECT_TRUE(engine.playing);
}

TEST_F(Step5Logic, AOneMinuteLimitStopsAtTheFirstTickOfSixtySeconds) {
    frame.wizardState.g_RecordingTime = 1;
    recording();
    scheduler.advance(59s);
    EXPECT_TRUE(page().recordingState());
    EXPECT_EQ(outlets.timeText, text("Title_5") + " 00:00:59 / 00:01:00");
    // The percentage is cut, not rounded up: 59 of 60 seconds is 98.3 and shows as 98%.
    EXPECT_EQ(outlets.percentText, "98%");
    scheduler.advance(1s);
    EXPECT_FALSE(page().recordingState());
    EXPECT_FALSE(engine.playing);
    EXPECT_EQ(outlets.percentText, "100%");
    // The indicator's full length is 50, not 100, so it does not carry the same number as the
    // percent text.
    EXPECT_EQ(outlets.timeIndicator, 50);
    // The page presses Next itself after the limit, and getNextViewID then names the playback
    // page.
    EXPECT_EQ(frame.nextClicks, 1);
    EXPECT_EQ(page().getNextViewID(), tavrel::kPagePlayback);
    EXPECT_TRUE(page().bRecoredState());
    EXPECT_TRUE(frame.alerts.asked.empty());
    // Back from page 8: Next is enabled once ready.
    page().onKillActive();
    // The recorded mark outlives leaving the page, so this activation enables Next where a first
    // one would not.
    ready();
    EXPECT_TRUE(frame.nextEnabled);
}

// The recording time is the monotonic clock's: a step of the time of day
// by an hour (a change of time zone here) moves no limit.
TEST_F(Step5Logic, AStepOfTheTimeOfDayChangesNoRecordingTime) {
    testing_support::ScopedEnv zone("TZ", "UTC");
    // The C library takes up a changed TZ for certain only through tzset, so it follows the
    // changes made here.
    tzset();
    frame.wizardState.g_RecordingTime = 1;
    recording();
    scheduler.advance(30s);
    {
        // In POSIX notation UTC-1 is one hour ahead of UTC. A page counting by local time would
        // see 3,600 extra seconds and stop at once.
        testing_support::ScopedEnv stepped("TZ", "UTC-1");
        tzset();
        scheduler.advance(29s);
        EXPECT_EQ(outlets.timeText, text("Title_5") + " 00:00:59 / 00:01:00");
        EXPECT_TRUE(page().recordingState());
        scheduler.advance(1s);
        EXPECT_FALSE(page().recordingState());
    }
    // The inner scope has put TZ back to UTC by now; this makes the C library follow.
    tzset();
}

TEST_F(Step5Logic, DiskRuleStopsBelowFiftyMillionBytesWithItsAlert) {
    // The limit itself still passes: exactly 50,000,000 bytes go on recording, one byte less
    // stops.
    const struct {
        uint64_t bytes;
        bool stops;
    } cases[] = {{50'000'000, false}, {49'999'999, true}, {0, true}};
    for (const auto &c : cases) {
        // Each case gets a new page, so a recording made in the one before leaves no mark on it.
        mPage.reset();
        frame.alerts.asked.clear();
        frame.nextClicks = 0;
        freeSpace.bytes = 10'000'000'000;
        recording();
        // Space is lowered only after recording has begun, so the check under test is the one made
        // by the running timer.
        freeSpace.bytes = c.bytes;
        if (c.stops)
            frame.alerts.answer(1);
        scheduler.advance(1s);
        EXPECT_EQ(page().recordingState(), !c.stops) << c.bytes;
        EXPECT_EQ(frame.nextClicks, c.stops ? 1 : 0);
        EXPECT_EQ(asked(), c.stops ? std::vector<std::string>{text("MSG_HDD_FULL")}
                                   : std::vector<std::string>{});
        page().onKillActive();
    }
}

TEST_F(Step5Logic, BothLimitsInOneTickStopOnceThenTellTheDiskIsFull) {
    frame.wizardState.g_RecordingTime = 1;
    recording();
    scheduler.advance(59s);
    // Lowered after the 59th tick, so that the 60th finds the time used up and the disk full
    // together.
    freeSpace.bytes = 1'000'000;
    frame.alerts.answer(1);
    scheduler.advance(1s);
    // The two limits share one stop sequence; a second pass would stop the engine again and press
    // Next twice, skipping a page.
    EXPECT_EQ(engine.countOf("stop"), 1);
    EXPECT_EQ(frame.nextClicks, 1);
    EXPECT_EQ(asked(), std::vector<std::string>{text("MSG_HDD_FULL")});
    scheduler.advance(10s);
    // The status timer ended with the recording, so the alert does not come back with later ticks.
    EXPECT_EQ(frame.alerts.asked.size(), 1u);
}

TEST_F(Step5Logic, CancelOnTheStopQuestionKeepsRecordingAndOKStops) {
    recording();
    // The answer 0 is Cancel and 1 is OK.
    frame.alerts.answer(0);
    page().onStop();
    EXPECT_EQ(asked(), std::vector<std::string>{text("MSG_StopRecord")});
    EXPECT_TRUE(frame.alerts.asked[0].yesNo);
    EXPECT_TRUE(page().recordingState());
    EXPECT_TRUE(page().statusTimerRunning());
    scheduler.advance(5s);
    // The count goes on from the start of the recording; asking the question did not reset it.
    EXPECT_EQ(outlets.timeText, text("Title_5") + " 00:00:05 / 01:00:00");

    frame.alerts.answer(1);
    page().onStop();
    EXPECT_FALSE(page().recordingState());
    EXPECT_EQ(engine.countOf("stop"), 1);
    EXPECT_EQ(frame.nextClicks, 1);
    EXPECT_TRUE(outlets.recordEnabled);
    EXPECT_FALSE(outlets.stopEnabled);
    EXPECT_TRUE(frame.nextEnabled); // bRecored
}

// The timers go on while the question is open; the limit closes it and
// stops once, and the answer given after changes nothing.
TEST_F(Step5Logic, ALimitReachedWhileTheStopQuestionIsOpenClosesItAndStopsOnce) {
    frame.wizardState.g_RecordingTime = 1;
    recording();
    std::string shownMeanwhile;
    // The function runs while the question is open, and only afterwards is the answer 1 given.
    frame.alerts.answerAfter(
        [&] {
            scheduler.advance(30s);
            // Copied while the question is still open, since the text is written again by later
            // ticks.
            shownMeanwhile = outlets.timeText;
            scheduler.advance(30s);
        },
        1);
    page().onStop();
    ASSERT_EQ(frame.alerts.asked.size(), 1u);
    EXPECT_TRUE(frame.alerts.asked[0].answer.dismissed);
    EXPECT_EQ(shownMeanwhile, text("Title_5") + " 00:00:30 / 00:01:00");
    // The late answer is OK, so a page that acted on it without looking at its state would stop a
    // second time.
    EXPECT_EQ(engine.countOf("stop"), 1);
    EXPECT_EQ(frame.nextClicks, 1);
    EXPECT_FALSE(page().recordingState());
}

// The device leaving during a recording: the whole stop sequence, then the
// notice; nothing is restarted on a page that was left.
TEST_F(Step5Logic, ADisconnectDuringARecordingRunsTheWholeStopSequence) {
    recording();
    page().setFullscreen(true);
    // The flags are cleared before the notice, so the page has to go by its own recording state:
    // asking the engine would tell it that there is nothing to stop.
    engine.recording = false; // the session ended with the device
    engine.playing = false;
    frame.alerts.answer(1);
    engine.post(platform::RKDeviceDidDisconnectNotification);
    EXPECT_FALSE(page().recordingState());
    EXPECT_FALSE(page().statusTimerRunning());
    EXPECT_FALSE(page().fullScreen());
    // What was recorded up to the disconnect still counts, so the user can go on to it.
    EXPECT_TRUE(page().bRecoredState());
    EXPECT_EQ(frame.nextClicks, 1);
    EXPECT_EQ(asked(), std::vector<std::string>{text("MSG_DISCONNECT_Device")});
    const int starts = engine.starts;
    scheduler.advance(10s);
    // Ten seconds is well past the one-second restart that follows a disconnect without a
    // recording.
    EXPECT_EQ(engine.starts, starts);
}

// The recorder ending its file by itself: the next tick ends the recording
// state once (a full disk is not told every second).
TEST_F(Step5Logic, ATickFindingTheFileEndedLeavesTheRecordingState) {
    recording();
    engine.recording = false;
    // With no space left, a disk check made before the ended file is noticed would raise its
    // alert. The empty list at the end shows that the ended file is dealt with first.
    freeSpace.bytes = 0;
    scheduler.advance(1s);
    EXPECT_FALSE(page().recordingState());
    EXPECT_EQ(frame.nextClicks, 1);
    scheduler.advance(5s);
    EXPECT_TRUE(frame.alerts.asked.empty());
}

TEST_F(Step5Logic, ADisconnectRestartsTheCaptureAfterASecondAtGainZero) {
    ready();
    const int starts = engine.starts;
    frame.alerts.answer(1);
    engine.post(platform::RKDeviceDidDisconnectNotification);
    EXPECT_FALSE(engine.playing);
    EXPECT_FALSE(outlets.recordEnabled);
    // Just short of the one-second wait, so a restart made too early would be caught here.
    scheduler.advance(999ms);
    EXPECT_EQ(engine.starts, starts);
    scheduler.advance(1ms);
    EXPECT_EQ(engine.starts, starts + 1);
    EXPECT_EQ(engine.volume, 0.0f);
    EXPECT_EQ(asked(), std::vector<std::string>{text("MSG_DISCONNECT_Device")});
    EXPECT_FALSE(outlets.recordEnabled);
    // The restart runs the 3 s volume delay from its beginning, so Record comes back 4 s after the
    // disconnect.
    scheduler.advance(3s);
    EXPECT_EQ(engine.volume, 3.0f);
    EXPECT_TRUE(outlets.recordEnabled);

    // A restart that finds no device leads to page 3.
    engine.startResult = -19;
    frame.alerts.answer(1);
    engine.post(platform::RKDeviceDidDisconnectNotification);
    // The start is tried again after the second and fails, and the page then presses Next towards
    // page 3.
    scheduler.advance(1s);
    EXPECT_EQ(page().getNextViewID(), tavrel::kPageNoDevice);
    EXPECT_EQ(frame.nextClicks, 1);
}

TEST_F(Step5Logic, AnUnavailableDeviceLeadsToPageThreeOnce) {
    ready();
    // Another engine's notices are not this page's.
    platform::NotificationCenter::defaultCenter().post(
        RKPlaybackControllerDeviceUnavailableNotification, &outlets);
    // The sender was the outlets object and not the engine, so the page must not have reacted.
    EXPECT_EQ(frame.nextClicks, 0);
    engine.post(RKPlaybackControllerDeviceUnavailableNotification);
    // A repeated notice must not press Next again, as that would act on the page shown by then.
    engine.post(RKPlaybackControllerDeviceUnavailableNotification);
    EXPECT_EQ(frame.nextClicks, 1);
    EXPECT_EQ(page().getNextViewID(), tavrel::kPageNoDevice);
    EXPECT_FALSE(engine.playing);
    const int starts = engine.starts;
    scheduler.advance(10s);
    EXPECT_EQ(engine.starts, starts); // no restart
    // Notices after the page was left change nothing.
    page().onKillActive();
    engine.post(platform::RKDeviceDidDisconnectNotification);
    // Longer than the restart delay, so a restart scheduled by the late notice would show up in
    // the count.
    scheduler.advance(2s);
    EXPECT_EQ(engine.starts, starts);
}

TEST_F(Step5Logic, ThePictureShapeIsShownAppliedAndSavedWhenThePageIsLeft) {
    prefs.setInteger("VideoAspectRaito", 7); // counts as 4:3
    ready();
    EXPECT_EQ(outlets.aspectChoice, tavrel::kAspect4_3);
    EXPECT_EQ(preview.aspect, tavrel::kAspect4_3);
    page().on16_9();
    EXPECT_EQ(outlets.aspectChoice, tavrel::kAspect16_9);
    EXPECT_EQ(preview.aspect, tavrel::kAspect16_9);
    page().onKillActive();
    // Stored as 1 for 16:9, and only checked after leaving, since that is when the choice is
    // saved.
    EXPECT_EQ(prefs.integerForKey("VideoAspectRaito"), 1);

    // The store outlives the page, so the next page() has to read the shape back from it.
    mPage.reset();
    outlets.aspectChoice = -1;
    // Only builds and awakes the page, which shows that the shape is restored before the first
    // activation.
    page();
    EXPECT_EQ(outlets.aspectChoice, tavrel::kAspect16_9);
    EXPECT_EQ(preview.aspect, tavrel::kAspect16_9);
}

TEST_F(Step5Logic, FullScreenSwitchesItsPreviewUnderTheViewLockOncePerChange) {
    ready();
    engine.calls.clear();
    page().setFullscreen(true);
    // Asking for the state already held does nothing; the list below has a single switch.
    page().setFullscreen(true);
    EXPECT_EQ(preview.switches, std::vector<bool>{true});
    // The engine is locked before the preview changes and unlocked only once it has the new view,
    // so it is not left drawing into the old one.
    EXPECT_EQ(engine.calls,
              (std::vector<std::string>{"lock", "enter full screen", "view (locked)", "unlock"}));
    EXPECT_EQ(engine.videoView, preview.currentPreview());
    // This handler toggles, where setFullscreen takes the wanted state.
    page().onFullScreen();
    EXPECT_EQ(preview.switches, (std::vector<bool>{true, false}));
    EXPECT_EQ(engine.videoView, preview.currentPreview());
    page().on16_9();
    page().onFullScreen();
    // The switch creates a new view, and the chosen shape has to hold for it as well.
    EXPECT_EQ(preview.aspect, tavrel::kAspect16_9); // the shape holds in full screen
}

// Full screen is left before the file is finished, for a stop and for
// leaving the page alike.
TEST_F(Step5Logic, FullScreenIsLeftBeforeStopping) {
    recording();
    page().setFullscreen(true);
    engine.calls.clear();
    frame.alerts.answer(1);
    page().onStop();
    ASSERT_GE(engine.calls.size(), 2u);
    const auto leave = std::find(engine.calls.begin(), engine.calls.end(), "leave full screen");
    const auto stop = std::find(engine.calls.begin(), engine.calls.end(), "stop");
    // A missing entry gives the end of the list, so the check fails if full screen was never left.
    EXPECT_LT(leave, stop);

    page().onKillActive();
    ready();
    page().setFullscreen(true);
    engine.calls.clear();
    page().onKillActive();
    // Leaving the page begins with the lock taken for the preview switch and ends with the
    // engine's stop, the same order as for Stop.
    EXPECT_EQ(engine.calls.front(), "lock");
    EXPECT_EQ(engine.calls.back(), "stop");
    EXPECT_FALSE(page().fullScreen());
}

} // namespace
