#pragma once

// Page 6, recording on the TQ500: the page's logic over its engine
// (PlaybackEngine, the playback controller). What it shares with page 7
// is RecordingPageLogic's; here is what the TQ500 path does its own way.
//
// Each activation passes the cable to the engine, sets the gain to 0 and
// starts playing; when the device cannot be opened the wizard goes to
// page 3 at once. 3 s later the saved volume is applied and Record, Back
// and Next (when a recording was finished here) are enabled. Recording
// goes through the engine; finishing a recording stops playing, and the
// wizard moves to page 8. Leaving the page leaves full screen and stops
// playing (which finishes a recording in progress).
//
// The meters take the peaks every 0.1 s: (20 log10 p + 100) / 10 within
// the meter's range 0 to 10; a peak of 0 (digital silence) is the
// minimum.
//
// The engine's notices, while the page is active:
// - the device went away (RKDeviceDidDisconnectNotification): during a
//   recording the whole stop sequence runs (the file is finished, full
//   screen left, the wizard moves on to page 8); otherwise playing stops
//   and starts again 1 s later, with Record disabled and the gain at 0
//   until the volume step 3 s after that; then "MSG_DISCONNECT_Device".
//   A restart that fails leads to page 3.
// - the device cannot be used (another program holds it:
//   RKPlaybackControllerDeviceUnavailableNotification): the wizard goes to
//   page 3, once per activation (during a recording: the stop sequence).
//
// Full screen makes a new preview for each switch (in the full-screen
// window, or back in the page) and hands it to the engine under its view
// lock, so the engine's video thread never draws into a view being
// replaced.
//
// Main thread only. The outlets, the preview, the engine and the services are borrowed
// and must outlive the logic.

#include "Platform/app/notification_center.h"
#include "Tavrel/Pages/PlaybackEngine.h"
#include "Tavrel/Pages/RecordingPageLogic.h"

#include <chrono>

class RKFrameView;

namespace tavrel {

// The meter value of a peak magnitude (see above).
float levelMeterValue(float peak);

// Page 6's preview (captureView), beside the controls both recording
// pages have.
class Step5Preview {
public:
    virtual ~Step5Preview() = default;

    // The preview the engine draws into now (captureView).
    virtual RKFrameView *currentPreview() = 0;
    // The preview shows 16:9 (kAspect16_9) or 4:3.
    virtual void setPreviewAspect(int64_t aspect) = 0;
    // A new preview replaces the current one (which goes once the event
    // being handled is over): in a new full-screen window on the wizard
    // window's screen (on), or back in the page where the first one was
    // (off), closing the full-screen window. Returns the new preview. The
    // engine's view lock is held meanwhile.
    virtual RKFrameView *switchPreview(bool fullScreen) = 0;
};

class Step5ViewLogic final : public RecordingPageLogic {
public:
    static constexpr std::chrono::milliseconds kVolumeDelay{3000};
    static constexpr std::chrono::milliseconds kRestartDelay{1000};

    // Hands the engine the page's preview and observes its notices
    // (initCaptureDeviceSession).
    Step5ViewLogic(RecordingPageOutlets &outlets, Step5Preview &preview, PlaybackEngine &engine,
                   Services services);
    // Stops observing and takes the preview from the engine
    // (deleteCaptureDeviceSession).
    ~Step5ViewLogic() override;

    void onSetActive() override;
    void onKillActive() override;

    // setFormat from the cable, gain 0, startPlaying; on failure page 3
    // (false).
    bool runCaptureDevice();
    void stopCaptureDevice();
    // The saved volume, then the controls enabled.
    void onDelayAudioInVolume();
    // The notices' handlers.
    void devicesDisconnectDidChange();
    void deviceUnavailable();

protected:
    bool isRecording() const override;
    int startRecorder(const std::string &path) override;
    void finishRecorder() override;
    void applyVolume(float v) override;
    void updateCaptureView() override;
    void switchFullScreen(bool on) override;
    void updateAudioLevels() override;

private:
    // Stops playing and starts again after kRestartDelay.
    void refreshDevices();

    Step5Preview &mPreview;
    PlaybackEngine &mEngine;
    platform::ObserverRegistration mDisconnectObserver;
    platform::ObserverRegistration mUnavailableObserver;
    bool mUnavailableHandled = false; // in this activation
};

} // namespace tavrel
