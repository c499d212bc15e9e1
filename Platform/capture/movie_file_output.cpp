/*
 * Hands the session's samples to a sample delegate and, while a recording is open, to an asset
 * writer whose MPEG-4 working file is turned into a QuickTime movie at the end. takeSample queues
 * the samples it accepts on mDelivery; there deliver calls the delegate, then record, which feeds
 * the open recording. Opening the writer, announcing and finishing are posted to mEvents, so they
 * run one after another without holding up delivery. Where both locks are needed, mRecordingLock
 * is taken before the recording's own lock; record, which holds the latter, therefore posts
 * endFailed instead of calling it.
 */
#include "Platform/capture/movie_file_output.h"

#include "Platform/app/system_log.h"
#include "Platform/media/media_remux.h"

#include <filesystem>
#include <unistd.h>

namespace platform {

namespace {

constexpr int64_t kDefaultVideoBitRate = 4000000;
constexpr int64_t kDefaultAudioBitRate = 128000;

// symlink_status does not follow links, so a dangling link counts as an entry. The error code is
// dropped because the type says enough: a failure other than "not found" gives another type and so
// also counts as existing, which errs towards refusing the path.
bool entryExists(const std::string &path) {
    std::error_code ignored;
    return std::filesystem::symlink_status(path, ignored).type() !=
           std::filesystem::file_type::not_found;
}

AudioChannelLayout layoutFor(uint32_t channels) {
    AudioChannelLayout layout;
    layout.mChannelLayoutTag =
        channels == 2 ? kAudioChannelLayoutTag_Stereo : kAudioChannelLayoutTag_Mono;
    // One bit per speaker: two channels set the two lowest bits (1 + 2 = 3), one channel the
    // lowest alone.
    layout.mChannelBitmap = channels == 2 ? 3 : 1;
    return layout;
}

} // namespace

// One recording, from its start request to its did-finish.
struct CaptureMovieFileOutput::Recording {
    // The path, the working path and the delegate are set before the recording is shared and not
    // changed afterwards, so they are read without the lock.
    std::string path;
    std::string workingPath;
    CaptureFileOutputRecordingDelegate *delegate = nullptr;

