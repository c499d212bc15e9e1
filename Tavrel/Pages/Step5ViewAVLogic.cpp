/*
 * Runs the capture session behind a recording page: finds the device by name, shows its picture,
 * applies sound levels and writes the recording. Activation builds the session, selects the
 * devices, starts it and then makes a pre-recording before the controls are enabled; deactivation
 * finishes an open file and drops the session. Session callbacks and errors go through mMainThread
 * and hold a weak reference to mAlive, so one that arrives after the logic is gone does nothing.
 * mSession is null after a disconnect, so it is tested before use.
 */
#include "Tavrel/Pages/Step5ViewAVLogic.h"

#include "Platform/app/localization.h"
#include "Tavrel/Common/Alerts.h"
#include "Tavrel/Device/TQ500/alog.h"
#include "Tavrel/Pages/PreRecordingFile.h"
#include "Tavrel/Wizard/TamrinoMainLogic.h"

namespace tavrel {

namespace {

using platform::CaptureDevice;
using platform::CaptureDeviceRef;
using platform::CaptureMediaType;

// startRecorder's answer while the page has no session (after a
// disconnect, until the next activation).
constexpr int kNoSession = -1;

} // namespace

Step5ViewAVLogic::Step5ViewAVLogic(RecordingPageOutlets &outlets, Step5ViewAVPreview &preview,
                                   Services services, MainThread mainThread)
    : RecordingPageLogic(kPageRecordCapture, outlets, services), mPreview(preview),
      mMainThread(std::move(mainThread)) {}

// mAlive goes first, so calls already queued for the main thread find it expired; then the
// observers, so no device notice meets a missing session.
Step5ViewAVLogic::~Step5ViewAVLogic() {
    mAlive.reset();
    mDisconnectedObserver.reset();
    mConnectedObserver.reset();
    mSession.reset();
}

// ---- Activation -------------------------------------------------------------------

void Step5ViewAVLogic::onSetActive() {
    mLeaving = false;
    // The observers are registered before the lists are read, so a device that comes or goes in
    // between is still noticed.
    RegisterAVNotifications();
    beginActivation();
    initCaptureDeviceSession();
    refreshDevices();
    if (!runCaptureDevice())
        return; // the wizard is on page 3 or 5 now
    afterActivation(kVolumeDelay, [this] { onDelayAudioInVolume(); });
    preRecording();
}

void Step5ViewAVLogic::onKillActive() {
    // Full screen is left below (endActivation): no pre-recording for it.
    mLeaving = true;
    endPreRecording();
    setVolume_AudioPreview(0.0f);
    endActivation();
    // The file has to be finished while the session exists: the writer is reached through it, and
    // stopCaptureDevice below destroys it.
    if (mSession && mSession->mp4Writer().isFileOpen())
        finishRecorder();
    stopCaptureDevice();
    mDisconnectedObserver.reset();
    mConnectedObserver.reset();
}

void Step5ViewAVLogic::RegisterAVNotifications() {
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    mConnectedObserver = platform::ObserverRegistration(
        center, platform::CaptureDeviceWasConnectedNotification, nullptr,
        [this](const platform::Notification &) { devicesDidChange(); });
    mDisconnectedObserver = platform::ObserverRegistration(
        center, platform::CaptureDeviceWasDisconnectedNotification, nullptr,
        [this](const platform::Notification &notice) {
            devicesDisconnectDidChange(CaptureDevice::fromNotification(notice));
        });
}

void Step5ViewAVLogic::onDelayAudioInVolume() {
    setVolume_AudioInput(state().g_SpeakerVolume);
}

// ---- The session --------------------------------------------------------------------

void Step5ViewAVLogic::initCaptureDeviceSession() {
    // Without this reset the new session would be constructed while the old one still existed, as
    // the assignment destroys the old one last.
    mSession.reset();
    mSession = std::make_unique<PageCaptureSession>(
        [alive = std::weak_ptr<bool>(mAlive), this, mainThread = mMainThread](
            const std::string &path, std::optional<platform::CaptureError> error) {
            mainThread([alive, this, path, error = std::move(error)] {
                // The token is tested when the call runs, not when it is queued, since the logic
                // may go in between.
                if (alive.lock())
                    preRecordingDidFinish(path, error);
            });
        });
    initPreviewLayer();
}

void Step5ViewAVLogic::deleteCaptureDeviceSession() {
    mPreview.removePreviewLayer();
    // Stops the session; a pre-recording's files go with it.
    mSession.reset();
    // With the path cleared, a late finish notice for that pre-recording no longer matches and is
    // dropped by preRecordingDidFinish.
    mPreRecordingPath.clear();
}

void Step5ViewAVLogic::stopCaptureDevice() {
    if (!mSession)
        return;
    mSession->stopRunning();
    deleteCaptureDeviceSession();
}

const std::vector<CaptureDeviceRef> &Step5ViewAVLogic::getVideoDevicesList() {
    if (!mDevicesHeld)
        refreshDevices();
    return videoDevices;
}

const std::vector<CaptureDeviceRef> &Step5ViewAVLogic::getAudioDevicesList() {
    if (!mDevicesHeld)
        refreshDevices();
    return audioDevices;
}

int Step5ViewAVLogic::getVideoDeviceIndex() {
    return indexOfDeviceNamed(getVideoDevicesList(), captureDeviceName(state().g_DeviceModel));
}

int Step5ViewAVLogic::getAudioDeviceIndex() {
    return indexOfDeviceNamed(getAudioDevicesList(), captureDeviceName(state().g_DeviceModel));
}

void Step5ViewAVLogic::refreshDevices() {
    videoDevices = CaptureDevice::devicesWithMediaType(CaptureMediaType::Video);
    audioDevices = CaptureDevice::devicesWithMediaType(CaptureMediaType::Audio);
    mDevicesHeld = true;
    if (mSession)
        mSession->clearSelectionsNotIn(videoDevices, audioDevices);
}

bool Step5ViewAVLogic::runCaptureDevice() {
    // Sound is looked up first: without it the device counts as absent and the wizard goes to the
    // no-device page. Sound without video leads to the driver page instead. The indices point into
    // the held lists, so nothing before their use may refresh them.
    const int audioIndex = getAudioDeviceIndex();
    if (audioIndex < 0) {
        nNextViewID = kPageNoDevice;
        onClickNextBtn();
        return false;
    }
    const int videoIndex = getVideoDeviceIndex();
    if (videoIndex < 0) {
        nNextViewID = kPageDriverMissing;
        onClickNextBtn();
        return false;
    }
    if (!mSession)
        initCaptureDeviceSession();
    const CaptureDeviceRef video = videoDevices[size_t(videoIndex)];
    const CaptureDeviceRef audio = audioDevices[size_t(audioIndex)];
    presentError(mSession->setSelectedVideoDevice(video));
    presentError(mSession->setSelectedAudioDevice(audio));
    if (const auto format = video->videoFormatForPreset(mSession->sessionPreset()))
        alogf("capture device %s: %s %dx%d", video->localizedName().c_str(),
              fourcc(format->pixelFormat).c_str(), int(format->width), int(format->height));

    // The device records at its full input volume; the page's gain does
    // the rest.
    const CaptureDeviceRef sound =
        mSession->selectedAudioDevice()
            ? mSession->selectedAudioDevice()
            : (mSession->selectedVideoDeviceProvidesAudio() ? video : nullptr);
    // sound is the separate audio device, else the video device if it provides audio itself, else
    // null; on null the input volume is left alone.
    ERInputVolumeControl &inputVolume = mSession->audioInputVolmeControl();
    inputVolume.updateAudioDevicesList();
    if (sound && inputVolume.selectInputDevice(sound->localizedName()))
        inputVolume.setInputDeviceVolume(1.0f);

    setRecordingFormat2();
    initPreviewLayer();
    mSession->startRunning();
    return true;
}

void Step5ViewAVLogic::setRecordingFormat2() {
    if (mSession)
        mSession->setRecordingFormat2(kVideoWidth, kVideoHeight);
}

void Step5ViewAVLogic::presentError(const std::optional<platform::CaptureError> &error) {
    if (!error)
        return;
    alogf("capture error: %s", error->description.c_str());
    // The text is copied into the call, because the error belongs to the caller and may be gone
    // when the call runs.
    mMainThread([alive = std::weak_ptr<bool>(mAlive), this, text = error->description] {
        if (alive.lock())
            services().alerts.ask(text, false);
    });
}

// ---- Preview --------------------------------------------------------------------------

PreviewRect Step5ViewAVLogic::aspectRaitoRect(double width, double height) const {
    return tavrel::aspectRaitoRect(width, height, mVideoAspectRaito);
}

void Step5ViewAVLogic::initPreviewLayer() {
    const auto [width, height] = mPreview.captureViewSize();
    mPreview.setPreviewLayer(mSession ? mSession->previewSink() : nullptr,
                             aspectRaitoRect(width, height));
}

void Step5ViewAVLogic::updateCaptureView() {
    const auto [width, height] = mPreview.captureViewSize();
    mPreview.setPreviewLayerFrame(aspectRaitoRect(width, height));
}

// ---- Sound ------------------------------------------------------------------------------

void Step5ViewAVLogic::applyVolume(float v) {
    // A gain that arrives while the session is not running is dropped, not kept for later.
    if (mSession && mSession->isRunning())
        mSession->setAudioGain(audioInputGain(v));
}

void Step5ViewAVLogic::setVolume_AudioPreview(float volume) {
    if (mSession)
        mSession->setAudioPreviewVolume(volume);
}

void Step5ViewAVLogic::updateAudioLevels() {
    const std::vector<float> levels =
        mSession ? mSession->audioChannelPowerLevels() : std::vector<float>{};
    if (levels.empty()) {
        outlets().setLevelMeterL(0.0f);
        outlets().setLevelMeterR(0.0f);
        return;
    }
    // A mono connection drives both meters.
    outlets().setLevelMeterL(levelMeterValueOfPower(levels[0]));
    outlets().setLevelMeterR(levelMeterValueOfPower(levels.size() > 1 ? levels[1] : levels[0]));
}

// ---- Recording ------------------------------------------------------------------------

bool Step5ViewAVLogic::isRecording() const {
    // A file is open; the writer's own isRecording also asks whether its
    // inputs take data at this very moment.
    return mSession && mSession->mp4Writer().isFileOpen();
}

int Step5ViewAVLogic::startRecorder(const std::string &path) {
    if (!mSession)
        return kNoSession;
    // The aspect ratio is set before each start because the writer is reached through the session,
    // and a new session has not been given it yet.
    MP4Writer &writer = mSession->mp4Writer();
    if (mVideoAspectRaito == kAspect16_9)
        writer.setVideoAspectratioH(16, 9);
    else
        writer.setVideoAspectratioH(4, 3);
    const int result = writer.startRecordingToPath(path);
    if (result == 0)
        alogf("started recording");
    return result;
}

void Step5ViewAVLogic::finishRecorder() {
    if (!mSession)
        return;
    mSession->mp4Writer().stopRecording();
    alogf("stop recording");
}

// The time check is strict: at 10 seconds such a file stays open, at 11 it is finished. The base
// class runs in either case.
void Step5ViewAVLogic::viewRecordStatus(int64_t seconds) {
    // A file open that the page did not start (none should be) is
    // finished after 10 s.
    if (isRecording() && seconds > 10 && !recordingState())
        setRecording(false);
    RecordingPageLogic::viewRecordStatus(seconds);
}

// ---- Pre-recording ----------------------------------------------------------------------

void Step5ViewAVLogic::preRecording() {
    if (isPreRecording || mLeaving || !isActive() || !mSession)
        return;
    isPreRecording = true;
    mPreRecordingWaitOver = false;
    // The number marks this attempt. If it is 4 and endPreRecording raises it to 5, the timer that
    // holds 4 finds no match and does nothing.
    const uint64_t run = ++mPreRecordingRun;
    disableWhileStarting();
    afterActivation(kPreRecordingDelay, [this, run] {
        if (run == mPreRecordingRun)
            doPreRecording();
    });
}

void Step5ViewAVLogic::doPreRecording() {
    const uint64_t run = mPreRecordingRun;
    mPreRecordingWaitOver = false;
    if (mSession) {
        std::string reason;
        if (const auto path = makePreRecordingPath(&reason)) {
            // Stored before the start, since the finish notice is matched against it.
            mPreRecordingPath = *path;
            mSession->startPreRecording(*path);
        } else {
            alogf("no pre-recording: %s", reason.c_str());
        }
    }
    // Without a session (the device went away) or a file there is nothing
    // to wait for.
    if (mPreRecordingPath.empty())
        isPreRecording = false;
    // The wait is scheduled even when no file could be made, because its end is then what enables
    // the page.
    afterActivation(kPreRecordingWait, [this, run] { preRecordingWaitIsOver(run); });
}

// The page is enabled by whichever comes second, the end of the wait or the end of the
// pre-recording. If the wait ends first, the pre-recording is stopped and preRecordingDidFinish
// enables the page; if the pre-recording ended earlier, isPreRecording is already false and it is
// done here.
void Step5ViewAVLogic::preRecordingWaitIsOver(uint64_t run) {
    if (run != mPreRecordingRun)
        return;
    mPreRecordingWaitOver = true;
    if (isPreRecording) {
        // Still going: it has done its part; its end enables the page.
        if (mSession)
            mSession->stopPreRecording();
        return;
    }
    readyAfterPreRecording();
}

void Step5ViewAVLogic::preRecordingDidFinish(const std::string &path,
                                             const std::optional<platform::CaptureError> &error) {
    if (path != mPreRecordingPath)
        return; // of an earlier activation; its files are gone already
    mPreRecordingPath.clear();
    isPreRecording = false;
    // An error can come with a recording that was still finished successfully; that does not count
    // as a failure.
    const bool failed = error && !error->recordingSuccessfullyFinished;
    if (failed)
        setRecordingFormat2();
    if (mPreRecordingWaitOver)
        readyAfterPreRecording();
    // One stopped before its first sample is no news for the user.
    if (failed && error->code != platform::CaptureErrorCode::NoDataCaptured)
        presentError(error);
}

void Step5ViewAVLogic::readyAfterPreRecording() {
    if (!isActive() || recordingState())
        return;
    // enableWhenReady runs before the record button is turned off, so it cannot turn the button on
    // again.
    enableWhenReady();
    // No session (the device went away): nothing to record from.
    if (!mSession)
        outlets().setRecordButtonEnabled(false);
}

// Forgets the attempt without telling the session to stop it; the callers drop the session
// themselves, before or after this call.
void Step5ViewAVLogic::endPreRecording() {
    ++mPreRecordingRun;
    isPreRecording = false;
    mPreRecordingWaitOver = false;
    mPreRecordingPath.clear();
}

// ---- Full screen ------------------------------------------------------------------------

bool Step5ViewAVLogic::mayToggleFullScreen() const {
    return !recordingState() && !isPreRecording;
}

void Step5ViewAVLogic::switchFullScreen(bool on) {
    // The view moves first because initPreviewLayer fits the new layer to its current size. Coming
    // back asks for another pre-recording, which mLeaving prevents while the page is closing.
    mPreview.moveCaptureView(on);
    initPreviewLayer();
    if (!on)
        preRecording();
}

// ---- Device notices ---------------------------------------------------------------------

void Step5ViewAVLogic::devicesDidChange() {
    refreshDevices();
}

void Step5ViewAVLogic::devicesDisconnectDidChange(const CaptureDeviceRef &device) {
    if (!isActive() || !device || !mSession)
        return;
    // Compared before refreshDevices, which clears the selection of a device that has gone.
    if (device != mSession->selectedVideoDevice() && device != mSession->selectedAudioDevice())
        return; // not ours
    if (recordingState()) {
        // The file is finished and the wizard moves on to it (which ends
        // the session too).
        stopRecordingWithMessage(kStopTimeLimit);
    }
    setFullscreen(false);
    stopCaptureDevice();
    refreshDevices();
    // Asked again because finishing the recording may have moved the wizard on, and then the
    // controls are no longer this page's to set. endPreRecording also cancels an attempt that
    // leaving full screen began while the session still existed.
    if (isActive()) {
        endPreRecording();
        enableWhenReady();
        outlets().setRecordButtonEnabled(false);
        outlets().setLevelMeterL(0.0f);
        outlets().setLevelMeterR(0.0f);
    }
    services().alerts.ask(platform::localizedString("MSG_DISCONNECT_Device"), false);
}

} // namespace tavrel
