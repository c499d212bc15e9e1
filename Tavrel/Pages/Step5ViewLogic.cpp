/*
 * Turns page activations, device notices and the base class's recording hooks into calls on one
 * playback engine. An activation and a restart take the same path: runCaptureDevice starts playing
 * silently, then a delayed onDelayAudioInVolume applies the saved gain and calls enableWhenReady.
 * Whether anything plays or records is asked of the engine each time, not kept in a flag here.
 * Both notice handlers first look for a recording under way, because then the base class's stop
 * sequence has to run instead of a bare stopPlaying.
 */
#include "Tavrel/Pages/Step5ViewLogic.h"

#include "Platform/app/localization.h"
#include "Tavrel/Common/Alerts.h"
#include "Tavrel/Wizard/TamrinoMainLogic.h"

#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

// startRecorder's answer while nothing plays (between a disconnect and
// the restart): no device.
constexpr int kNotPlaying = -19;

} // namespace

// A peak of 1.0 gives 10, 0.1 is -20 dB and gives 8, and 0.00001 is -100 dB and gives 0; peaks
// above 1.0 stay at the maximum. The test is written as a negation so that NaN takes the minimum
// too.
float levelMeterValue(float peak) {
    if (!(peak > 0.0f))
        return kLevelMeterMinimum;
    const float value = (20.0f * std::log10(peak) + 100.0f) / 10.0f;
    return std::clamp(value, kLevelMeterMinimum, kLevelMeterMaximum);
}

Step5ViewLogic::Step5ViewLogic(RecordingPageOutlets &outlets, Step5Preview &preview,
                               PlaybackEngine &engine, Services services)
    : RecordingPageLogic(kPageRecordTQ500, outlets, services), mPreview(preview), mEngine(engine) {
    mEngine.setVideoView(mPreview.currentPreview());
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    mDisconnectObserver = platform::ObserverRegistration(
        center, platform::RKDeviceDidDisconnectNotification, mEngine.noticeSender(),
        [this](const platform::Notification &) { devicesDisconnectDidChange(); });
    mUnavailableObserver = platform::ObserverRegistration(
        center, RKPlaybackControllerDeviceUnavailableNotification, mEngine.noticeSender(),
        [this](const platform::Notification &) { deviceUnavailable(); });
}

Step5ViewLogic::~Step5ViewLogic() {
    // The handlers capture this and work on the engine, so they go before the view is withdrawn.
    mUnavailableObserver.reset();
    mDisconnectObserver.reset();
    mEngine.setVideoView(nullptr);
}

void Step5ViewLogic::onSetActive() {
    beginActivation();
    mUnavailableHandled = false;
    if (!runCaptureDevice())
        return; // the wizard is on page 3 now
    disableWhileStarting();
    afterActivation(kVolumeDelay, [this] { onDelayAudioInVolume(); });
    outlets().setLevelMeterL(6.1f);
}

void Step5ViewLogic::onKillActive() {
    // Full screen goes first, so that the preview is back in the page when
    // playing stops.
    endActivation();
    stopCaptureDevice();
}

bool Step5ViewLogic::runCaptureDevice() {
    mEngine.setFormat(state().g_SelectVideoCable == 1 ? 1 : 0);
    mEngine.setVolume(0.0f);
    if (mEngine.startPlaying() != 0) {
        // The target page is set before onClickNextBtn, which makes the move.
        nNextViewID = kPageNoDevice;
        onClickNextBtn();
        return false;
    }
    return true;
}

void Step5ViewLogic::stopCaptureDevice() {
    mEngine.stopPlaying();
}

void Step5ViewLogic::onDelayAudioInVolume() {
    setVolume_AudioInput(state().g_SpeakerVolume);
    enableWhenReady();
}

void Step5ViewLogic::devicesDisconnectDidChange() {
    if (!isActive())
        return;
    if (recordingState()) {
        // The file ends with the device: finished as by a limit, and the
        // wizard moves on to it.
        stopRecordingWithMessage(kStopTimeLimit);
        services().alerts.ask(platform::localizedString("MSG_DISCONNECT_Device"), false);
        return;
    }
    refreshDevices();
}

void Step5ViewLogic::refreshDevices() {
    stopCaptureDevice();
    // Must come before the new step is scheduled. With a disconnect 1 s after the activation, the
    // old volume step would still come due at 3 s and raise the gain too early; after the cancel,
    // playing restarts at 2 s and the volume follows at 5 s.
    cancelActivationSteps();
    disableWhileStarting();
    afterActivation(kRestartDelay, [this] {
        // As at the activation: the gain stays 0 until the volume step.
        if (runCaptureDevice())
            afterActivation(kVolumeDelay, [this] { onDelayAudioInVolume(); });
        // Reached whether or not the restart worked, so the user is told of the disconnect on page
        // 3 as well.
        services().alerts.ask(platform::localizedString("MSG_DISCONNECT_Device"), false);
    });
}

void Step5ViewLogic::deviceUnavailable() {
    if (!isActive() || mUnavailableHandled)
        return;
    // Set before the stop or the page change, so that a repeated notice returns above.
    mUnavailableHandled = true;
    if (recordingState()) {
        stopRecordingWithMessage(kStopTimeLimit);
        return;
    }
    stopCaptureDevice();
    nNextViewID = kPageNoDevice;
    onClickNextBtn();
}

bool Step5ViewLogic::isRecording() const {
    return mEngine.isRecording();
}

int Step5ViewLogic::startRecorder(const std::string &path) {
    if (!mEngine.isPlaying())
        return kNotPlaying;
    // The shape goes to the engine before the file is started; any value other than kAspect16_9
    // records as 4:3.
    if (mVideoAspectRaito == kAspect16_9)
        mEngine.setVideoAspectratioH(16, 9);
    else
        mEngine.setVideoAspectratioH(4, 3);
    return mEngine.startRecordingToPath(path);
}

void Step5ViewLogic::finishRecorder() {
    // Finishes the file and stops the capture.
    mEngine.stopPlaying();
}

void Step5ViewLogic::applyVolume(float v) {
    mEngine.setVolume(v);
}

void Step5ViewLogic::updateCaptureView() {
    mPreview.setPreviewAspect(mVideoAspectRaito);
}

void Step5ViewLogic::switchFullScreen(bool on) {
    // The lock spans the whole exchange: the new preview also gets its aspect before the engine
    // can draw into it.
    mEngine.lockVideoView();
    mEngine.setVideoView(mPreview.switchPreview(on));
    updateCaptureView();
    mEngine.unlockVideoView();
}

void Step5ViewLogic::updateAudioLevels() {
    float levels[2] = {0.0f, 0.0f};
    mEngine.getAudioLevels(levels);
    // A negative left peak stands for both channels, and the meters then keep their last values.
    // Zero is a real reading and goes on to the meters.
    if (levels[0] < 0.0f)
        return; // no sound since the last reading
    outlets().setLevelMeterL(levelMeterValue(levels[0]));
    outlets().setLevelMeterR(levelMeterValue(levels[1]));
}

} // namespace tavrel
