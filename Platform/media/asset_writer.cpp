/*
 * Moves samples from any producer thread through a bounded queue per input to that input's encoder
 * thread, whose packets all go into one shared MuxerSession. Appends are accepted only between
 * startWriting plus startSessionAtSourceTime and the input's finish, and times are made relative
 * to the session start on the way in. Each State's lock guards its queue and flags, and its
 * condition variable wakes the encoder thread. The session holds the writer's status, so a failure
 * on one encoder thread closes every input to new samples. Finishing joins the threads before the
 * file is completed.
 */
#include "Platform/media/asset_writer.h"

#include "Platform/media/ffmpeg_encoders.h"
#include "Platform/media/ffmpeg_muxer.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace platform {

namespace {

// Pool buffers beyond the queue: the one being encoded and the ones a
// producer fills.
constexpr size_t kPoolBuffersBeyondQueue = 3;

std::atomic<bool> gEncodersHeld{false};
// Releasing the hold notifies nobody, so a held encoder thread looks again at this interval.
constexpr auto kHeldPoll = std::chrono::milliseconds(2);

} // namespace

void holdEncodersForTesting(bool hold) {
    gEncodersHeld.store(hold, std::memory_order_release);
}

// Shared by the producers, the writer and the encoder thread. The thread uses it by reference, so
// stop() must have joined the thread before a State is destroyed.
struct AssetWriterInput::State {
    MediaType type = MediaType::Video;
    std::unique_ptr<Encoder> encoder;
    size_t capacity = 0;
    bool realTime = false;

    mutable std::mutex lock; // guards everything below
    std::condition_variable wake;
    std::shared_ptr<MuxerSession> session; // set when the writer starts
    int streamIndex = -1;
    MediaTime sessionStart = kMediaTimeInvalid;
    MediaTime sessionEnd = kMediaTimeInvalid; // relative to the start
    std::deque<QueuedMedia> queue;
    bool finished = false; // no more appends; drain and flush
    bool abandon = false;  // stop at once, discarding the queue
    // The lowest value lets the first picture at tick 0 pass the "after the previous one" test.
    int64_t lastPictureTicks = INT64_MIN;
    std::thread thread;

    // The caller holds the lock. Without a valid session start there is nothing to make times
    // relative to, so appends are refused until startSessionAtSourceTime.
    bool readyLocked() const {
        return session && session->status() == AssetWriterStatus::Writing &&
               sessionStart.isValid() && !finished && !abandon && queue.size() < capacity;
    }

    // The input's encoder thread.
    void run() {
        // Reads session and streamIndex without the lock: startWriting sets both before the thread
        // can get past its first lock, and they do not change afterwards.
        const PacketSink sink = [this](AVPacket *packet, AVRational timeBase) {
            return session->writePacket(streamIndex, packet, timeBase);
        };
        const char *what =
            type == MediaType::Video ? "The video encoder failed: " : "The audio encoder failed: ";
        bool encoding = true;
        MediaTime end = kMediaTimeInvalid;
        bool endGiven = false; // the encoder knows the session's end
        // Hands the end over at most once, and only from this thread, so the encoder needs no lock
        // of its own for it.
        const auto giveEnd = [&] {
            if (end.isValid() && !endGiven) {
                encoder->setSessionEnd(end);
                endGiven = true;
            }
        };
        for (;;) {
            QueuedMedia media;
            {
                std::unique_lock<std::mutex> guard(lock);
                wake.wait(guard, [&] { return abandon || finished || !queue.empty(); });
                // Tested before the hold, so that a discarding stop() ends even a held thread.
                if (abandon)
                    return;
                // Comes before the queue is looked at, so a finished input also waits here until
                // the hold is released. The wait gives up the lock, which keeps appends possible
                // meanwhile.
                if (gEncodersHeld.load(std::memory_order_acquire)) {
                    wake.wait_for(guard, kHeldPoll);
                    continue;
                }
                // Read afresh under the lock each round, including the last one with an empty
                // queue, so an end set after the final sample still reaches the encoder below.
                end = sessionEnd;
                if (queue.empty())
                    break; // finished and drained
                media = std::move(queue.front());
                queue.pop_front();
            }
            // The loop keeps taking samples instead of returning, so the queue empties and its
            // buffers are let go until the input is finished.
            if (!encoding || session->status() != AssetWriterStatus::Writing)
                continue; // drop what comes after a failure
            // Both times are relative to the session start. With an end at 3 s, a picture at 2.9 s
            // is encoded and one at exactly 3 s is dropped. Audio without a valid time passes this
            // test.
            if (end.isValid() && media.time.isValid() && media.time >= end)
                continue; // after the session's end
            // The end goes in before the sample, so that the encoder knows it while handling the
            // last samples.
            giveEnd();
            std::string reason;
            if (!encoder->encode(media, sink, &reason)) {
                encoding = false;
                // An empty reason stops this encoder without failing the session from here.
                if (!reason.empty())
                    session->fail(what + reason);
            }
        }
        // Covers an end that came after the last sample was taken; finish() must know it before it
        // flushes.
        giveEnd();
        std::string reason;
        if (encoding && session->status() == AssetWriterStatus::Writing &&
            !encoder->finish(sink, &reason) && !reason.empty())
            session->fail(what + reason);
    }

