#pragma once

// What the two recording pages share (page 6 on the TQ500, page 7 on the
// LM52 or TQ300): the controls' states, the volume slider and its label,
// the picture shape, the recording name, Record and Stop with the stop
// question, the status line against the time limit, the time and disk
// limits, and the move to the playback page when a recording ends. Each
// page derives its logic from RecordingPageLogic and supplies what it does
// its own way: how a file is started and finished, the gain, the preview,
// the meters and full screen.
//
// Limits and questions: the status tick runs every second while a
// recording is open, also while a question is open (a user who walks away
// from "MSG_StopRecord" must not fill the disk). A limit reached meanwhile
// closes that question and stops the recording once; the question's answer
// then changes nothing. The recording time is measured on the monotonic
// clock the page is given. When a tick finds that the recorder has ended
// its file by itself (a device that went away), the page leaves the
// recording state as after a stop.
//
// Steps after an activation (the delayed volume, a restart) are tied to
// it: endActivation(), which onKillActive calls, cancels them with the
// meter and status timers, so none acts on a page that was left.
//
// Main thread only. The outlets and the services are borrowed and must
// outlive the logic.

#include "Platform/app/scheduler.h"
#include "Tavrel/Pages/WizardSettings.h"
#include "Tavrel/Wizard/BaseViewLogic.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {
class Clock;
class PreferenceDomain;
} // namespace platform

namespace ui {
class Alerts;
class FreeSpace;
} // namespace ui

namespace tavrel {

// Why a recording stops (stopRecordingWithMessage).
enum StopReason : int {
    kStopTimeLimit = 0, // also the device going away: no question, no alert
    kStopByUser = 1,    // the Stop button: asks "MSG_StopRecord" first
    kStopDiskFull = 2,  // "MSG_HDD_FULL" after the stop
};

// mVideoAspectRaito: any value but 16:9 counts as 4:3.
inline constexpr int64_t kAspect4_3 = 0;
inline constexpr int64_t kAspect16_9 = 1;

// The volume slider's range; a value at or below 0 is taken as the lowest
// volume the settings keep (0.001).
inline constexpr float kVolumeSliderMinimum = 0.0f;
inline constexpr float kVolumeSliderMaximum = kMaxSpeakerVolume;
inline constexpr float kLowestVolume = kMinSpeakerVolume;
// The meters' range (the "level" image's), and the progress bar's.
inline constexpr float kLevelMeterMinimum = 0.0f;
inline constexpr float kLevelMeterMaximum = 10.0f;
inline constexpr int kTimeIndicatorMaximum = 50;

// The volume label's number for slider value v: the subtraction in single
// precision, the rest in double, truncated toward zero; below 2.5 it is
// (v - 3.5) x 4 + 3.3, from 2.5 on (v - 2.5) x 4 (-10 at 0.001, 0 at 2.5,
// 10 at 5).
int volumeLabel(float v);

// The status line: "<title> hh:mm:ss / hh:mm:ss" of s and of the limit.
std::string recordStatusText(const std::string &title, int64_t seconds, int64_t limitSeconds);
// s x 100 / limit in whole percent, at most 100 ("%02d%%" shows it).
int recordPercent(int64_t seconds, int64_t limitSeconds);

// The controls both recording pages show, as the logic sets them. Each is
// named by its outlet.
class RecordingPageOutlets {
public:
    virtual ~RecordingPageOutlets() = default;

    // mRec and mStop: enabled or not, state on or off.
    virtual void setRecordButton(bool enabled, bool on) = 0;
    virtual void setRecordButtonEnabled(bool enabled) = 0;
    virtual void setStopButton(bool enabled, bool on) = 0;
    // mRecText.
    virtual void setRecText(const std::string &text) = 0;
    // mRadio43 and mRadio169: the chosen one on, the other off.
    virtual void setAspectChoice(int64_t aspect) = 0;
    virtual void setAspectRadiosEnabled(bool enabled) = 0;
    // mTimeText, mPercentText and mTimeIndicator (0 to 50).
    virtual void setTimeText(const std::string &text) = 0;
    virtual void setPercentText(const std::string &text) = 0;
    virtual void setTimeIndicator(int value) = 0;
    // mVoulmeSlider (0 to 5) and mVoulmeText.
    virtual void setVolumeSlider(float value) = 0;
    virtual void setVolumeText(const std::string &text) = 0;
    // audioLevelMeterL and audioLevelMeterR.
    virtual void setLevelMeterL(float value) = 0;
    virtual void setLevelMeterR(float value) = 0;
    // mFileNameText.
    virtual std::string fileName() const = 0;
    virtual void setFileName(const std::string &name) = 0;
};

class RecordingPageLogic : public BaseViewLogic {
public:
    struct Services {
        platform::Scheduler &scheduler;
        // Monotonic: the recording's time.
        platform::Clock &clock;
        ui::FreeSpace &freeSpace;
        // The program's alerts (a limit closes the stop question).
        ui::Alerts &alerts;
        // The shared domain: SpeakerVolume, VideoAspectRaito.
        platform::PreferenceDomain &preferences;
    };

    RecordingPageLogic(int32_t viewID, RecordingPageOutlets &outlets, Services services);
    ~RecordingPageLogic() override;

    // ---- The page contract -------------------------------------------------
    // As the page is loaded: reads the picture shape from VideoAspectRaito
    // and shows it (radios and preview), and puts the default name (the
    // moment, "yyyyMMdd_HHmmss") in the name field. A page that overrides
    // it calls it first.
    void awakeFromNib() override;
    // 8, or the page a failed start leads to.
    int32_t getNextViewID() override { return nNextViewID; }
    int32_t getBackViewID() override;

