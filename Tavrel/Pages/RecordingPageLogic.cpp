/*
 * Runs a recording page from activation to leaving: it sets the controls, starts and stops the
 * recorder and checks a running recording once a second against the time limit and the free space.
 * mRecordingState is the page's own view of the recording and isRecording() the recorder's; where
 * they differ, the recorder has ended by itself and the page has yet to catch up. Each way of
 * stopping goes through stopRecordingWithMessage(), setRecording(false) and endRecordingState(),
 * except leaving the page, which endActivation() settles itself. beginActivation() must come
 * before a recording, as it sets the time limit.
 */
#include "Tavrel/Pages/RecordingPageLogic.h"

#include "Platform/app/clock.h"
#include "Platform/app/localization.h"
#include "Platform/app/string_format.h"
#include "Tavrel/Common/Alerts.h"
#include "Tavrel/Common/FreeSpace.h"
#include "Tavrel/Common/RecordingNames.h"
#include "Tavrel/Device/TQ500/alog.h"
#include "Tavrel/Pages/WizardSettings.h"
#include "Tavrel/Wizard/TamrinoMainLogic.h"

#include <algorithm>
#include <filesystem>
#include <memory>

namespace tavrel {

namespace {

using namespace std::chrono_literals;

constexpr const char *kRecordingExtension = "mp4";

constexpr auto kMeterInterval = 100ms;
constexpr auto kStatusInterval = 1s;

} // namespace

// Two straight lines that meet at zero near 2.5, each rising by four per unit of volume; the cast
// cuts towards zero. A volume of 1.0 gives -2.5 * 4 + 3.3 = -6.7 and the label -6, while 3.5 gives
// 1.0 * 4 = 4.
int volumeLabel(float v) {
    if (v < 2.5f) {
        const float below = v - 3.5f;
        return static_cast<int>(static_cast<double>(below) * 4 + 3.3);
    }
    const float above = v - 2.5f;
    return static_cast<int>(static_cast<double>(above) * 4);
}

std::string recordStatusText(const std::string &title, int64_t seconds, int64_t limitSeconds) {
    // Hours are not wrapped at a day; minutes and seconds are. 3725 seconds become 01:02:05.
    const auto hms = [](int64_t s) {
        return platform::stringWithFormat("%02d:%02d:%02d", int(s / 3600), int(s / 60 % 60),
                                          int(s % 60));
    };
    return title + " " + hms(seconds) + " / " + hms(limitSeconds);
}

int recordPercent(int64_t seconds, int64_t limitSeconds) {
    // Also keeps the division below from a zero limit.
    if (limitSeconds <= 0)
        return 100;
    // Multiplied before dividing, or the whole-number division would give 0 up to the limit: 59 of
    // 60 seconds is 5900 / 60 = 98. A late tick at 65 seconds gives 108 and is held at 100.
    return static_cast<int>(std::min<int64_t>(100, seconds * 100 / limitSeconds));
}

RecordingPageLogic::RecordingPageLogic(int32_t viewID, RecordingPageOutlets &outlets,
                                       Services services)
    : BaseViewLogic(viewID), mOutlets(outlets), mServices(services) {}

RecordingPageLogic::~RecordingPageLogic() {
    // The timers' blocks hold a plain pointer to this object, so none may be left to run after it.
    cancelActivationSteps();
    cancelStatusTimer();
    mServices.scheduler.cancel(audioLevelTimer);
}

void RecordingPageLogic::awakeFromNib() {
    mOutlets.setFileName(ui::makeRecordFileName());
    mVideoAspectRaito = WizardSettings(mServices.preferences).loadVideoAspectRaito();
    EnableVideoAspectratio();
    updateCaptureView();
}

int32_t RecordingPageLogic::getBackViewID() {
    return kPageTimeAndFolder;
}

// ---- Activation ---------------------------------------------------------------

void RecordingPageLogic::beginActivation() {
    mActive = true;
    nNextViewID = kPagePlayback;
    setStepTitle(platform::localizedString("Title_5"), "5", 5);
    EnableBackBtn(true);
    EnableNextBtn(true);
    // Comes after the two calls above because it decides Next again: the button stays enabled only
    // if a recording was made already.
    EnableRecButton(false);
    setImageNextBtn("BT_Next");
    // The limit comes from page 4, which keeps it at a minute or more.
    mTotalRecodingTime = std::max<int64_t>(1, state().g_RecordingTime) * 60;
    // Needs the limit set just before, which the status line shows: a stored time of 0 minutes
    // counts as 1 and reads 00:01:00.
    viewRecordStatus(0);
    bFullScreen = false;
    cancelStatusTimer();
    // A second activation without an end between would otherwise overwrite the ID and leave the
    // old timer running.
    mServices.scheduler.cancel(audioLevelTimer);
    audioLevelTimer =
        mServices.scheduler.scheduleEvery(kMeterInterval, [this] { updateAudioLevels(); });
}

void RecordingPageLogic::disableWhileStarting() {
    mOutlets.setRecordButtonEnabled(false);
    EnableBackBtn(false);
    EnableNextBtn(false);
}

void RecordingPageLogic::enableWhenReady() {
    mOutlets.setRecordButtonEnabled(true);
    EnableBackBtn(true);
    // Next returns only when there is a recording to go on with, whatever it was before the start.
    EnableNextBtn(bRecored);
}

void RecordingPageLogic::afterActivation(std::chrono::nanoseconds delay,
                                         std::function<void()> step) {
    // The scheduler never calls back inside scheduleAfter, so the timer's
    // ID is known when the step runs.
    auto id = std::make_shared<platform::Scheduler::TimerID>(0);
    *id = mServices.scheduler.scheduleAfter(delay, [this, id, step = std::move(step)] {
        // Forgotten before the step runs, so that a step which ends the activation does not cancel
        // its own timer.
        std::erase(mActivationSteps, *id);
        step();
    });
    mActivationSteps.push_back(*id);
}

void RecordingPageLogic::cancelActivationSteps() {
    // The list is taken over first, so the member is already empty while the timers are being
    // cancelled.
    const std::vector<platform::Scheduler::TimerID> steps = std::move(mActivationSteps);
    mActivationSteps.clear();
    for (platform::Scheduler::TimerID step : steps)
        mServices.scheduler.cancel(step);
}

void RecordingPageLogic::endActivation() {
    setFullscreen(false);
    mActive = false;
    cancelActivationSteps();
    cancelStatusTimer();
    mServices.scheduler.cancel(audioLevelTimer);
    audioLevelTimer = 0;
    if (mRecordingState) {
        // The wizard is being left while recording (its window closes):
        // the page finishes the file as it goes.
        mRecordingState = false;
        bRecored = true;
        // endRecordingState() is not used here because it would also press Next while the page is
        // being left.
        EnableRecButton(false);
    }
    // setVideoAspect() keeps the choice in memory only; this is where it is stored.
    WizardSettings(mServices.preferences).saveVideoAspectRaito(mVideoAspectRaito);
}

// ---- Controls -------------------------------------------------------------------

void RecordingPageLogic::EnableRecButton(bool recording) {
    // The buttons mirror each other: while recording, Record is disabled with its state on, and
    // Stop is enabled with its state off.
    mOutlets.setRecordButton(!recording, recording);
    mOutlets.setStopButton(recording, !recording);
    EnableNextBtn(!recording && bRecored);
    EnableBackBtn(!recording);
    mOutlets.setRecText(
        platform::localizedString(recording ? "STEP5_TEXT_REC2" : "STEP5_TEXT_REC1"));
    mOutlets.setAspectRadiosEnabled(!recording);
}

void RecordingPageLogic::EnableVideoAspectratio() {
    mOutlets.setAspectChoice(mVideoAspectRaito == kAspect16_9 ? kAspect16_9 : kAspect4_3);
}

void RecordingPageLogic::setVideoAspect(int64_t aspect) {
    mVideoAspectRaito = aspect;
    EnableVideoAspectratio();
    updateCaptureView();
}

void RecordingPageLogic::onVolumeSlider(float value) {
    // The slider's zero is replaced by kLowestVolume, and setVolume_AudioInput() then moves the
    // slider to that value too.
    const float v = value > 0.0f ? value : kLowestVolume;
    state().g_SpeakerVolume = v;
    setVolume_AudioInput(v);
    WizardSettings(mServices.preferences).saveSpeakerVolume(v);
}

void RecordingPageLogic::setVolume_AudioInput(float v) {
    mOutlets.setVolumeSlider(v);
    mOutlets.setVolumeText(std::to_string(volumeLabel(v)));
    applyVolume(v);
}

void RecordingPageLogic::viewRecordStatus(int64_t seconds) {
    const int64_t total = mTotalRecodingTime;
    mOutlets.setTimeText(recordStatusText(platform::localizedString("Title_5"), seconds, total));
    const int percent = recordPercent(seconds, total);
    mOutlets.setPercentText(platform::stringWithFormat("%02d%%", percent));
    // The bar runs from 0 to 50, half the percentage: 5 of 60 seconds show as "08%" and 4.
    mOutlets.setTimeIndicator(percent / 2);
}

// ---- Recording --------------------------------------------------------------------

void RecordingPageLogic::onRecord() {
    if (mOutlets.fileName().empty()) {
        mServices.alerts.ask(platform::localizedString("IDS_ERR_EnterName"), false);
        return;
    }
    if (!setRecording(true))
        return;
    cancelStatusTimer();
    // Elapsed time is measured from this moment and not by counting ticks, so late ticks do not
    // stretch the recording.
    recordingTime = mServices.clock.now();
    recordStatusTimer =
        mServices.scheduler.scheduleEvery(kStatusInterval, [this] { updateRecordStatus(); });
}

// False means that nothing changed: a recording was already running, the recorder did not start,
// or there was nothing to stop.
bool RecordingPageLogic::setRecording(bool on) {
    if (on) {
        if (isRecording())
            return false;
        const std::string folder = getRecordingFolder();
        const std::string fileName =
            ui::getValuableFileName(folder, mOutlets.fileName(), kRecordingExtension) + "." +
            kRecordingExtension;
        alogf("filename = %s", fileName.c_str());
        const std::string path = (std::filesystem::path(folder) / fileName).string();
        if (startRecorder(path) != 0) {
            alogf("recording error");
            mServices.alerts.ask(platform::localizedString("MSG_RECORD_FAILED"), false);
            return false;
        }
        // Stored once the file exists, so that the playback page never
        // looks for a recording that was not made.
        setRecordingFilename(fileName);
        mRecordingState = true;
        EnableRecButton(true);
        return true;
    }
    // Either sign is enough. When the recorder has ended by itself, finishRecorder() is skipped
    // but the page's state is still brought to its end.
    if (!mRecordingState && !isRecording())
        return false;
    if (isRecording())
        finishRecorder();
    endRecordingState();
    return true;
}

void RecordingPageLogic::endRecordingState() {
    cancelStatusTimer();
    mRecordingState = false;
    // Set before EnableRecButton(), which reads it to enable Next; onClickNextBtn() comes last,
    // when the controls are idle again.
    bRecored = true;
    EnableRecButton(false);
    onClickNextBtn();
}

void RecordingPageLogic::stopRecordingWithMessage(int reason) {
    if (reason == kStopByUser) {
        if (mStopQuestionDepth != 0)
            return; // already asked
        // Noted before ask(), which returns only with the answer; meanwhile the status timer can
        // stop the recording and has to find the question.
        mStopQuestionDepth = mServices.alerts.openAlertCount() + 1;
        const ui::AlertAnswer answer =
            mServices.alerts.ask(platform::localizedString("MSG_StopRecord"), true);
        mStopQuestionDepth = 0;
        // Closed by a limit, which has stopped the recording already.
        if (answer.dismissed || answer.result != ui::kAlertOK)
            return;
        if (!mRecordingState && !isRecording())
            return; // ended while the question was open
    } else {
        closeStopQuestion();
    }
    // Full screen ends first, because stopping the recording also moves the wizard on to the next
    // page.
    setFullscreen(false);
    setRecording(false);
    // The recording is stopped before this alert starts waiting for an answer.
    if (reason == kStopDiskFull)
        mServices.alerts.ask(platform::localizedString("MSG_HDD_FULL"), false);
}

void RecordingPageLogic::closeStopQuestion() {
    // Closes the question only while it is the topmost alert. Asked with none open, it has depth
    // 1; if another alert has opened over it, the count is 2 and nothing is dismissed.
    if (mStopQuestionDepth != 0 && mServices.alerts.openAlertCount() == mStopQuestionDepth)
        mServices.alerts.dismissOpenAlert(ui::kAlertCancel);
}

void RecordingPageLogic::updateRecordStatus() {
    if (!mRecordingState) {
        cancelStatusTimer();
        return;
    }
    if (!isRecording()) {
        // The recorder finished the file by itself.
        stopRecordingWithMessage(kStopTimeLimit);
        return;
    }
    // Cut to whole seconds: with a limit of 60, a tick at 59.9 seconds counts as 59 and the
    // recording goes on until the next.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(mServices.clock.now() - recordingTime);
    const int64_t e = static_cast<int32_t>(elapsed.count());
    if (e >= mTotalRecodingTime)
        stopRecordingWithMessage(kStopTimeLimit);
    if (mServices.freeSpace.isFull(getRecordingFolder()))
        stopRecordingWithMessage(kStopDiskFull);
    // Also reached when a limit has just stopped the recording, so the status shows the final
    // time.
    viewRecordStatus(e);
}

void RecordingPageLogic::cancelStatusTimer() {
    // Clearing the ID afterwards lets this be called again without naming the old timer.
    mServices.scheduler.cancel(recordStatusTimer);
    recordStatusTimer = 0;
}

// ---- Full screen ------------------------------------------------------------------

void RecordingPageLogic::onFullScreen() {
    // This condition binds the user's request alone; stopping and leaving the page call
    // setFullscreen(false) directly.
    if (mayToggleFullScreen())
        setFullscreen(!bFullScreen);
}

void RecordingPageLogic::setFullscreen(bool flag) {
    // A repeated request does nothing, so callers can ask for the normal view without checking the
    // present one.
    if (flag == bFullScreen)
        return;
    bFullScreen = flag;
    switchFullScreen(flag);
}

} // namespace tavrel
