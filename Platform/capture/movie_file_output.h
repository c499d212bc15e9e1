#pragma once

// The movie file output of a capture session: it hands every sample of the
// session to its sample delegate and, on request, records the samples to a
// QuickTime movie (H.264 and AAC).
//
// Threads. Samples reach the delegate in the order they came, on the
// output's delivery thread, sound up to SerialQueue::kLazyDelay late (it
// rides along with the pictures); sound samples arrive scaled by their
// channel's volume (the channel's power is measured on the result, at once). Recording events reach
// the recording delegate on the output's event thread, in order: did-start
// (once the first samples are in the file), will-finish, did-finish (with
// an error, or none). Neither thread is the main thread. Settings, start
// and stop are any thread but the delivery thread for setSampleBufferDelegate.
//
// Files. A recording never replaces an entry: a path that exists ends the
// recording at once with FileAlreadyExists. While it runs, the samples go
// to a working file beside the movie (the movie's path with ".part"
// appended), which becomes the movie when the recording is finished.
//
// Ownership. Delegates are not owned and must outlive their use: the
// sample delegate until it is replaced, the recording delegate until its
// did-finish. The destructor finishes an open recording and waits for its
// events.

#include "Platform/capture/capture_session.h"
#include "Platform/media/asset_writer.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

class CaptureMovieFileOutput;

class CaptureSampleBufferDelegate {
public:
    virtual ~CaptureSampleBufferDelegate() = default;
    // The output's delivery thread. The buffer may be kept.
    virtual void captureOutputDidOutputSampleBuffer(CaptureMovieFileOutput *output,
                                                    const SampleBufferRef &sampleBuffer,
                                                    const CaptureConnectionRef &connection) = 0;
};

class CaptureFileOutputRecordingDelegate {
public:
    virtual ~CaptureFileOutputRecordingDelegate() = default;
    // The output's event thread. May call the output's start and stop.
    virtual void captureOutputDidStartRecordingToOutputFileAtURL(
        CaptureMovieFileOutput *output, const std::string &path,
        const std::vector<CaptureConnectionRef> &connections) {
        (void)output, (void)path, (void)connections;
    }
    virtual void captureOutputWillFinishRecordingToOutputFileAtURL(
        CaptureMovieFileOutput *output, const std::string &path,
        const std::vector<CaptureConnectionRef> &connections, const CaptureError *error) {
        (void)output, (void)path, (void)connections, (void)error;
    }
    // error nullptr: the movie is complete at path. Otherwise the movie is
    // there only when error->recordingSuccessfullyFinished.
    virtual void captureOutputDidFinishRecordingToOutputFileAtURL(
        CaptureMovieFileOutput *output, const std::string &path,
        const std::vector<CaptureConnectionRef> &connections, const CaptureError *error) = 0;
};

class CaptureMovieFileOutput : public CaptureOutput {
public:
    // Samples waiting for the delivery thread beyond this are dropped (a
    // delegate that cannot keep up loses samples, the capture goes on).
    static constexpr size_t kDeliveryQueueLength = 90;

    CaptureMovieFileOutput();
    ~CaptureMovieFileOutput() override;

    // nullptr: no delegate. Waits for a delegate call in progress. Not from
    // the delivery thread.
    void setSampleBufferDelegate(CaptureSampleBufferDelegate *delegate);

    // The encoding of the next recording's streams (without: the captured
    // size at 4,000,000 bit/s; the captured rate and channels at 128,000
    // bit/s). The connection tells which stream; one the output does not
    // have is ignored.
    void setOutputSettings(const CaptureConnectionRef &connection, const VideoSettings &settings);
    void setOutputSettings(const CaptureConnectionRef &connection, const AudioSettings &settings);
    std::optional<VideoSettings> videoOutputSettings() const;
    std::optional<AudioSettings> audioOutputSettings() const;

    // Starts a recording to a new file at path (an open one is finished
    // first). The file begins with the first samples that arrive while the
    // output's connections are all known.
    void startRecordingToOutputFileURL(const std::string &path,
                                       CaptureFileOutputRecordingDelegate *delegate);
    // Finishes the open recording (nothing without one); its did-finish
    // follows on the event thread.
    void stopRecording();
    // A recording was started and not yet stopped.
    bool isRecording() const;
    std::string outputFileURL() const; // "" without a recording

    // Samples dropped because the delivery queue was full. Any thread.
    uint64_t droppedSampleCount() const { return mDropped.load(std::memory_order_relaxed); }
    // Waits until the samples taken so far have been handed on (tests).
    void waitUntilDelivered();

protected:
    bool takesMediaType(CaptureMediaType type) const override;
    void sessionWillStopRunning(const CaptureError *runtimeError) override;
    void takeSample(const SampleBufferRef &sample, const CaptureConnectionRef &connection) override;

private:
    struct Recording;
    void deliver(const SampleBufferRef &sample, const CaptureConnectionRef &connection);
    void record(const std::shared_ptr<Recording> &recording, const SampleBufferRef &sample,
                CaptureMediaType type);
    // Event thread: makes the recording's writer, announces its start, ends
    // one that failed.
    void open(const std::shared_ptr<Recording> &recording);
    bool makeWriter(Recording &recording, std::string *error);
    void announceStart(Recording &recording);
    void endFailed(const std::shared_ptr<Recording> &recording);
    // Detaches the open recording and queues its finish; mRecordingLock held.
    void finishLocked(const CaptureError *error);
    void finish(const std::shared_ptr<Recording> &recording); // event thread

    std::mutex mDelegateLock; // held while the sample delegate runs
    CaptureSampleBufferDelegate *mDelegate = nullptr;

    mutable std::mutex mSettingsLock; // guards the two settings
    std::optional<VideoSettings> mVideoSettings;
    std::optional<AudioSettings> mAudioSettings;

    mutable std::mutex mRecordingLock; // guards mRecording
    std::shared_ptr<Recording> mRecording;

    std::atomic<size_t> mQueued{0};
    std::atomic<uint64_t> mDropped{0};

    // Last: the threads end first, while what their jobs use still stands.
    SerialQueue mEvents;
    SerialQueue mDelivery;
};

} // namespace platform
