// Page 8's logic on a fake player and a fake frame: loading the recording,
// the time labels, the seek steps, the hint label, the way back and
// Finish, and the player dropped when the page is left.

#include "Tavrel/Pages/Step6ViewLogic.h"

#include "Platform/app/localization.h"
#include "Platform/app/notification_center.h"
#include "Platform/media/media_player.h"
#include "Tavrel/Pages/Handoff/DesktopHandoffServices.h"
#include "tests/support/recording_workspace.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_alerts.h"
#include "tests/support/wizard_fakes.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using platform::MediaTime;
using tavrel::Step6ViewLogic;

// Times are counted in microseconds and the cast cuts off the rest: 3.2 gives 3200000. A product
// that lands just under a whole number comes out one microsecond short.
MediaTime secondsTime(double seconds) {
    return platform::makeMediaTime(int64_t(seconds * 1000000), 1000000);
}

// Records what the page asks of its player. Nothing runs by itself: playing does not advance the
// time, reaching the end posts nothing, and observers run when tick() is called, so a test sets
// the time and posts the notifications.
class FakePlayer final : public tavrel::PlaybackPlayer {
public:
    bool replaceCurrentItemWithPath(const std::string &path) override {
        replaced.push_back(path);
        return true;
    }
    void play() override { playing = true; }
    void pause() override { playing = false; }
    void setVolume(float value) override { volume = value; }
    MediaTime currentTime() const override { return current; }
    MediaTime duration() const override { return length; }
    // Noted without moving `current`, so a test sees the target the page computed, and the next
    // step still starts from the time the test set.
    void seekToTime(MediaTime time) override { seeks.push_back(time); }
    TimeObserver addPeriodicTimeObserverForInterval(MediaTime interval,
                                                    std::function<void()> block) override {
        observers[++lastObserver] = {interval, std::move(block)};
        return lastObserver;
    }
    void removeTimeObserver(TimeObserver observer) override { observers.erase(observer); }

    // Runs every observer's block, as the player does every interval.
    void tick() {
        // A block must not remove its own observer: erasing the entry being visited would
        // invalidate the loop's iterator.
        for (auto &[token, observer] : observers)
            observer.second();
    }

    MediaTime current = platform::kMediaTimeZero;
    MediaTime length = secondsTime(10);
    bool playing = false;
    // Starts away from full volume, so that finding 1.0 after activation proves the page set it.
    float volume = 0.5f;
    std::vector<MediaTime> seeks;
    std::vector<std::string> replaced;
    std::map<TimeObserver, std::pair<MediaTime, std::function<void()>>> observers;
    TimeObserver lastObserver = 0;
};

// Makes the players and shares ownership of the newest through `last`, which keeps it alive after
// the page lets go, so a test can still see what was done to it on leaving.
class FakePlayers final : public tavrel::PlaybackPlayers {
public:
    std::shared_ptr<tavrel::PlaybackPlayer> createWithPath(const std::string &path) override {
        made.push_back(path);
        if (!plays)
            return nullptr;
        last = std::make_shared<FakePlayer>();
        last->length = length;
        return last;
    }
    void showPlayer(const std::shared_ptr<tavrel::PlaybackPlayer> &player) override {
        shown = player;
    }

    bool plays = true;
    MediaTime length = secondsTime(10);
    std::vector<std::string> made;
    std::shared_ptr<FakePlayer> last;
    std::shared_ptr<tavrel::PlaybackPlayer> shown; // what the player view holds
};

// Keeps the last value given to each outlet. "(unset)" tells an untouched label from a written
// one; the hint starts shown, so a test that wants to see it appear must first hide it with
// onPlay().
class RecordingOutlets final : public tavrel::Step6Outlets {
public:
    void setTimeText(const std::string &text) override { timeText = text; }
    void setDurationText(const std::string &text) override { durationText = text; }
    void setHintShown(bool shown) override { hintShown = shown; }
    void setDragFile(const std::optional<std::string> &path) override {
        dragFile = path;
        ++dragFileSets;
    }

