#pragma once

// Page 7, recording on the LM52 or the TQ300 (devices with a system
// driver) through the capture layer: the page's logic. What it shares with
// page 6 is RecordingPageLogic's; here is what this path does its own way.
//
// Each activation builds a capture session (PageCaptureSession) on the
// devices named for the detected model ("ZAVRIK LM52", "ZAVRIK TQ300";
// the sound device is looked for first: none leads to page 3, a sound
// device without its video device to page 5), sets the movie file
// output's encoding, the preview layer and the device's input volume
// (full), and starts it. The monitoring stays at 0 until 2.5 s later,
// when the saved volume's gain G(v) goes to the recorded sound and the
// monitoring alike (and from then on with the slider). Leaving the page
// finishes an open recording and ends the session.
//
// Pre-recording: 2.5 s after each activation and after leaving full
// screen, the movie file output records to a temporary file (stopped at
// its start, the file removed); Record, Back and Next stay disabled until
// it has ended and at least 1 s has passed since it began (a pre-recording
// still running then is stopped). Its end never touches the recording the
// user started; the page never pre-records while it is not shown, and a
// pre-recording of an earlier activation is forgotten.
//
// Recording: the session's MP4Writer writes the user's recording; the
// status tick, the limits and the stop are RecordingPageLogic's. A file
// the writer has open that the page did not start is finished after 10 s.
//
// Device notices (while active): a device that appears refreshes the
// lists; the selected video or sound device going away stops a recording
// (the file is finished and the wizard moves on to page 8), leaves full
// screen, ends the session and shows "MSG_DISCONNECT_Device"; the page
// then has no session (and no Record) until it is activated again. Any
// other device coming or going changes nothing.
//
// Full screen: refused while a recording or a pre-recording is under way;
// the one preview view moves into the full-screen window (or back) and a
// new preview layer is made at the picture's shape of its new size.
//
// Main thread only, except what the capture session calls (see
// PageCaptureSession), which reaches the logic only through `mainThread`.
// The outlets, the preview and the services are borrowed and must outlive
// the logic.

#include "Platform/app/notification_center.h"
#include "Tavrel/Pages/CaptureRecordingRules.h"
#include "Tavrel/Pages/PageCaptureSession.h"
#include "Tavrel/Pages/RecordingPageLogic.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// Page 7's preview: captureView, the view that hosts the preview layer.
class Step5ViewAVPreview {
public:
    virtual ~Step5ViewAVPreview() = default;

    // captureView's size now (in the page, or filling the full-screen
    // window).
    virtual std::pair<double, double> captureViewSize() = 0;
    // A new preview layer drawing the sink's pictures replaces the current
    // one, at `frame` in captureView; a null sink gives a black layer.
    virtual void setPreviewLayer(std::shared_ptr<platform::CaptureVideoPreviewSink> sink,
                                 const PreviewRect &frame) = 0;
    // The layer takes the frame; nothing without a layer.
    virtual void setPreviewLayerFrame(const PreviewRect &frame) = 0;
    virtual void removePreviewLayer() = 0;
    // captureView moves into a new full-screen window on the wizard
    // window's screen and fills it (on), or back to its frame in the page,
    // closing that window (off).
    virtual void moveCaptureView(bool fullScreen) = 0;
};

class Step5ViewAVLogic final : public RecordingPageLogic {
public:
    static constexpr std::chrono::milliseconds kVolumeDelay{2500};
    static constexpr std::chrono::milliseconds kPreRecordingDelay{2500};
    static constexpr std::chrono::milliseconds kPreRecordingWait{1000};
    // The picture size asked of the movie file output.
    static constexpr int32_t kVideoWidth = 640;
    static constexpr int32_t kVideoHeight = 480;

    // Hands a call to the main thread, to run later, in order (any thread).
    using MainThread = std::function<void(std::function<void()>)>;

    Step5ViewAVLogic(RecordingPageOutlets &outlets, Step5ViewAVPreview &preview, Services services,
                     MainThread mainThread);
    ~Step5ViewAVLogic() override;

    void onSetActive() override;
    void onKillActive() override;

    // ---- Devices -------------------------------------------------------------
    // The devices held (refreshed first when none is held).
    const std::vector<platform::CaptureDeviceRef> &getVideoDevicesList();
    const std::vector<platform::CaptureDeviceRef> &getAudioDevicesList();
    // The first held device whose name holds the wanted one, or -1.
    int getVideoDeviceIndex();
    int getAudioDeviceIndex();
    // The system's devices now; a selection whose device is gone is cleared.
    void refreshDevices();
    // Selects the devices and starts the session; false when the wizard was
    // sent to page 3 or 5.
    bool runCaptureDevice();
    // Ends the session (when there is one).
    void stopCaptureDevice();
    void initCaptureDeviceSession();
    void deleteCaptureDeviceSession();
    void setRecordingFormat2();
    void initPreviewLayer();
    // The picture's rectangle in a box of that size, at the chosen shape.
    PreviewRect aspectRaitoRect(double width, double height) const;
    void setVolume_AudioPreview(float volume);
    // The saved volume, 2.5 s after the activation.
    void onDelayAudioInVolume();
    void devicesDidChange();
    void devicesDisconnectDidChange(const platform::CaptureDeviceRef &device);
    // A pre-recording 2.5 s from now, with Record, Back and Next disabled
    // until it is over; nothing when one is under way, the page is not
    // shown or it has no session.
    void preRecording();
    void doPreRecording();
    // captureView changed size: the layer follows.
    void captureViewDidResize() { updateCaptureView(); }

    // ---- State ---------------------------------------------------------------
    // nullptr between activations and after a disconnect.
    PageCaptureSession *session() const { return mSession.get(); }
    bool isPreRecordingState() const { return isPreRecording; }

protected:
    bool isRecording() const override;
    int startRecorder(const std::string &path) override;
    void finishRecorder() override;
    void applyVolume(float v) override;
    void updateCaptureView() override;
    void switchFullScreen(bool on) override;
    bool mayToggleFullScreen() const override;
    void updateAudioLevels() override;
    void viewRecordStatus(int64_t seconds) override;

private:
    void RegisterAVNotifications();
    // The movie file output told the end of the pre-recording at path.
    void preRecordingDidFinish(const std::string &path,
                               const std::optional<platform::CaptureError> &error);
    void preRecordingWaitIsOver(uint64_t run);
    // Both the wait and the pre-recording are over.
    void readyAfterPreRecording();
    // Forgets the pre-recording under way (its late end changes nothing).
    void endPreRecording();
    // An error of the capture layer, shown from the main thread later.
    void presentError(const std::optional<platform::CaptureError> &error);

    Step5ViewAVPreview &mPreview;
    const MainThread mMainThread;
    // Dropped first in the destructor: calls handed to the main thread
    // before it find the logic gone.
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);

    std::unique_ptr<PageCaptureSession> mSession;
    std::vector<platform::CaptureDeviceRef> videoDevices;
    std::vector<platform::CaptureDeviceRef> audioDevices;
    bool mDevicesHeld = false;
    platform::ObserverRegistration mConnectedObserver;
    platform::ObserverRegistration mDisconnectedObserver;

    bool isPreRecording = false;   // scheduled or running
    uint64_t mPreRecordingRun = 0; // counts pre-recordings; earlier ones' steps are ignored
    std::string mPreRecordingPath; // the running one's file; "" while none runs
    bool mPreRecordingWaitOver = false;
    bool mLeaving = false; // onKillActive runs: no pre-recording
};

} // namespace tavrel
