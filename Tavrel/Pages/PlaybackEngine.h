#pragma once

// What the TQ500 recording page asks of its engine (RKPlaybackController):
// the cable, the gain, playing, recording with a picture shape, the level
// peaks and the preview view, swapped under the engine's view lock. The
// page's logic takes this interface, so that its tests run on a fake;
// RKPlaybackEngine passes the calls to the real controller.
//
// Main thread, like the page. The engine posts its notices
// (RKDeviceDidDisconnectNotification,
// RKPlaybackControllerDeviceUnavailableNotification) on the default
// notification centre with noticeSender() as the sender, on the main
// thread.

#include "Tavrel/AV/RKPlaybackController.h"

#include <string>

class RKFrameView;

namespace tavrel {

class PlaybackEngine {
public:
    virtual ~PlaybackEngine() = default;

    // 0 composite, 1 S-Video, for the next startPlaying.
    virtual void setFormat(unsigned long format) = 0;
    // The gain of the monitored and recorded sound (the slider's value).
    virtual void setVolume(float volume) = 0;
    // 0, or a negative code when the device cannot be opened.
    virtual int startPlaying() = 0;
    // Ends a recording, the monitoring and the device session; nothing
    // when not playing.
    virtual void stopPlaying() = 0;
    virtual bool isPlaying() const = 0;
    // The display aspect of the next recording: 16, 9 or 4, 3.
    virtual void setVideoAspectratioH(int h, int v) = 0;
    // 0, or a negative code; only while playing.
    virtual int startRecordingToPath(const std::string &path) = 0;
    virtual bool isRecording() const = 0;
    // The peaks since the last call; -1 for "no sound since".
    virtual void getAudioLevels(float levels[2]) = 0;
    // The preview, swapped under the view lock.
    virtual void lockVideoView() = 0;
    virtual void unlockVideoView() = 0;
    virtual void setVideoView(RKFrameView *view) = 0;
    // The sender of the engine's notices.
    virtual const void *noticeSender() const = 0;
};

// The real engine.
class RKPlaybackEngine final : public PlaybackEngine {
public:
    explicit RKPlaybackEngine(RKPlaybackController &controller) : mController(controller) {}

    void setFormat(unsigned long format) override { mController.setFormat(format); }
    void setVolume(float volume) override { mController.setVolume(volume); }
    int startPlaying() override { return mController.startPlaying(); }
    void stopPlaying() override { mController.stopPlaying(); }
    bool isPlaying() const override { return mController.isPlaying(); }
    void setVideoAspectratioH(int h, int v) override { mController.setVideoAspectratioH(h, v); }
    int startRecordingToPath(const std::string &path) override {
        return mController.startRecordingToPath(path);
    }
    bool isRecording() const override { return mController.isRecording(); }
    void getAudioLevels(float levels[2]) override { mController.getAudioLevels(levels); }
    void lockVideoView() override { mController.lockVideoView(); }
    void unlockVideoView() override { mController.unlockVideoView(); }
    void setVideoView(RKFrameView *view) override { mController.setVideoView(view); }
    const void *noticeSender() const override { return &mController; }

private:
    RKPlaybackController &mController;
};

} // namespace tavrel