    std::string timeText = "(unset)";
    std::string durationText = "(unset)";
    bool hintShown = true;
    std::optional<std::string> dragFile;
    // Tells a path cleared with nullopt from one that was not set at all, since dragFile is empty
    // in both cases.
    int dragFileSets = 0;
};

class PlaybackPage : public testing::Test {
protected:
    PlaybackPage() {
        page.setParent(&frame);
        frame.wizardState.g_RecordFolder = "/home/user/Videos";
        frame.wizardState.g_RecordFilename = "20240101_120000.mp4";
    }

    // Active on the recording, its player at `current` of `duration`.
    FakePlayer &activeAt(double current, double duration = 10) {
        // The length is set before activation, as the factory copies it into the new player. The
        // current time comes after, so the time label shows the start until a tick or a time jump.
        // The reference stays valid while `last` or the view holds that player.
        players.length = secondsTime(duration);
        page.onSetActive();
        players.last->current = secondsTime(current);
        return *players.last;
    }

    testing_support::FakeWizardFrame frame;
    FakePlayers players;
    RecordingOutlets outlets;
    testing_support::ScriptedAlerts handoffAlerts;
    testing_support::RecordingWorkspace workspace;
    tavrel::DesktopHandoffServices desktop{handoffAlerts, workspace};
    testing_support::TempDir movies;
    // Declared last because it is built from the members above it; it is also destroyed first,
    // while those still exist.
    Step6ViewLogic page{{outlets, players, desktop.services(), movies.path()}};
};

TEST_F(PlaybackPage, ActivationLoadsTheRecordingPausedWithTheFinishButton) {
    page.onSetActive();
    EXPECT_EQ(frame.nextImage, "BT_Finish");
    EXPECT_EQ(frame.headerTitle, platform::localizedString("Title_6"));
    EXPECT_EQ(frame.headerStep, "6");
    EXPECT_EQ(frame.stepMarker, 6);
    EXPECT_TRUE(frame.backEnabled);
    EXPECT_TRUE(frame.nextEnabled);
    EXPECT_EQ(frame.backToolTip, platform::localizedString("TOOLTIP_Back"));
    EXPECT_EQ(frame.nextToolTip, platform::localizedString("TOOLTIP_Finish"));

    const std::string path = "/home/user/Videos/20240101_120000.mp4";
    EXPECT_EQ(players.made, std::vector<std::string>{path});
    ASSERT_TRUE(players.last);
    EXPECT_EQ(players.shown, players.last) << "the player view shows the new player";
    EXPECT_FALSE(players.last->playing);
    EXPECT_EQ(players.last->volume, 1.0f);
    EXPECT_EQ(outlets.timeText, "0:00:00");
    EXPECT_EQ(outlets.durationText, "0:00:10");
    EXPECT_EQ(outlets.dragFile, path);

    // The labels follow the player every 0.1 s.
    ASSERT_EQ(players.last->observers.size(), 1u);
    EXPECT_EQ(players.last->observers.begin()->second.first,
              platform::makeMediaTime(100000000, 1000000000));
    players.last->current = secondsTime(4.5);
    players.last->tick();
    EXPECT_EQ(outlets.timeText, "0:00:04");
}

TEST_F(PlaybackPage, WithoutAFileNameNothingIsLoadedAndNothingDragged) {
    frame.wizardState.g_RecordFilename.clear();
    page.onSetActive();
    EXPECT_TRUE(players.made.empty()) << "the folder is no recording";
    EXPECT_EQ(outlets.dragFileSets, 1);
    EXPECT_EQ(outlets.dragFile, std::nullopt);
    EXPECT_EQ(outlets.timeText, "(unset)");
}

