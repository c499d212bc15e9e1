#pragma once

// The engine of Tavrel's TQ500 path. While playing it holds one capture
// session of the attached device, shows the device's newest frame in its
// preview view on a video thread of its own, plays the device's sound on
// the default output (device audio -> RKAudioPipe -> AHLAudioOutput), keeps
// the two channel peaks for the level meters and, on request, records
// picture and sound into an MPEG-4 file (H.264 640 x 480, AAC 48 kHz
// stereo).
//
// The picture follows the sound: frame n is shown n x 1001/30000 s after
// the video thread started, measured on the audio clock (the count of
// audio frames received, at 48,000 a second), so when the sound stalls the
// picture waits, and a late picture is shown at once and followed back to
// back until the schedule is met again. No wait is longer than two frames:
// while no sound comes the pictures go on two frames apart, and sound that
// comes back is followed within a frame or two. Stopping cuts the wait
// short. The waits go through the program's clock (Platform/app/clock.h),
// so tests can script them.
//
// Recording stamps its samples on a fixed grid: audio by its sample count
// from 0, video in slots 1001/30000 s apart. The device hands every picture
// it completes to the recording as it completes (its picture hook), with
// where the picture began on the sound; the picture takes the slot of that
// instant, counted from the sound's first recorded sample: the nearest once
// the pictures' common distance from the grid (at most half a frame, taken
// from the first) is set aside, so a flash lands within half a frame of its
// click and the slight unevenness of the positions never rounds two
// pictures into one slot. Every picture is written once, never before the
// one before it and never a frame or more after its instant (a picture
// whose slot is taken goes into the next only if that is less than a frame
// late, else it is lost: the pictures come faster than the grid). A slot
// that has no picture of its own (the device lost it,
// or the writer was not ready for it) is filled with a copy of the picture
// before, never a later one, as far as the writer's queue has room beside
// the picture that follows (beyond that the picture before lasts longer);
// its picture counts as lost. The file ends on a whole frame: the slots up
// to the end of the sound take the last picture. Audio the writer was not
// ready for is counted as dropped and its time is passed over, so the
// writer fills the gap with silence and picture and sound stay together
// however long the recording. The preview shows only the newest picture on
// the video thread's tick.
//
// Threads: every public operation on the main thread unless said. The
// device's audio thread runs audioUpdate, its video thread pictureCompleted,
// the output device's IO thread audioOutputDidRequestBufferList, the
// controller's video thread the pacing and the drawing; each recording step
// (an append of either device thread, the start's publishing, the stop's
// detach) runs under one recording mutex, and the file is finished outside
// it.
//
// Notices, each with the controller as sender and on the main thread (on
// the posting thread when the program has no Qt application):
// - RKDeviceDidDisconnectNotification when the device went away during the
//   session (the page restarts the capture);
// - RKPlaybackControllerDeviceUnavailableNotification when the session
//   ended by itself without that: the device could not be opened (another
//   program holds it, or it left before the session opened it) or set up.

#include "Platform/app/notification_center.h"
#include "Platform/media/asset_writer.h"
#include "Tavrel/AV/AHLAudioDevice.h"
#include "Tavrel/AV/AHLAudioDeviceDelegate.h"
#include "Tavrel/AV/RKAudioPipe.h"
#include "Tavrel/AV/RKFrameView.h"
#include "Tavrel/AV/RecordingFile.h"
#include "Tavrel/Device/RKDevice.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

inline constexpr const char *RKPlaybackControllerDeviceUnavailableNotification =
    "RKPlaybackControllerDeviceUnavailableNotification";

class RKPlaybackController final : public AHLAudioDeviceDelegate {
public:
    // Video thread states (_run).
    enum { THREAD_DEAD = 0, THREAD_START = 1, THREAD_ACTIVE = 2, THREAD_STOP = 3 };

    // The video frame period and the audio clock's rate.
    static constexpr int64_t kFrameTicks = 1001;
    static constexpr int32_t kFrameTimescale = 30000;
    static constexpr int32_t kAudioRate = 48000;