    // ---- Actions -------------------------------------------------------------
    // An empty name shows "IDS_ERR_EnterName"; otherwise the recording
    // starts (setRecording) with its status tick.
    void onRecord();
    void onStop() { stopRecordingWithMessage(kStopByUser); }
    void on4_3() { setVideoAspect(kAspect4_3); }
    void on16_9() { setVideoAspect(kAspect16_9); }
    // The slider moved to v: at or below 0 it counts as 0.001; stored in
    // g_SpeakerVolume and SpeakerVolume, shown and applied.
    void onVolumeSlider(float value);
    // Full screen on or off (the button, a double-click in the preview, Esc
    // or a double-click in the full-screen window).
    void onFullScreen();

    // ---- Operations of both pages ------------------------------------------
    // YES: starts a recording into the recording folder under the first
    // free name ("abc", "abc (1)", ...) with the extension mp4; a refused
    // start logs "recording error", tells the user ("MSG_RECORD_FAILED")
    // and leaves the page ready. NO: finishes the file, ends the recording
    // state (bRecored set) and moves on (Next). True when the state changed.
    bool setRecording(bool on);
    // 1 asks "MSG_StopRecord" first (Cancel keeps recording); every stop
    // leaves full screen before the file is finished; 2 shows
    // "MSG_HDD_FULL" after the stop (also when another stop came first in
    // the same tick).
    void stopRecordingWithMessage(int reason);
    // The controls while recording (YES) or not (NO).
    void EnableRecButton(bool recording);
    // The radios show mVideoAspectRaito.
    void EnableVideoAspectratio();
    // The slider and its label show v; the page applies it as its gain.
    void setVolume_AudioInput(float v);
    // The status tick: time limit, disk rule, status line.
    void updateRecordStatus();
    // The status line, percent and progress bar for s seconds.
    virtual void viewRecordStatus(int64_t seconds);
    // On or off; the same state again changes nothing.
    void setFullscreen(bool flag);

    // ---- State -------------------------------------------------------------
    bool recordingState() const { return mRecordingState; }
    bool bRecoredState() const { return bRecored; }
    bool fullScreen() const { return bFullScreen; }
    int64_t videoAspectRaito() const { return mVideoAspectRaito; }
    int64_t totalRecodingTime() const { return mTotalRecodingTime; }
    // The status timer runs (tests).
    bool statusTimerRunning() const { return recordStatusTimer != 0; }

protected:
    // ---- What each page does its own way -------------------------------------
    // The recorder has a file open.
    virtual bool isRecording() const = 0;
    // Opens a file at path with the picture shape of mVideoAspectRaito; 0,
    // or a negative code when it could not start.
    virtual int startRecorder(const std::string &path) = 0;
    // Finishes the open file.
    virtual void finishRecorder() = 0;
    // The gain for slider value v.
    virtual void applyVolume(float v) = 0;
    // The preview shows mVideoAspectRaito.
    virtual void updateCaptureView() = 0;
    // The full-screen switch itself (bFullScreen is already `on`).
    virtual void switchFullScreen(bool on) = 0;
    // Whether the page lets full screen go on or off now.
    virtual bool mayToggleFullScreen() const { return true; }
    // The meters, every 0.1 s while the page is active.
    virtual void updateAudioLevels() = 0;

    // ---- Shared steps of the pages' activations ----------------------------
    // nNextViewID 8; the header ("Title_5", "5", marker 5); Back and Next
    // enabled; the controls as when not recording; Next's image "BT_Next";
    // the limit from g_RecordingTime; the status at 0; bFullScreen off; the
    // meter timer started.
    void beginActivation();
    // Record, Back and Next disabled (while the capture starts).
    void disableWhileStarting();
    // Record and Back enabled; Next when a recording was finished here.
    void enableWhenReady();
    // A step `delay` after now, cancelled by endActivation.
    void afterActivation(std::chrono::nanoseconds delay, std::function<void()> step);
    // Cancels the steps scheduled with afterActivation.
    void cancelActivationSteps();
    // Leaves full screen and cancels the activation's steps and timers; an
    // open recording state ends without moving on (the caller finishes the
    // file); the picture shape is saved.
    void endActivation();
    bool isActive() const { return mActive; }

    RecordingPageOutlets &outlets() { return mOutlets; }
    Services &services() { return mServices; }

    int32_t nNextViewID = 8;
    int64_t mVideoAspectRaito = kAspect4_3;
    bool bRecored = false;
    bool bFullScreen = false;

private:
    void setVideoAspect(int64_t aspect);
    // Ends the recording state: timer, controls, bRecored, then Next.
    void endRecordingState();
    void cancelStatusTimer();
    // A limit closes the stop question if it is the alert on top.
    void closeStopQuestion();

    RecordingPageOutlets &mOutlets;
    Services mServices;
    bool mActive = false;
    bool mRecordingState = false; // a recording the page started is open
    int64_t mTotalRecodingTime = 0;
    std::chrono::nanoseconds recordingTime{0}; // on the monotonic clock
    platform::Scheduler::TimerID recordStatusTimer = 0;
    platform::Scheduler::TimerID audioLevelTimer = 0;
    std::vector<platform::Scheduler::TimerID> mActivationSteps;
    int mStopQuestionDepth = 0; // the open stop question's place among the alerts, 0 for none
};

} // namespace tavrel