TEST_F(PlaybackPage, SeeksFiveSecondsWithinTheFileAndToEitherEnd) {
    struct Case {
        const char *what;
        double current;
        void (Step6ViewLogic::*seek)();
        std::optional<double> target;
    };
    const Case cases[] = {
        {"Forward from 3.2 s", 3.2, &Step6ViewLogic::onForward, 8.2},
        {"Forward from 8.2 s would pass the end", 8.2, &Step6ViewLogic::onForward, std::nullopt},
        {"Forward to exactly the end does nothing", 5.0, &Step6ViewLogic::onForward, std::nullopt},
        {"Backward from 3.2 s stops at the start", 3.2, &Step6ViewLogic::onBackward, 0.0},
        {"Backward from 7.5 s", 7.5, &Step6ViewLogic::onBackward, 2.5},
        {"First", 7.5, &Step6ViewLogic::onFirst, 0.0},
        {"End", 3.2, &Step6ViewLogic::onEnd, 10.0},
    };
    for (const Case &c : cases) {
        // Each case needs a player of its own with an empty seek list, which is why onKillActive()
        // ends the round: with a player still there, loading would reuse it.
        FakePlayer &player = activeAt(c.current);
        (page.*c.seek)();
        if (!c.target) {
            EXPECT_TRUE(player.seeks.empty()) << c.what;
        } else {
            ASSERT_EQ(player.seeks.size(), 1u) << c.what;
            EXPECT_EQ(player.seeks[0].timescale, 1000000000) << c.what;
            EXPECT_NEAR(platform::seconds(player.seeks[0]), *c.target, 1e-6) << c.what;
        }
        page.onKillActive();
    }
}

// Fractions are dropped, not rounded: 3725.9 s counts as 3725 = 1 x 3600 + 2 x 60 + 5. Hours take
// as many digits as they need, so 360000 / 3600 = 100 does not wrap at a day.
TEST_F(PlaybackPage, TimesAreWholeSecondsWithUnpaddedHours) {
    struct Case {
        double duration;
        const char *text;
    };
    const Case cases[] = {
        {3725.9, "1:02:05"},
        {0.95, "0:00:00"},
        {307, "0:05:07"},
        {43200, "12:00:00"},
    };
    for (const Case &c : cases) {
        activeAt(0, c.duration);
        EXPECT_EQ(outlets.durationText, c.text) << c.duration;
        page.onKillActive();
    }
    EXPECT_EQ(Step6ViewLogic::getStringTime(360000), "100:00:00");
}

TEST_F(PlaybackPage, AFileThatDoesNotPlayLeavesTheLabelsAndTheSeeksDoNothing) {
    // Set beforehand to other times than zero, so that a page resetting the labels for a failed
    // load would be noticed.
    outlets.timeText = "0:00:07";
    outlets.durationText = "0:00:09";
    players.plays = false;
    page.onSetActive();
    EXPECT_EQ(page.player(), nullptr);
    EXPECT_EQ(players.shown, nullptr);
    for (auto seek : {&Step6ViewLogic::onForward, &Step6ViewLogic::onBackward,
                      &Step6ViewLogic::onFirst, &Step6ViewLogic::onEnd})
        (page.*seek)();
    page.onPlay();
    platform::NotificationCenter::defaultCenter().post(
        platform::MediaPlayerItemTimeJumpedNotification, this);
    EXPECT_EQ(outlets.timeText, "0:00:07");
    EXPECT_EQ(outlets.durationText, "0:00:09");
    EXPECT_EQ(page.getCurrentTime(), 0.0f);
    EXPECT_EQ(page.getPlayerDuration(), 0.0f);
    EXPECT_EQ(outlets.dragFile, "/home/user/Videos/20240101_120000.mp4")
        << "the file can still be dragged";
}

TEST_F(PlaybackPage, TheHintHidesWhilePlayingAndShowsOnStopAtTheEndAndOnBack) {
    FakePlayer &player = activeAt(0);
    auto &center = platform::NotificationCenter::defaultCenter();

    page.onPlay();
    EXPECT_TRUE(player.playing);
    EXPECT_FALSE(outlets.hintShown);
    page.onStop();
    EXPECT_FALSE(player.playing);
    EXPECT_TRUE(outlets.hintShown);

    page.onPlay();
    // The onPlay() just before hid the hint, so what shows it again is the notification, posted
    // with the player as its sender.
    center.post(platform::MediaPlayerItemDidPlayToEndTimeNotification, &player);
    EXPECT_TRUE(outlets.hintShown);

    page.onPlay();
    player.current = secondsTime(6.2);
    center.post(platform::MediaPlayerItemTimeJumpedNotification, &player);
    EXPECT_EQ(outlets.timeText, "0:00:06") << "a time jump updates the time";
    page.onDoBack();
    EXPECT_TRUE(outlets.hintShown);
}