    RKPlaybackController(); // _volume 0.5, levels 0.0
    // Finishes a recording and stops playing.
    ~RKPlaybackController() override;
    RKPlaybackController(const RKPlaybackController &) = delete;
    RKPlaybackController &operator=(const RKPlaybackController &) = delete;

    // --- The preview ---
    // The view the frames are drawn into, or null. Not owned: keep it alive
    // until it has been replaced (or the controller is gone). Replacing it
    // detaches the ring from the old view; while playing the new one gets
    // the device frame ring. Takes the view lock (the caller may hold it).
    RKFrameView *videoView() const;
    void setVideoView(RKFrameView *view);
    // Held by the caller while it swaps views, so that the video thread
    // never draws into a view being replaced: frames are not drawn
    // meanwhile (the recording goes on). Recursive.
    void lockVideoView();
    void unlockVideoView();

    // --- Sound ---
    // The gain of every sample, monitored and recorded (0 to 5 from the
    // page's slider; no clipping). Any thread.
    float volume() const;
    void setVolume(float volume);
    // The left and right peaks since the last call (at least 0 once any
    // audio arrived); both then become -1.0, so -1.0 means "no audio since".
    // Any thread.
    void getAudioLevels(float levels[2]);

    // --- Playing ---
    // The cable for the next startPlaying: 0 composite, 1 S-Video.
    unsigned long format() const { return _format; }
    void setFormat(unsigned long format) { _format = format; }
    // Takes the attached device, starts its session, the monitoring output
    // and the video thread; returns once the video thread runs. 0, also when
    // already playing; -19 when no device is attached; -12 when the video
    // thread cannot be started (nothing is left running). The device's own
    // results and the output's start are not acted on: a device that cannot
    // be opened is told by RKPlaybackControllerDeviceUnavailableNotification.
    int startPlaying();
    // Stops the monitoring output, finishes a recording, stops the video
    // thread and waits for it, detaches the ring from the view, stops the
    // device session and lets the device go. Nothing when not playing.
    void stopPlaying();
    bool isPlaying() const { return _device != nullptr; }

    // --- Recording ---
    // The display aspect of the next recording (16:9 or 4:3): the pixel
    // aspect written is (int)(h / v x 0.75 x 100) : 100.
    void setVideoAspectratioH(int h, int v);
    // Opens a new file at path (an existing file is never replaced). Only
    // while playing. 0; -37 already recording (the open file goes on);
    // -99 a format description cannot be made; -98 no writer for the path;
    // -12 an input cannot be made; -97 the file cannot be started.
    int startRecordingToPath(const std::string &path);
    // Logs the three statistics lines ("Video frames: N recorded, M repeated,
    // K lost": pictures written in their own slots; copies of the picture
    // before in slots without their own; slots left without their own
    // picture, and pictures that found no slot) and finishes the file: Completed, or
    // Failed with the reason in lastRecordingError() (also logged); Unknown
    // when nothing was recording (nothing is logged then).
    platform::AssetWriterStatus stopRecording();
    // A file is open. Any thread.
    bool isRecording() const;
    // How the last recording finished (Unknown before the first), and why
    // it failed. Kept until the next one finishes.
    platform::AssetWriterStatus lastRecordingStatus() const;
    std::string lastRecordingError() const;
    // A file is open and both of its inputs take data at this moment. Any
    // thread; for producers that feed faster than real time (benchmarks).
    bool isReadyForMoreMediaData() const;
    // Samples the writer's inputs hold that their encoders have not taken
    // yet (0 when not recording). Any thread; for producers that wait for
    // the writer to drain.
    size_t queuedMediaData() const;

    // --- Called by the device and the audio layer ---
    // Output device IO thread: the monitoring pipe fills the list.
    void audioOutputDidRequestBufferList(AHLAudioOutput *output, AudioBufferList *list,
                                         const AudioTimeStamp *time) override;
    // Device audio thread: nsamp frames of nchan (2) interleaved signed
    // 16-bit samples. A block of other than 2 channels is refused (one log
    // line a session): it is neither monitored nor recorded, but its frames
    // count on the audio clock, and a recording has silence in their place.
    void audioUpdate(const short *samples, unsigned long nsamp, unsigned long nchan);
    // Device video thread: the device completed `picture`.
    void pictureCompleted(const RKPicture &picture);

private:
    static void audio_hook(void *ctx, void *device, const short *samples, unsigned long frames,
                           unsigned long channels);
    static void picture_hook(void *ctx, void *device, const RKPicture &picture);

