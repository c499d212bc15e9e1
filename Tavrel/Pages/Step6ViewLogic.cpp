/*
 * Drives one player through the page's life. Activation reads the recording, loads it and fills
 * the labels; the buttons then act on mPlayer, and a periodic observer plus two notifications feed
 * changes back to the outlets. Time travels from the player as seconds in a float, is cut to whole
 * seconds for the labels, and goes back as nanosecond ticks for seeks. mPlayer and
 * timeObserverToken belong together: the token is set only after a player is made and must be
 * cleared before that player is dropped. The notification registrations last from constructor to
 * destructor, across players.
 */
#include "Tavrel/Pages/Step6ViewLogic.h"

#include "Platform/app/localization.h"
#include "Platform/media/media_player.h"
#include "Tavrel/Common/Alerts.h"
#include "Tavrel/Wizard/WizardState.h"

#include <cinttypes>
#include <cstdio>
#include <limits>

namespace tavrel {

namespace {

constexpr int32_t kNanosecondScale = 1000000000;
constexpr float kSeekStepSeconds = 5.0f;
constexpr int64_t kTimeLabelInterval = 100000000; // 0.1 s in nanoseconds

// t seconds as t x 1,000,000,000 ns, truncated. A file may claim any
// length, so the value is held within range; a time before the start (or
// one that is not a number) is the start.
platform::MediaTime mediaTimeOfSeconds(float seconds) {
    // Widened before multiplying, so the product keeps the float's full precision: 1.5 s gives
    // 1,500,000,000 ticks.
    const double ticks = double(seconds) * kNanosecondScale;
    int64_t value = 0;
    // The int64_t maximum rounds up to 2^63 as a double, so >= catches each value whose cast would
    // be undefined. NaN fails both comparisons and leaves 0.
    if (ticks >= double(std::numeric_limits<int64_t>::max()))
        value = std::numeric_limits<int64_t>::max();
    else if (ticks > 0)
        value = int64_t(ticks);
    return platform::makeMediaTime(value, kNanosecondScale);
}

// Seconds truncated to whole seconds; 0 for a time before the start or
// one that is not a number.
uint64_t wholeSeconds(float seconds) {
    // Written as a negated comparison so that NaN, which compares false, also ends here and never
    // reaches the cast.
    if (!(seconds > 0.0f))
        return 0;
    if (double(seconds) >= double(std::numeric_limits<uint64_t>::max()))
        return std::numeric_limits<uint64_t>::max();
    return uint64_t(seconds);
}

// An invalid time counts as 0, so callers can compare and format the result without a check of
// their own.
float secondsOf(platform::MediaTime time) {
    return time.isValid() ? float(platform::seconds(time)) : 0.0f;
}

} // namespace

// The first match wins and the search is case-sensitive: "de-AT" gives 145 / 18, while "DE" falls
// through to the default.
HintLabelStyle hintLabelStyle(std::string_view language) {
    const auto has = [&](std::string_view part) {
        return language.find(part) != std::string_view::npos;
    };
    if (has("fr"))
        return {155, 20};
    if (has("es") || has("pt"))
        return {160, 20};
    if (has("de"))
        return {145, 18};
    return {160, 20};
}

Step6ViewLogic::Step6ViewLogic(Services services)
    : BaseViewLogic(kPagePlayback), mOutlets(services.outlets), mPlayers(services.players),
      mHandoff(services.handoff, std::move(services.moviesFolder)) {
    addCallbackFunctions();
}

Step6ViewLogic::~Step6ViewLogic() {
    // The callbacks capture this, so they are withdrawn before the player and the other members
    // go.
    clearCallbackFunctions();
    releasePlayer();
}

void Step6ViewLogic::onSetActive() {
    setImageNextBtn("BT_Finish");
    setStepTitle(platform::localizedString("Title_6"), "6", 6);
    EnableBackBtn(true);
    EnableNextBtn(true);
    setToolTipBackBtn(platform::localizedString("TOOLTIP_Back"));
    setToolTipNextBtn(platform::localizedString("TOOLTIP_Finish"));
    // Without a file name the path would be the folder itself: nothing is
    // loaded and nothing is dragged.
    std::optional<std::string> path;
    if (const std::optional<std::filesystem::path> file = recording().file())
        path = file->string();
    if (path)
        readFromURL(*path);
    // Set whether or not a player could be made: the file can be dragged out even if it does not
    // play here.
    mOutlets.setDragFile(path);
}

void Step6ViewLogic::onKillActive() {
    // Releasing only gives up the page's own reference. The view may still hold the player, which
    // would play on if it were not paused first.
    if (mPlayer)
        mPlayer->pause();
    releasePlayer();
}

void Step6ViewLogic::onDoNext() {
    if (ShowAlertMessage(platform::localizedString("MSG_EXIT"), true) == ui::kAlertOK)
        Exit();
}

void Step6ViewLogic::onDoBack() {
    // Only the hint is restored here; pausing and dropping the player is the work of onKillActive.
    mOutlets.setHintShown(true);
}

int32_t Step6ViewLogic::getBackViewID() {
    switch (state().g_DeviceModel) {
    case kDeviceTQ500:
        return kPageRecordTQ500;
    case kDeviceLM52:
    case kDeviceTQ300:
        return kPageRecordCapture;
    default:
        return kPageConnection;
    }
}

// Play and Stop act on the page's own player: after a file that did not
// play, the view still shows the player of an earlier recording, which
// these buttons must not start.
void Step6ViewLogic::onPlay() {
    if (mPlayer)
        mPlayer->play();
    mOutlets.setHintShown(false);
}

void Step6ViewLogic::onStop() {
    if (mPlayer)
        mPlayer->pause();
    mOutlets.setHintShown(true);
}

void Step6ViewLogic::onForward() {
    if (!mPlayer)
        return;
    // A target at or past the end is ignored, not held to the end: in a 60 s recording, 50 s moves
    // to 55 s, but 57 s stays where it is. An unknown duration reads as 0, so nothing moves then
    // either.
    const float target = getCurrentTime() + kSeekStepSeconds;
    if (target < getPlayerDuration())
        seekToSeconds(target);
}

void Step6ViewLogic::onBackward() {
    if (!mPlayer)
        return;
    // Unlike forward, a step past the edge is held to it: from 3 s the target is -2 s, which
    // becomes 0.
    const float target = getCurrentTime() - kSeekStepSeconds;
    seekToSeconds(target < 0.0f ? 0.0f : target);
}

void Step6ViewLogic::onFirst() {
    if (mPlayer)
        mPlayer->seekToTime(platform::makeMediaTime(0, kNanosecondScale));
}

void Step6ViewLogic::onEnd() {
    if (mPlayer)
        seekToSeconds(getPlayerDuration());
}

// Needs a player; the callers check mPlayer first.
void Step6ViewLogic::seekToSeconds(float seconds) {
    mPlayer->seekToTime(mediaTimeOfSeconds(seconds));
}

void Step6ViewLogic::oniMovie() {
    mHandoff.oniMovie(recording());
}

void Step6ViewLogic::oniTunes() {
    mHandoff.oniTunes(recording());
}

void Step6ViewLogic::oniDVD() {
    mHandoff.oniDVD(recording());
}

void Step6ViewLogic::onSaveAsFile() {
    mHandoff.onSaveAsFile(recording());
}

HandoffRecording Step6ViewLogic::recording() {
    return {getRecordingFolder(), getRecordingFilename()};
}

// After onKillActive there is no player, so an activation makes a new one. The replace branch
// serves a further load while one is held; that player keeps its observer, so none is added again.
bool Step6ViewLogic::readFromURL(const std::string &path) {
    if (mPlayer) {
        mPlayer->replaceCurrentItemWithPath(path);
    } else {
        mPlayer = mPlayers.createWithPath(path);
        if (mPlayer) {
            mPlayers.showPlayer(mPlayer);
            addPeriodicTimeObserver();
        }
    }
    // Both do nothing without a player, so after a failed load the labels keep their last text.
    updatePlayTime();
    updateDurationTime();
    if (mPlayer) {
        mPlayer->setVolume(1.0f);
        mPlayer->pause();
    }
    return true;
}

// The observer must go while mPlayer is still set, since removal is a call on the player. Its
// callback captures this, and the player itself may live on in the view.
void Step6ViewLogic::releasePlayer() {
    if (!mPlayer)
        return;
    removeBoundaryTimeObserver();
    mPlayer.reset();
}

float Step6ViewLogic::getCurrentTime() const {
    return mPlayer ? secondsOf(mPlayer->currentTime()) : 0.0f;
}

float Step6ViewLogic::getPlayerDuration() const {
    return mPlayer ? secondsOf(mPlayer->duration()) : 0.0f;
}

// For example, 3725 s gives "1:02:05". Even the largest uint64_t has 16 digits of hours, so the
// text fits the buffer.
std::string Step6ViewLogic::getStringTime(uint64_t seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02u:%02u", seconds / 3600,
                  unsigned(seconds % 3600 / 60), unsigned(seconds % 60));
    return text;
}