// The page gives up its observer and its share of the player, but the view's share keeps the
// player alive. That is why the pause matters: a player still held by the view could otherwise go
// on playing.
TEST_F(PlaybackPage, LeavingThePagePausesAndDropsThePlayerTheViewKeepsShowingIt) {
    FakePlayer &player = activeAt(2);
    page.onPlay();
    page.onKillActive();
    EXPECT_FALSE(player.playing);
    EXPECT_TRUE(player.observers.empty());
    EXPECT_EQ(page.player(), nullptr);
    EXPECT_EQ(players.shown.get(), &player);

    // The next activation makes a player of its own for the view.
    page.onSetActive();
    EXPECT_EQ(players.made.size(), 2u);
    EXPECT_EQ(players.shown, players.last);
    // The second player is made while `last` and `shown` still hold the first, so the two cannot
    // share an address.
    EXPECT_NE(players.last.get(), &player);
}

// An existing player is kept and given the new path, so the factory is not asked again. Its
// periodic observer stays too; adding another on each load would run the label update twice per
// interval.
TEST_F(PlaybackPage, LoadingAgainWhileAPlayerIsThereReplacesItsItem) {
    FakePlayer &player = activeAt(3);
    page.readFromURL("/elsewhere/other.mp4");
    EXPECT_EQ(players.made.size(), 1u);
    EXPECT_EQ(player.replaced, std::vector<std::string>{"/elsewhere/other.mp4"});
    EXPECT_EQ(player.observers.size(), 1u) << "still one observer";
}

TEST_F(PlaybackPage, BackGoesToTheRecordingPageOfTheDeviceFound) {
    // Pairs of device model and page number: model 1 leads to page 6, models 2 and 3 share page 7,
    // and 4 and 0 both go to page 2.
    const std::pair<int64_t, int32_t> cases[] = {{1, 6}, {2, 7}, {3, 7}, {4, 2}, {0, 2}};
    for (const auto &[model, target] : cases) {
        frame.wizardState.g_DeviceModel = model;
        EXPECT_EQ(page.getBackViewID(), target) << "model " << model;
    }
    EXPECT_EQ(page.getNextViewID(), 8) << "Finish is handled in onDoNext";
}

TEST_F(PlaybackPage, FinishAsksAndEndsOnlyOnOK) {
    FakePlayer &player = activeAt(3.2);
    page.onPlay();
    frame.alerts.answer(ui::kAlertCancel);
    page.onDoNext();
    ASSERT_EQ(frame.alerts.asked.size(), 1u);
    EXPECT_EQ(frame.alerts.asked[0].message, platform::localizedString("MSG_EXIT"));
    EXPECT_TRUE(frame.alerts.asked[0].yesNo);
    EXPECT_EQ(frame.exits, 0);
    EXPECT_TRUE(player.playing) << "Cancel leaves the player as it was";
    EXPECT_EQ(page.player(), &player);

    frame.alerts.answer(ui::kAlertOK);
    page.onDoNext();
    EXPECT_EQ(frame.exits, 1);
}

// The part before the region decides: fr-DE gets the French values, not the German ones. German
// has the tallest label and the smaller font; es, en and pt-BR share 92 and 20.
TEST(HintLabelStyle, FollowsTheFirstLanguage) {
    struct Case {
        const char *language;
        int height; // of the 252-high picture's label
        int fontSize;
    };
    const Case cases[] = {
        {"fr-FR", 97, 20}, {"de-CH", 107, 18}, {"pt-BR", 92, 20},
        {"es", 92, 20},    {"en", 92, 20},     {"fr-DE", 97, 20},
    };
    for (const Case &c : cases) {
        const tavrel::HintLabelStyle style = tavrel::hintLabelStyle(c.language);
        // The style holds what is taken off the picture's height: 252 - 97 = 155 for French, 252 -
        // 107 = 145 for German.
        EXPECT_EQ(252 - style.heightReduction, c.height) << c.language;
        EXPECT_EQ(style.fontSize, c.fontSize) << c.language;
    }
}

} // namespace