    // Ends the thread and waits for it: with discard at once after the current sample, otherwise
    // once the queue is drained. A discard is never taken back by a later call. The lock is
    // released before the join, because the thread needs it to see the flags.
    void stop(bool discard) {
        {
            std::lock_guard<std::mutex> guard(lock);
            finished = true;
            abandon = abandon || discard;
        }
        wake.notify_all();
        // False when the thread was never started or is already joined, which lets finishWriting
        // and both destructors call stop() in turn.
        if (thread.joinable())
            thread.join();
    }
};

AssetWriterInput::AssetWriterInput(std::unique_ptr<State> state) : mState(std::move(state)) {}

// Discards what is still queued; the thread must be gone before mState is freed.
AssetWriterInput::~AssetWriterInput() {
    mState->stop(true);
}

namespace {

// The shared part of createVideo and createAudio: make opens the encoder, and a null encoder
// becomes a null state with the reason passed on. The thread is not started here but in
// startWriting.
template <typename Settings, typename Make>
std::unique_ptr<AssetWriterInput::State> makeState(MediaType type, size_t capacity,
                                                   const Settings &settings, Make make,
                                                   std::string *error) {
    std::string reason;
    auto state = std::make_unique<AssetWriterInput::State>();
    state->type = type;
    state->capacity = capacity;
    state->encoder = make(settings, &reason);
    if (!state->encoder) {
        if (error)
            *error = reason;
        return nullptr;
    }
    return state;
}

} // namespace

std::shared_ptr<AssetWriterInput> AssetWriterInput::createVideo(const VideoSettings &settings,
                                                                std::string *error) {
    auto state = makeState(MediaType::Video, AssetWriterInput::kVideoQueueLength, settings,
                           makeVideoEncoder, error);
    return state ? std::shared_ptr<AssetWriterInput>(new AssetWriterInput(std::move(state)))
                 : nullptr;
}

std::shared_ptr<AssetWriterInput> AssetWriterInput::createAudio(const AudioSettings &settings,
                                                                std::string *error) {
    auto state = makeState(MediaType::Audio, AssetWriterInput::kAudioQueueLength, settings,
                           makeAudioEncoder, error);
    return state ? std::shared_ptr<AssetWriterInput>(new AssetWriterInput(std::move(state)))
                 : nullptr;
}

MediaType AssetWriterInput::mediaType() const {
    return mState->type;
}

void AssetWriterInput::setExpectsMediaDataInRealTime(bool realTime) {
    std::lock_guard<std::mutex> guard(mState->lock);
    mState->realTime = realTime;
}

bool AssetWriterInput::expectsMediaDataInRealTime() const {
    std::lock_guard<std::mutex> guard(mState->lock);
    return mState->realTime;
}

bool AssetWriterInput::isReadyForMoreMediaData() const {
    std::lock_guard<std::mutex> guard(mState->lock);
    return mState->readyLocked();
}

size_t AssetWriterInput::queueLength() const {
    std::lock_guard<std::mutex> guard(mState->lock);
    return mState->queue.size();
}

bool AssetWriterInput::appendSampleBuffer(SampleBufferRef buffer) {
    if (!buffer || buffer->mediaType() != mState->type)
        return false;
    // Only the first timing entry counts: it dates the whole buffer.
    const MediaTime time = buffer->sampleTimingInfo().empty()
                               ? kMediaTimeInvalid
                               : buffer->sampleTimingInfo().front().presentationTimeStamp;
    if (mState->type == MediaType::Video) {
        const MediaTime duration = buffer->sampleTimingInfo().empty()
                                       ? kMediaTimeInvalid
                                       : buffer->sampleTimingInfo().front().duration;
        return appendPicture(buffer->imageBuffer(), time, duration);
    }
    if (!isSupportedAudioFormat(buffer->audioFormatDescription()->streamDescription))
        return false;
    {
        std::lock_guard<std::mutex> guard(mState->lock);
        if (!mState->readyLocked())
            return false;
        QueuedMedia media;
        media.audio = std::move(buffer);
        // An invalid time is kept as invalid rather than refused. Unlike pictures, audio is not
        // checked here against the session start or the block before it.
        media.time = time.isValid() ? time - mState->sessionStart : kMediaTimeInvalid;
        mState->queue.push_back(std::move(media));
    }
    mState->wake.notify_one();
    return true;
}