void Step6ViewLogic::updatePlayTime() {
    if (mPlayer)
        mOutlets.setTimeText(getStringTime(wholeSeconds(getCurrentTime())));
}

void Step6ViewLogic::updateDurationTime() {
    if (mPlayer)
        mOutlets.setDurationText(getStringTime(wholeSeconds(getPlayerDuration())));
}

void Step6ViewLogic::addPeriodicTimeObserver() {
    // The callback runs against this object, so releasePlayer has to remove it before the player
    // is let go. A token of 0 means no observer.
    timeObserverToken = mPlayer->addPeriodicTimeObserverForInterval(
        platform::makeMediaTime(kTimeLabelInterval, kNanosecondScale),
        [this] { updatePlayTime(); });
}

// Takes away the periodic observer set above. A non-zero token implies a player, which is why
// mPlayer is not tested.
void Step6ViewLogic::removeBoundaryTimeObserver() {
    if (!timeObserverToken)
        return;
    mPlayer->removeTimeObserver(timeObserverToken);
    timeObserverToken = 0;
}

// Registered once, before any player exists, and so not tied to one; a change of player needs no
// new registration.
void Step6ViewLogic::addCallbackFunctions() {
    auto &center = platform::NotificationCenter::defaultCenter();
    mDidEndObservation = platform::ObserverRegistration(
        center, platform::MediaPlayerItemDidPlayToEndTimeNotification, nullptr,
        [this](const platform::Notification &) { movieDidEndCallBack(); });
    mTimeJumpedObservation = platform::ObserverRegistration(
        center, platform::MediaPlayerItemTimeJumpedNotification, nullptr,
        [this](const platform::Notification &) { moviePlayingCallBack(); });
}

void Step6ViewLogic::clearCallbackFunctions() {
    mDidEndObservation.reset();
    mTimeJumpedObservation.reset();
}

void Step6ViewLogic::movieDidEndCallBack() {
    mOutlets.setHintShown(true);
}

// Refreshes the label after a jump at once, without waiting for the next periodic tick.
void Step6ViewLogic::moviePlayingCallBack() {
    updatePlayTime();
}

} // namespace tavrel