    std::mutex lock; // guards everything below (delivery and event threads)
    std::vector<CaptureConnectionRef> connections;
    // Taken from the first sample of each kind. A format that is set also tells makeWriter to
    // create an input for that stream.
    VideoFormatDescriptionRef videoFormat;
    AudioFormatDescriptionRef audioFormat;
    // Null until open has made it, and null again once finish has taken it out; record uses this
    // to tell whether samples can be written yet.
    std::shared_ptr<AssetWriter> writer;
    std::shared_ptr<AssetWriterInput> videoInput;
    std::shared_ptr<AssetWriterInput> audioInput;
    // Stays set once the job is queued, even if opening fails, so open is posted once per
    // recording.
    bool opening = false;                  // the writer is being made
    bool began = false;                    // the writer took the first samples
    bool announced = false;                // did-start was sent (event thread only)
    bool ended = false;                    // no more samples are taken
    std::optional<CaptureError> failure;   // why it could not go on
    std::optional<CaptureError> endReason; // a session stop, for did-finish
};

CaptureMovieFileOutput::CaptureMovieFileOutput() = default;

CaptureMovieFileOutput::~CaptureMovieFileOutput() {
    {
        std::lock_guard<std::mutex> lock(mRecordingLock);
        // Once the recording is detached, delivery jobs still waiting find none to write to.
        // Delivery is drained before events because a job inside record can still post an event,
        // which the second drain then covers.
        finishLocked(nullptr);
    }
    mDelivery.drain();
    mEvents.drain();
}

void CaptureMovieFileOutput::setSampleBufferDelegate(CaptureSampleBufferDelegate *delegate) {
    std::lock_guard<std::mutex> lock(mDelegateLock);
    mDelegate = delegate;
}

// One setting is kept per kind of media, not per connection. makeWriter reads it when the file is
// made, so a change after the start request still counts if the first samples have not led to
// opening yet.
void CaptureMovieFileOutput::setOutputSettings(const CaptureConnectionRef &connection,
                                               const VideoSettings &settings) {
    if (!connection || connection->mediaType() != CaptureMediaType::Video)
        return;
    std::lock_guard<std::mutex> lock(mSettingsLock);
    mVideoSettings = settings;
}

void CaptureMovieFileOutput::setOutputSettings(const CaptureConnectionRef &connection,
                                               const AudioSettings &settings) {
    if (!connection || connection->mediaType() != CaptureMediaType::Audio)
        return;
    std::lock_guard<std::mutex> lock(mSettingsLock);
    mAudioSettings = settings;
}

std::optional<VideoSettings> CaptureMovieFileOutput::videoOutputSettings() const {
    std::lock_guard<std::mutex> lock(mSettingsLock);
    return mVideoSettings;
}

std::optional<AudioSettings> CaptureMovieFileOutput::audioOutputSettings() const {
    std::lock_guard<std::mutex> lock(mSettingsLock);
    return mAudioSettings;
}

bool CaptureMovieFileOutput::takesMediaType(CaptureMediaType type) const {
    return type == CaptureMediaType::Video || type == CaptureMediaType::Audio;
}

void CaptureMovieFileOutput::startRecordingToOutputFileURL(
    const std::string &path, CaptureFileOutputRecordingDelegate *delegate) {
    auto recording = std::make_shared<Recording>();
    recording->path = path;
    recording->workingPath = path + ".part";
    recording->delegate = delegate;
    std::lock_guard<std::mutex> lock(mRecordingLock);
    // The earlier recording's finish is queued first, so its did-finish comes before any event of
    // the new one.
    finishLocked(nullptr);
    // The working file is checked too, since a failed conversion leaves a finished recording under
    // that name.
    if (path.empty() || entryExists(path) || entryExists(recording->workingPath)) {
        recording->failure = CaptureError{CaptureErrorCode::FileAlreadyExists,
                                          "The file " + path + " exists already."};
        recording->ended = true;
        // A refused recording never becomes mRecording, so no sample reaches it. finish then
        // reports will-finish and did-finish with this error but no did-start, and as there is no
        // writer it leaves the existing files alone.
        mEvents.post([this, recording] { finish(recording); });
        return;
    }
    mRecording = recording;
}

void CaptureMovieFileOutput::stopRecording() {
    std::lock_guard<std::mutex> lock(mRecordingLock);
    finishLocked(nullptr);
}

// True from the start request on, so also while the file is still waiting for its first samples.
bool CaptureMovieFileOutput::isRecording() const {
    std::lock_guard<std::mutex> lock(mRecordingLock);
    return mRecording != nullptr;
}

std::string CaptureMovieFileOutput::outputFileURL() const {
    std::lock_guard<std::mutex> lock(mRecordingLock);
    return mRecording ? mRecording->path : "";
}

// Covers the delivery queue alone; recording events may still be pending on the event thread.
void CaptureMovieFileOutput::waitUntilDelivered() {
    mDelivery.drain();
}

// The reason travels with the recording as endReason. It reaches the delegate unless finish finds
// that nothing was recorded or that writing failed, both of which replace it.
void CaptureMovieFileOutput::sessionWillStopRunning(const CaptureError *runtimeError) {
    CaptureError reason{CaptureErrorCode::SessionStopped, "The capture session stopped."};
    if (runtimeError)
        reason = *runtimeError;
    // What was recorded until now is a complete movie.
    reason.recordingSuccessfullyFinished = true;
    std::lock_guard<std::mutex> lock(mRecordingLock);
    finishLocked(&reason);
}

// Clearing mRecording under the lock ensures that a stop, a session stop and a failure that
// coincide queue one finish between them: the first takes the recording, the others find none.
void CaptureMovieFileOutput::finishLocked(const CaptureError *error) {
    if (!mRecording)
        return;
    std::shared_ptr<Recording> recording = std::move(mRecording);
    mRecording.reset();
    if (error) {
        std::lock_guard<std::mutex> guard(recording->lock);
        recording->endReason = *error;
    }
    mEvents.post([this, recording] { finish(recording); });
}

void CaptureMovieFileOutput::takeSample(const SampleBufferRef &sample,
                                        const CaptureConnectionRef &connection) {
    // Done on the source's thread before the queue is checked, so a sound buffer that is dropped
    // below has still passed through the channels.
    const SampleBufferRef handed = connection->mediaType() == CaptureMediaType::Audio
                                       ? connection->applyAudioChannels(sample)
                                       : sample;
    // The place is taken before the test, so sources on several threads cannot overshoot the limit
    // together. fetch_add returns the count before adding: with 89 waiting the sample becomes the
    // 90th, with 90 it is dropped and its place given back. Pictures and sound share the count,
    // and a sample holds its place until deliver has returned.
    if (mQueued.fetch_add(1, std::memory_order_relaxed) >= kDeliveryQueueLength) {
        mQueued.fetch_sub(1, std::memory_order_relaxed);
        mDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    auto job = [this, handed, connection] {
        deliver(handed, connection);
        mQueued.fetch_sub(1, std::memory_order_relaxed);
    };
    // Sound comes in many small buffers: they ride along with the pictures
    // (or the queue's timer) instead of waking the delivery thread each.
    if (connection->mediaType() == CaptureMediaType::Audio)
        mDelivery.postLazily(std::move(job));
    else
        mDelivery.post(std::move(job));
}

void CaptureMovieFileOutput::deliver(const SampleBufferRef &sample,
                                     const CaptureConnectionRef &connection) {
    {
        // Holding the lock during the call is what makes setSampleBufferDelegate wait for it, and
        // why the delegate would deadlock by calling that method from here.
        std::lock_guard<std::mutex> lock(mDelegateLock);
        if (mDelegate)
            mDelegate->captureOutputDidOutputSampleBuffer(this, sample, connection);
    }
    // The copy keeps the recording alive if it is stopped meanwhile, and lets mRecordingLock go
    // before record takes the recording's lock.
    std::shared_ptr<Recording> recording;
    {
        std::lock_guard<std::mutex> lock(mRecordingLock);
        recording = mRecording;
    }
    if (recording)
        record(recording, sample, connection->mediaType());
}

// Has three stages: collect formats until the file can be opened, start the writer's timeline at
// the first sample after that, then append. Samples of the first stage are not written, though the
// delegate has had them.
void CaptureMovieFileOutput::record(const std::shared_ptr<Recording> &recording,
                                    const SampleBufferRef &sample, CaptureMediaType type) {
    std::lock_guard<std::mutex> guard(recording->lock);
    if (recording->ended || recording->failure)
        return;
    if (!recording->writer) {
        if (type == CaptureMediaType::Video && !recording->videoFormat)
            recording->videoFormat = sample->videoFormatDescription();
        if (type == CaptureMediaType::Audio && !recording->audioFormat)
            recording->audioFormat = sample->audioFormatDescription();
        if (recording->opening)
            return;
        // The file is made once every connected stream has shown its
        // format, on the event thread: opening the encoders takes a while,
        // and the samples go on to the delegate meanwhile.
        recording->connections = connections();
        // With pictures and sound connected, a first picture sets videoFormat and returns here
        // because audioFormat is missing; the first sound then completes the pair and queues open.
        // The connections are read again for each sample until then, so a change of configuration
        // is noticed, and the last list read is the one the recording delegate gets.
        for (const CaptureConnectionRef &connection : recording->connections) {
            if ((connection->mediaType() == CaptureMediaType::Video && !recording->videoFormat) ||
                (connection->mediaType() == CaptureMediaType::Audio && !recording->audioFormat))
                return;
        }
        recording->opening = true;
        mEvents.post([this, recording] { open(recording); });
        return;
    }
    if (!recording->began) {
        // The file starts with the first sample after it was made.
        const auto &timing = sample->sampleTimingInfo();
        // This sets the movie's zero: if the first sample is stamped 12.5 s, one stamped 13.0 s
        // plays at 0.5 s. A sample without timing starts the session at zero.
        recording->writer->startSessionAtSourceTime(
            timing.empty() ? kMediaTimeZero : timing.front().presentationTimeStamp);
        recording->began = true;
        mEvents.post([this, recording] { announceStart(*recording); });
    }
    const auto &input =
        type == CaptureMediaType::Video ? recording->videoInput : recording->audioInput;
    if (input)
        input->appendSampleBuffer(sample);
    if (recording->writer->status() == AssetWriterStatus::Failed) {
        // The failure also makes record turn away later samples, so endFailed is posted once.
        recording->failure =
            CaptureError{CaptureErrorCode::FileWriteFailed,
                         "The movie " + recording->path +
                             " could not be written: " + recording->writer->error()};
        mEvents.post([this, recording] { endFailed(recording); });
    }
}

void CaptureMovieFileOutput::announceStart(Recording &recording) {
    std::unique_lock<std::mutex> lock(recording.lock);
    // finish may have been queued ahead of this job and have sent did-start itself; the flag keeps
    // it from going out twice or after did-finish.
    if (recording.announced)
        return;
    recording.announced = true;
    const auto connections = recording.connections;
    // Released before the call, so a slow delegate does not hold up the delivery thread in record.
    lock.unlock();
    if (recording.delegate)
        recording.delegate->captureOutputDidStartRecordingToOutputFileAtURL(this, recording.path,
                                                                            connections);
}

void CaptureMovieFileOutput::endFailed(const std::shared_ptr<Recording> &recording) {
    std::lock_guard<std::mutex> lock(mRecordingLock);
    // The recording may have been stopped, or replaced by a newer one, since the failure. Its
    // finish is then already queued, and the newer recording must not be ended in its place.
    if (mRecording == recording)
        finishLocked(nullptr);
}

void CaptureMovieFileOutput::open(const std::shared_ptr<Recording> &recording) {
    // A private copy lets makeWriter work without the recording's lock, so delivery continues
    // while the encoders open. The writer and its inputs are published together under the lock, so
    // record never sees one without the others.
    Recording opened;
    {
        std::lock_guard<std::mutex> guard(recording->lock);
        // A finish queued ahead of this job has already reported the recording; making a file now
        // would leave it behind.
        if (recording->ended)
            return;
        opened.workingPath = recording->workingPath;
        opened.videoFormat = recording->videoFormat;
        opened.audioFormat = recording->audioFormat;
    }
    std::string error;
    const bool made = makeWriter(opened, &error);
    {
        std::lock_guard<std::mutex> guard(recording->lock);
        if (made) {
            recording->writer = std::move(opened.writer);
            recording->videoInput = std::move(opened.videoInput);
            recording->audioInput = std::move(opened.audioInput);
            return;
        }
        recording->failure =
            CaptureError{CaptureErrorCode::FileWriteFailed,
                         "The movie " + recording->path + " could not be started: " + error};
    }
    // Called after the lock is released, because endFailed takes mRecordingLock, which comes first
    // in the lock order.
    endFailed(recording);
}

bool CaptureMovieFileOutput::makeWriter(Recording &recording, std::string *error) {
    auto writer = AssetWriter::create(recording.workingPath, AssetFileType::MPEG4, error);
    if (!writer)
        return false;
    if (recording.videoFormat) {
        VideoSettings settings = videoOutputSettings().value_or(VideoSettings{});
        // Width and height are replaced as a pair: a setting of 640 x 0 on 1280 x 720 pictures
        // gives 1280 x 720, not a mixture of the two.
        if (settings.width <= 0 || settings.height <= 0) {
            settings.width = recording.videoFormat->width;
            settings.height = recording.videoFormat->height;
        }
        if (settings.averageBitRate <= 0)
            settings.averageBitRate = kDefaultVideoBitRate;
        recording.videoInput = AssetWriterInput::createVideo(settings, error);
        if (!recording.videoInput)
            return false;
        recording.videoInput->setExpectsMediaDataInRealTime(true);
        writer->addInput(recording.videoInput);
    }
    if (recording.audioFormat) {
        const AudioStreamBasicDescription &captured = recording.audioFormat->streamDescription;
        // Each missing value is filled in by itself. With no settings and 48,000 Hz stereo
        // captured, the result is 48,000 Hz, 2 channels and 128,000 bit/s; with numberOfChannels
        // set to 1 the rest stays the same, but the layout below follows the setting and is mono.
        AudioSettings settings = audioOutputSettings().value_or(AudioSettings{});
        if (settings.sampleRate <= 0.0)
            settings.sampleRate = captured.mSampleRate;
        if (settings.numberOfChannels == 0)
            settings.numberOfChannels = captured.mChannelsPerFrame;
        if (settings.bitRate <= 0)
            settings.bitRate = kDefaultAudioBitRate;
        if (!settings.channelLayout)
            settings.channelLayout = layoutFor(settings.numberOfChannels);
        recording.audioInput = AssetWriterInput::createAudio(settings, error);
        if (!recording.audioInput)
            return false;
        recording.audioInput->setExpectsMediaDataInRealTime(true);
        writer->addInput(recording.audioInput);
    }
    if (!writer->startWriting()) {
        if (error)
            *error = writer->error();
        return false;
    }
    recording.writer = std::move(writer);
    return true;
}

// Settles the outcome under the lock, then closes the file and calls the delegate without it, so
// the delegate may start or stop recordings from its callbacks. Setting ended and taking the
// writer out in one locked step ensures that record appends nothing once the file is being closed.
void CaptureMovieFileOutput::finish(const std::shared_ptr<Recording> &recording) {
    std::unique_lock<std::mutex> lock(recording->lock);
    recording->ended = true;
    // The first sample was written but the announceStart job is still behind this one in the
    // queue. did-start is sent from here so that it precedes will-finish.
    const bool announce = recording->began && !recording->announced;
    recording->announced = recording->announced || announce;
    const auto connections = recording->connections;
    std::shared_ptr<AssetWriter> writer = std::move(recording->writer);
    recording->videoInput.reset();
    recording->audioInput.reset();
    const bool began = recording->began;
    // A failure outranks the stop reason. Without a failure, a recording that never began reports
    // NoDataCaptured even if the session stopped, as that reason would promise a complete movie.
    std::optional<CaptureError> error = recording->failure;
    if (!error && recording->endReason)
        error = recording->endReason;
    if (!began && !recording->failure)
        error = CaptureError{CaptureErrorCode::NoDataCaptured,
                             "The recording stopped before any picture or sound arrived."};
    lock.unlock();
    if (writer && !began) {
        // Made, but stopped before its first sample: nothing to keep.
        writer->finishWriting();
        writer.reset();
        ::unlink(recording->workingPath.c_str());
    }

    CaptureFileOutputRecordingDelegate *delegate = recording->delegate;
    if (announce && delegate)
        delegate->captureOutputDidStartRecordingToOutputFileAtURL(this, recording->path,
                                                                  connections);
    // Carries the error known so far. Closing or converting the file below can still fail, so
    // did-finish may bring an error where this call had none.
    if (delegate)
        delegate->captureOutputWillFinishRecordingToOutputFileAtURL(
            this, recording->path, connections, error ? &*error : nullptr);

    if (writer) {
        writer->finishWriting();
        std::string reason;
        if (writer->status() != AssetWriterStatus::Completed) {
            // Replaces an earlier reason, such as a session stop marked as successfully finished;
            // the new error has that flag false, so the delegate does not expect a movie at the
            // path.
            error = CaptureError{CaptureErrorCode::FileWriteFailed,
                                 "The movie " + recording->path +
                                     " could not be written: " + writer->error()};
            ::unlink(recording->workingPath.c_str());
        } else {
            // The working file is removed after the conversion has completed and not before, so
            // the samples exist in at least one file throughout.
            const RemuxResult made = remuxMediaFile(recording->workingPath, recording->path,
                                                    RemuxContainer::QuickTimeMovie, {}, &reason);
            if (made == RemuxResult::Completed) {
                ::unlink(recording->workingPath.c_str());
            } else {
                // The recording stays, as an MPEG-4 file beside the movie.
                error =
                    CaptureError{CaptureErrorCode::FileWriteFailed,
                                 "The movie " + recording->path + " could not be made (" + reason +
                                     "); the recording is in " + recording->workingPath};
            }
        }
        writer.reset();
    }
    // A session stop that left a complete movie is an ordinary end and is not logged.
    if (error && !error->recordingSuccessfullyFinished)
        systemLog("movie recording %s ended: %s", recording->path.c_str(),
                  error->description.c_str());
    if (delegate)
        delegate->captureOutputDidFinishRecordingToOutputFileAtURL(
            this, recording->path, connections, error ? &*error : nullptr);
}

} // namespace platform