    // The audio clock in seconds: _atime / 48,000; only while playing.
    double xtime();
    void thread_video();
    void videoUpdate();
    // The recording steps, _recordLock held.
    // Places a picture captured at `position` (frames of the session's
    // sound) and writes it, with copies of the picture before in the slots
    // that have none; false when the writer refused the picture.
    bool placePicture(uint64_t position, platform::PixelBufferRef picture);
    // Writes the picture before into slots _writtenSlot + 1 to `last`, at
    // most `most` of them.
    void repeatLastPicture(int64_t last, int64_t most);
    // Null samples: nsamp frames that are not recorded keep their place.
    void recordAudio(std::shared_ptr<const std::vector<uint8_t>> samples, unsigned long nsamp);
    // Main thread: the session ended by itself.
    void sessionDidEnd();
    void attachRing(RKFrameView *view);

    // The preview. _videoView is read by the video thread under a try-lock
    // of _videoViewLock and replaced under it.
    RKFrameView *_videoView = nullptr;
    mutable std::recursive_mutex _videoViewLock;

    // Main thread (the video thread reads it while it runs, which is only
    // between startPlaying and the join in stopPlaying).
    RKDeviceRef _device;
    uint8_t *_bufs = nullptr;
    uint64_t _framesize = 0;

    // The monitoring pipe is swapped out under _pipeLock while the audio
    // and output threads may be about to use it; they use their own
    // reference.
    std::mutex _pipeLock;
    std::shared_ptr<RKAudioPipe> _audioPipe;
    std::shared_ptr<AHLAudioOutput> _audioOutput; // main thread

    std::atomic<float> _volume{0.5f};
    unsigned long _format = 0;
    std::atomic<float> _levels[2] = {0.0f, 0.0f};

    // Recording: every field under _recordLock.
    mutable std::mutex _recordLock;
    platform::VideoFormatDescriptionRef _videoDesc;
    platform::AudioFormatDescriptionRef _audioDesc;
    RecordingFile _recording;      // the writer, its two inputs and the adaptor
    platform::MediaTime _audioNow; // of the next audio block
    uint64_t _audioEnd = 0;        // the end of the audio appended, in frames
    uint64_t _adev = 0;            // audio frames received since the recording began
    uint64_t _arec = 0;            // audio frames appended
    uint64_t _vrec = 0;            // pictures written in their own slots
    uint64_t _vrepeated = 0;       // slots given a copy of the picture before
    uint64_t _vlost = 0;           // pictures lost: slots without one, or refused
    uint64_t _audioReceived = 0;   // audio frames received since playing started
    uint64_t _recordingStart = 0;  // _audioReceived when the recording began
    bool _slotPhaseSet = false;    // the first picture has set the grid's phase
    int64_t _slotPhase = 0;        // where the pictures sit on the slot grid, in 1/5 audio frames
    int64_t _lastSlot = -1;        // the newest slot given a picture
    int64_t _writtenSlot = -1;     // the newest slot written
    platform::PixelBufferRef _lastPicture; // the picture in _writtenSlot
    double _recstart = 0.0;
    platform::AssetWriterStatus mLastRecordingStatus = platform::AssetWriterStatus::Unknown;
    std::string mLastRecordingError;

    // The video thread's state.
    std::mutex _runlock;
    std::condition_variable _runcond;
    int _run = THREAD_DEAD;

    // The audio clock: 1 + audio frames received since the start; 0 while
    // stopped.
    std::mutex _timelock;
    uint64_t _atime = 0;

    // Main thread.
    float videoAspectRatioH = 0.0f;
    float videoAspectRatioV = 0.0f;

    // The device's notices of this session.
    platform::ObserverRegistration mDeviceGoneObserver;
    platform::ObserverRegistration mSessionEndObserver;
    std::atomic<bool> mDeviceGone{false};
    std::atomic<bool> mUnavailableReported{false};
    std::atomic<bool> mBlockRefusalLogged{false}; // of this session
};
