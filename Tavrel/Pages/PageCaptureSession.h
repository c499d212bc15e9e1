#pragma once

// The capture session page 7 builds at each activation and ends when it is
// left: the chosen video and sound devices' inputs; a movie file output,
// which hands every sample of the session to the page's MP4Writer and
// makes the pre-recordings; an audio preview output that monitors the
// sound (at volume 0 until the page turns it up); the preview sink the
// preview layer draws from; the MP4Writer itself; and the input volume
// control that turns the device's recording volume up.
//
// Samples: each picture goes to the writer's setVideoFormatDescriptionRef
// and then to the receiver's addVideoSample (the receiver is the writer
// unless setMP4WriteDelegate named another), each sound buffer likewise;
// the writer keeps them only while a recording is open. Sound reaches the
// writer scaled by the movie file output's channel volumes, so the gain
// set with setAudioGain is in the recording as in the monitoring.
//
// Pre-recordings: every movie-file recording of this session is one. It
// is stopped as soon as it has started (so it holds at most its first
// samples), and when the movie file output reports its end the session
// deletes its files (the movie and the working file) before it tells
// the page, so no pre-recording file outlives its end, nor the session.
//
// Threads. Everything here is main-thread, except what the outputs call:
// the samples reach the writer on the movie file output's delivery thread;
// the recording events arrive on its event thread, where the file is
// removed and onPreRecordingEnd is called (it must not block and must not
// touch the page: hand over to the main thread). The destructor stops the
// session, waits for the outputs' threads and deletes what they made; it
// does not call onPreRecordingEnd for a pre-recording it ends, and the
// writer finishes an open file as it goes.

#include "Platform/capture/audio_preview_output.h"
#include "Platform/capture/capture_session.h"
#include "Platform/capture/movie_file_output.h"
#include "Platform/capture/video_preview_sink.h"
#include "Tavrel/AV/MP4Writer.h"
#include "Tavrel/AudioVolume/ERInputVolumeControl.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrel {

class PageCaptureSession final : private platform::CaptureSampleBufferDelegate,
                                 private platform::CaptureFileOutputRecordingDelegate {
public:
    // The end of a pre-recording (its files are gone): the error when the
    // movie file output gave one, else nullopt. The output's event thread.
    using PreRecordingEnd =
        std::function<void(const std::string &path, std::optional<platform::CaptureError> error)>;

    // The movie file output, the audio preview at volume 0 and the preview
    // sink, added to a new session; no device selected; a new writer (the
    // receiver of the samples) and input volume control.
    explicit PageCaptureSession(PreRecordingEnd onPreRecordingEnd);
    ~PageCaptureSession() override;
    PageCaptureSession(const PageCaptureSession &) = delete;
    PageCaptureSession &operator=(const PageCaptureSession &) = delete;

    // ---- Devices -------------------------------------------------------------
    // The devices of the current inputs (nullptr when none is selected).
    platform::CaptureDeviceRef selectedVideoDevice() const;
    platform::CaptureDeviceRef selectedAudioDevice() const;
    // The selected video device provides the sound as well (it has the
    // sound or the muxed media type).
    bool selectedVideoDeviceProvidesAudio() const;
    // In one configuration step: the current video input goes; for a
    // device, the session asks 640 x 480 when the device offers it, else
    // its largest picture ("High"); its input is added; when the device
    // provides the sound too, the sound selection is cleared. nullptr
    // clears the selection. The error when the input cannot be made (the
    // session goes on without it).
    std::optional<platform::CaptureError> setSelectedVideoDevice(platform::CaptureDeviceRef device);
    // In one configuration step: the current sound input goes; for a
    // device, only while the video device provides no sound, its input is
    // added (the preset falls back to "High" when the device does not take
    // the current one). The error when the input cannot be made.
    std::optional<platform::CaptureError> setSelectedAudioDevice(platform::CaptureDeviceRef device);
    // In one configuration step: each selection whose device is not among
    // the listed ones is cleared.
    void clearSelectionsNotIn(const std::vector<platform::CaptureDeviceRef> &videoDevices,
                              const std::vector<platform::CaptureDeviceRef> &audioDevices);
    platform::CaptureSessionPreset sessionPreset() const { return mSession.sessionPreset(); }

    // ---- Running ---------------------------------------------------------------
    void startRunning() { mSession.startRunning(); }
    void stopRunning() { mSession.stopRunning(); }
    bool isRunning() const { return mSession.isRunning(); }

    // ---- Settings and levels -------------------------------------------------
    // The movie file output's encoding: H.264 of width x height at
    // 4,194,304 bit/s on its picture connection, AAC at 131,072 bit/s,
    // 48,000 Hz, 2 channels on its sound connection (one it does not have
    // is skipped).
    void setRecordingFormat2(int32_t width, int32_t height);
    // Every channel of the movie file output's sound connection (the
    // recorded sound) and the audio preview (the monitoring) at `gain`.
    void setAudioGain(float gain);
    void setAudioPreviewVolume(float volume) { mAudioPreviewOutput->setVolume(volume); }
    float audioPreviewVolume() const { return mAudioPreviewOutput->volume(); }
    // The average power, in dB, of each channel of the movie file output's
    // sound connection (none without one). Any thread.
    std::vector<float> audioChannelPowerLevels() const;
    // The channels' volumes of that connection (tests).
    std::vector<float> audioChannelVolumes() const;

    // ---- Recording -------------------------------------------------------------
    MP4Writer &mp4Writer() { return *mMP4Writer; }
    // Where the samples go (nullptr: the writer).
    void setMP4WriteDelegate(MP4WritereDelegate *receiver);
    MP4WritereDelegate *mp4delegater() const;
    ERInputVolumeControl &audioInputVolmeControl() { return *mAudioInputVolmeControl; }
    // The preview layer's source: the session's newest picture.
    const std::shared_ptr<platform::CaptureVideoPreviewSink> &previewSink() const {
        return mPreviewSink;
    }

    // ---- Pre-recordings --------------------------------------------------------
    // Starts a movie-file recording to path (which must not exist).
    void startPreRecording(const std::string &path);
    // Stops one that has not stopped itself yet.
    void stopPreRecording() { mMovieFileOutput->stopRecording(); }
    bool isPreRecording() const { return mMovieFileOutput->isRecording(); }

private:
    // CaptureSampleBufferDelegate (the delivery thread).
    void
    captureOutputDidOutputSampleBuffer(platform::CaptureMovieFileOutput *output,
                                       const platform::SampleBufferRef &sampleBuffer,
                                       const platform::CaptureConnectionRef &connection) override;
    // CaptureFileOutputRecordingDelegate (the event thread).
    void captureOutputDidStartRecordingToOutputFileAtURL(
        platform::CaptureMovieFileOutput *output, const std::string &path,
        const std::vector<platform::CaptureConnectionRef> &connections) override;
    void captureOutputDidFinishRecordingToOutputFileAtURL(
        platform::CaptureMovieFileOutput *output, const std::string &path,
        const std::vector<platform::CaptureConnectionRef> &connections,
        const platform::CaptureError *error) override;

    void removeInput(platform::CaptureDeviceInputRef &input);

    PreRecordingEnd mOnPreRecordingEnd;
    std::atomic<bool> mClosing{false}; // the destructor runs: no more pre-recording ends told
    std::mutex mFilesLock;             // guards mPreRecordingFiles (main and event threads)
    std::set<std::string> mPreRecordingFiles;

    // Released in reverse: the session and its outputs go before the writer
    // they feed.
    std::unique_ptr<MP4Writer> mMP4Writer;
    std::unique_ptr<ERInputVolumeControl> mAudioInputVolmeControl;
    std::atomic<MP4WritereDelegate *> mMP4Delegater{nullptr};
    platform::CaptureSession mSession;
    std::shared_ptr<platform::CaptureMovieFileOutput> mMovieFileOutput;
    std::shared_ptr<platform::CaptureAudioPreviewOutput> mAudioPreviewOutput;
    std::shared_ptr<platform::CaptureVideoPreviewSink> mPreviewSink;
    platform::CaptureDeviceInputRef mVideoDeviceInput;
    platform::CaptureDeviceInputRef mAudioDeviceInput;
};

} // namespace tavrel