// The common path of the adaptor and of video sample buffers. The readiness test, the order test
// and the push share one lock, so pictures from several threads cannot enter the queue out of
// order.
bool AssetWriterInput::appendPicture(PixelBufferRef picture, MediaTime presentationTime,
                                     MediaTime duration) {
    if (mState->type != MediaType::Video || !picture ||
        !isSupportedPixelFormat(picture->pixelFormatType()) || !presentationTime.isValid())
        return false;
    {
        std::lock_guard<std::mutex> guard(mState->lock);
        if (!mState->readyLocked())
            return false;
        const MediaTime relative = presentationTime - mState->sessionStart;
        if (!relative.isValid())
            return false;
        // Order is judged in the video timescale, not in the caller's: two different times that
        // fall on the same tick count as equal, and the second is refused. With a session start of
        // 10 s, a picture at 9.5 s gives negative ticks and is refused too.
        const int64_t ticks = rescaleTime(relative, 1, kVideoTimescale);
        // Pictures before the session, or not after the previous one, would
        // break the file's timeline: they are refused, the file goes on.
        if (ticks < 0 || ticks <= mState->lastPictureTicks)
            return false;
        // Moves on only for an accepted picture, so a refused one does not block those after it.
        mState->lastPictureTicks = ticks;
        QueuedMedia media;
        media.picture = std::move(picture);
        media.time = relative;
        media.duration = duration;
        mState->queue.push_back(std::move(media));
    }
    mState->wake.notify_one();
    return true;
}

// Does not wait: the thread drains and flushes on its own, and is joined later by stop().
void AssetWriterInput::markAsFinished() {
    {
        std::lock_guard<std::mutex> guard(mState->lock);
        mState->finished = true;
    }
    mState->wake.notify_all();
}

// The session is built from mPath, not from the moved-from path; this relies on mPath being
// declared before mSession.
AssetWriter::AssetWriter(std::string path, AssetFileType type)
    : mPath(std::move(path)), mSession(std::make_shared<MuxerSession>(mPath, type)) {}

std::shared_ptr<AssetWriter> AssetWriter::create(const std::string &path, AssetFileType type,
                                                 std::string *error) {
    // FFmpeg's own chatter (encoder banners, statistics) stays out of the
    // program's output; failures come back through error().
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    std::string reason;
    struct stat info;
    const std::filesystem::path file(path);
    // The first failing test gives the reason. lstat does not follow links, so a dangling symbolic
    // link also counts as an existing file. A bare name such as "movie.mp4" has no parent path and
    // is checked against the current folder.
    if (path.empty() || (type != AssetFileType::MPEG4 && type != AssetFileType::AppleM4A))
        reason = "No file to write";
    else if (lstat(path.c_str(), &info) == 0)
        reason = "The file " + path + " exists already";
    else if (!std::filesystem::is_directory(file.has_parent_path() ? file.parent_path()
                                                                   : std::filesystem::path(".")))
        reason = "The folder of " + path + " does not exist";
    if (!reason.empty()) {
        if (error)
            *error = reason;
        return nullptr;
    }
    return std::shared_ptr<AssetWriter>(new AssetWriter(path, type));
}

// Inputs are shared and may outlive the writer, so they are stopped explicitly. All threads are
// joined before the session closes, since they write packets into it; an outliving input then
// refuses appends because it is finished.
AssetWriter::~AssetWriter() {
    for (const auto &input : mInputs)
        input->mState->stop(true);
    mSession->close();
}

bool AssetWriter::canAddInput(const std::shared_ptr<AssetWriterInput> &input) const {
    if (!input || mSession->status() != AssetWriterStatus::Unknown)
        return false;
    for (const auto &added : mInputs)
        if (added == input || added->mediaType() == input->mediaType())
            return false;
    return true;
}

void AssetWriter::addInput(std::shared_ptr<AssetWriterInput> input) {
    if (!canAddInput(input))
        return;
    mInputs.push_back(std::move(input));
}

// Opens the file with all encoder contexts first, then starts the threads, so no packet can come
// before its stream exists. An input's place in mInputs is its stream index.
bool AssetWriter::startWriting() {
    if (mSession->status() != AssetWriterStatus::Unknown)
        return false;
    std::vector<AssetWriterInput *> inputs;
    for (const auto &input : mInputs)
        inputs.push_back(input.get());
    if (inputs.empty()) {
        mSession->fail("The writer has no inputs");
        return false;
    }
    std::vector<const AVCodecContext *> encoders;
    for (AssetWriterInput *input : inputs)
        encoders.push_back(input->mState->encoder->context());
    if (!mSession->open(encoders))
        return false;
    for (size_t i = 0; i < inputs.size(); ++i) {
        AssetWriterInput::State &state = *inputs[i]->mState;
        // Held while the thread starts: the new thread waits for it and so finds the session and
        // index set, and appending threads see both together.
        std::lock_guard<std::mutex> guard(state.lock);
        state.session = mSession;
        state.streamIndex = int(i);
        state.thread = std::thread([&state] { state.run(); });
    }
    return true;
}

// Opens the inputs for appends once they have a writing session. Only the first valid time counts;
// changing it later would shift samples against those already queued.
void AssetWriter::startSessionAtSourceTime(MediaTime time) {
    if (mSessionStart.isValid() || !time.isValid())
        return;
    mSessionStart = time;
    for (const auto &input : mInputs) {
        std::lock_guard<std::mutex> guard(input->mState->lock);
        input->mState->sessionStart = time;
    }
}

void AssetWriter::endSessionAtSourceTime(MediaTime time) {
    if (!mSessionStart.isValid() || mSessionEnd.isValid() || !time.isValid())
        return;
    mSessionEnd = time;
    // Inputs compare in session time: a start of 5 s and an end of 8 s give 3 s.
    const MediaTime relative = time - mSessionStart;
    for (const auto &input : mInputs) {
        {
            std::lock_guard<std::mutex> guard(input->mState->lock);
            input->mState->sessionEnd = relative;
        }
        input->mState->wake.notify_all();
    }
}

void AssetWriter::finishWriting() {
    if (mSession->status() == AssetWriterStatus::Unknown)
        return;
    // Each call waits until that input's queue is drained and its encoder flushed, so every packet
    // has been handed over before the session finishes the file.
    for (const auto &input : mInputs)
        input->mState->stop(false);
    mSession->finish();
}

AssetWriterStatus AssetWriter::status() const {
    return mSession->status();
}

std::string AssetWriter::error() const {
    return mSession->error();
}

double AssetWriter::finalisingSeconds() const {
    return mSession->finalisingSeconds();
}

std::shared_ptr<PixelBufferAdaptor>
PixelBufferAdaptor::create(std::shared_ptr<AssetWriterInput> input,
                           const SourceAttributes &attributes) {
    if (!input || input->mediaType() != MediaType::Video)
        return nullptr;
    std::shared_ptr<PixelBufferAdaptor> adaptor(new PixelBufferAdaptor);
    adaptor->mInput = std::move(input);
    adaptor->mAttributes = attributes;
    return adaptor;
}

// Makes the pool on first use while the writer is writing; a null answer is not remembered, so a
// later call tries again. Once made, the pool is returned whatever the status. The pool lock is
// taken before the input's lock, an order other code must keep.
std::shared_ptr<PixelBufferPool> PixelBufferAdaptor::pixelBufferPool() const {
    std::lock_guard<std::mutex> guard(mPoolLock);
    if (!mPool) {
        std::lock_guard<std::mutex> inputGuard(mInput->mState->lock);
        if (!mInput->mState->session ||
            mInput->mState->session->status() != AssetWriterStatus::Writing)
            return nullptr;
        // For a video input this is 15 + 3 = 18 buffers, so a full queue still leaves some for the
        // encoder and the producer.
        mPool = PixelBufferPool::create(size_t(mAttributes.width), size_t(mAttributes.height),
                                        mAttributes.pixelFormat,
                                        mInput->mState->capacity + kPoolBuffersBeyondQueue);
    }
    return mPool;
}

// The picture carries no duration of its own, only its start time.
bool PixelBufferAdaptor::appendPixelBuffer(PixelBufferRef buffer, MediaTime presentationTime) {
    return mInput->appendPicture(std::move(buffer), presentationTime, kMediaTimeInvalid);
}

} // namespace platform
