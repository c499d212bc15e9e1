#include "Tavrel/AV/RKPlaybackController.h"

#include "Platform/app/clock.h"
#include "Platform/app/system_log.h"
#include "Platform/app/threads.h"
#include "Tavrel/AV/DeviceAudioDescription.h"
#include "Tavrel/AV/StatusNames.h"
#include "Tavrel/Device/TQ500/alog.h"

#include <samplerate.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kFramePeriod = double(RKPlaybackController::kFrameTicks) /
                                RKPlaybackController::kFrameTimescale; // 0.0333667 s
constexpr double kVideoThreadPriority = 0.8;
// The longest wait of the video thread, in microseconds: two frames.
constexpr int64_t kLongestWait =
    2 * 1000000 * RKPlaybackController::kFrameTicks / RKPlaybackController::kFrameTimescale;

// Posted by the video thread, for the main thread, when the device's
// session ended by itself.
constexpr const char *kSessionDidEndNotice = "RKPlaybackControllerSessionDidEnd";

std::atomic<bool> gPriorityFailureLogged{false};

// The audio clock's arithmetic, in seconds.
double xdiff(double a, double b) {
    return a - b;
}
double xmake(double seconds) {
    return seconds;
}
// Rounds to the nearest microsecond: one frame period, 1001/30000 s, becomes 33,367.
int64_t xmicro(double seconds) {
    return std::llround(1000.0 * seconds * 1000.0);
}

// Raises *peak to magnitude unless it is above already (any reader may
// reset it meanwhile).
void raisePeak(std::atomic<float> &peak, float magnitude) {
    // A failed exchange reloads seen, so the loop ends either with magnitude stored or with a
    // value at least as high put there by another thread.
    float seen = peak.load(std::memory_order_relaxed);
    while (seen < magnitude &&
           !peak.compare_exchange_weak(seen, magnitude, std::memory_order_relaxed)) {
    }
}

} // namespace

RKPlaybackController::RKPlaybackController() = default;

// stopPlaying returns at once when there is no device, so the recording gets a call of its own.
RKPlaybackController::~RKPlaybackController() {
    stopRecording();
    stopPlaying();
}

// --- The preview ---

RKFrameView *RKPlaybackController::videoView() const {
    std::lock_guard<std::recursive_mutex> lock(_videoViewLock);
    return _videoView;
}

void RKPlaybackController::setVideoView(RKFrameView *view) {
    std::lock_guard<std::recursive_mutex> lock(_videoViewLock);
    RKFrameView *const old = _videoView;
    _videoView = view;
    // The view handed back no longer belongs to the session: it must not
    // keep reading a ring that goes away with the device.
    if (old && old != view)
        old->setBufs(nullptr, 0, 0);
    // With the current view passed in again nothing is detached and the ring is simply handed
    // over; startPlaying relies on this.
    if (_device)
        attachRing(view);
}

// Needs _device set and _videoViewLock held, as _bufs, _framesize and the view's ring change
// together. The ring is fetched even for a null view.
void RKPlaybackController::attachRing(RKFrameView *view) {
    unsigned char *bufs = nullptr;
    unsigned long size = 0;
    unsigned long count = 0;
    const int result = _device->getBufs(&bufs, &size, &count);
    assert(result == 0 && "result == 0");
    assert(bufs && "_bufs");
    assert(size > 0 && "_framesize > 0");
    assert(count >= 1 && "count >= 1");
    (void)result;
    _bufs = bufs;
    _framesize = size;
    if (view)
        view->setBufs(bufs, size, count);
}

// The mutex belongs to the locking thread: unlockVideoView must be called on that same thread,
// once for each lock.
void RKPlaybackController::lockVideoView() {
    _videoViewLock.lock();
}

void RKPlaybackController::unlockVideoView() {
    _videoViewLock.unlock();
}

// --- Sound ---

float RKPlaybackController::volume() const {
    return _volume.load(std::memory_order_relaxed);
}

void RKPlaybackController::setVolume(float volume) {
    _volume.store(volume, std::memory_order_relaxed);
}

void RKPlaybackController::getAudioLevels(float levels[2]) {
    assert(levels && "levels");
    // Reading and resetting in one exchange keeps a peak raised by the audio thread at that moment
    // from being lost.
    levels[0] = _levels[0].exchange(-1.0f, std::memory_order_relaxed);
    levels[1] = _levels[1].exchange(-1.0f, std::memory_order_relaxed);
}

void RKPlaybackController::audioOutputDidRequestBufferList(AHLAudioOutput *, AudioBufferList *list,
                                                           const AudioTimeStamp *) {
    std::shared_ptr<RKAudioPipe> pipe;
    {
        // The lock covers just the copy of the pointer. The copy keeps the pipe alive for this
        // call even if stopPlaying takes it out of _audioPipe meanwhile.
        std::lock_guard<std::mutex> lock(_pipeLock);
        pipe = _audioPipe;
    }
    if (pipe)
        pipe->requestOutputBufferList(list);
}

void RKPlaybackController::audio_hook(void *ctx, void *, const short *samples, unsigned long frames,
                                      unsigned long channels) {
    // ctx is the controller that startPlaying registered with setAudioHook.
    static_cast<RKPlaybackController *>(ctx)->audioUpdate(samples, frames, channels);
}

void RKPlaybackController::picture_hook(void *ctx, void *, const RKPicture &picture) {
    static_cast<RKPlaybackController *>(ctx)->pictureCompleted(picture);
}

void RKPlaybackController::audioUpdate(const short *samples, unsigned long nsamp,
                                       unsigned long nchan) {
    {
        std::lock_guard<std::mutex> lock(_timelock);
        _atime += nsamp;
    }
    // Everything after this takes stereo (the peaks, the pipe, the file's
    // format): a block of another shape is refused whole, in every build,
    // with one line a session. Its time passes all the same, so the picture
    // and the recording's sound after it keep their places.
    if (nchan != 2 || !samples) {
        if (nsamp > 0 && !mBlockRefusalLogged.exchange(true))
            alogf("audio block of %lu frames of %lu channels refused: the capture sound is stereo",
                  nsamp, nchan);
        std::lock_guard<std::mutex> lock(_recordLock);
        _audioReceived += nsamp;
        _adev += nsamp;
        if (_recording)
            recordAudio(nullptr, nsamp);
        return;
    }
    const unsigned long count = nsamp * nchan;
    auto buffer = std::make_shared<std::vector<uint8_t>>(count * sizeof(float));
    float *x = reinterpret_cast<float *>(buffer->data());
    src_short_to_float_array(samples, x, int(count));
    const float gain = _volume.load(std::memory_order_relaxed);
    float left = 0.0f;
    float right = 0.0f;
    for (unsigned long i = 0; i < nsamp; ++i) {
        x[2 * i] *= gain;
        x[2 * i + 1] *= gain;
        left = std::max(left, std::fabs(x[2 * i]));
        right = std::max(right, std::fabs(x[2 * i + 1]));
    }
    if (nsamp > 0) {
        raisePeak(_levels[0], left);
        raisePeak(_levels[1], right);
    }

    std::shared_ptr<RKAudioPipe> pipe;
    {
        std::lock_guard<std::mutex> lock(_pipeLock);
        pipe = _audioPipe;
    }
    // Audio comes from the start of the session, before the pipe exists,
    // and until its end, after it went.
    if (pipe) {
        AudioBufferList list;
        list.mNumberBuffers = 1;
        list.mBuffers[0].mNumberChannels = uint32_t(nchan);
        list.mBuffers[0].mDataByteSize = uint32_t(buffer->size());
        list.mBuffers[0].mData = x;
        pipe->receiveInputBufferList(&list);
    }

    std::lock_guard<std::mutex> lock(_recordLock);
    _audioReceived += nsamp;
    _adev += nsamp;
    if (_recording)
        recordAudio(std::move(buffer), nsamp);
}

// --- Playing ---

double RKPlaybackController::xtime() {
    // The count starts at 1, which tells a running clock from a stopped one; thread_video
    // subtracts two readings, so the extra frame cancels out.
    std::lock_guard<std::mutex> lock(_timelock);
    assert(_atime != 0 && "time initialization");
    return double(_atime) / kAudioRate;
}

int RKPlaybackController::startPlaying() {
    if (_device)
        return 0;
    _device = RKDeviceGetAttached();
    if (!_device)
        return -19;
    mDeviceGone = false;
    mUnavailableReported = false;
    mBlockRefusalLogged = false;
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    mDeviceGoneObserver = platform::ObserverRegistration(
        center, RKDeviceDidDisconnectNotification, _device.get(),
        [this](const platform::Notification &) {
            mDeviceGone = true;
            platform::NotificationCenter::defaultCenter().postOnMainThread(
                RKDeviceDidDisconnectNotification, this);
        });
    mSessionEndObserver =
        platform::ObserverRegistration(center, kSessionDidEndNotice, this,
                                       [this](const platform::Notification &) { sessionDidEnd(); });

    _device->setFormat(int(uint32_t(_format)));
    setVideoView(videoView());
    {
        // Counted from the session's start, as the device counts capture
        // positions.
        std::lock_guard<std::mutex> lock(_recordLock);
        _audioReceived = 0;
    }
    _device->setAudioHook(audio_hook, this);
    _device->setPictureHook(picture_hook, this);
    _device->startPlayback();

    std::shared_ptr<AHLAudioOutput> output = AHLAudioOutput::defaultDevice();
    AudioStreamBasicDescription outputDescription;
    if (output) {
        output->setDelegate(this);
        if (std::shared_ptr<AHLAudioStream> stream = output->stream())
            outputDescription = stream->basicDescription();
    }
    auto pipe = RKAudioPipe::initWithInputDescription(DeviceAudioDescription, outputDescription);
    alogf("Audio input: %s", ABSDDebugStr(pipe->inputStreamDescription()).c_str());
    alogf("Audio output: %s", ABSDDebugStr(pipe->outputStreamDescription()).c_str());
    {
        std::lock_guard<std::mutex> lock(_pipeLock);
        _audioPipe = std::move(pipe);
    }
    _audioOutput = std::move(output);
    if (_audioOutput)
        _audioOutput->start();

    {
        std::lock_guard<std::mutex> lock(_timelock);
        _atime = 1;
    }
    {
        std::lock_guard<std::mutex> lock(_runlock);
        assert(_run == THREAD_DEAD && "_run == THREAD_DEAD");
        _run = THREAD_START;
    }
    if (!platform::startDetachedThread([this] { thread_video(); })) {
        alogf("%s:%d the video thread could not be started", __FILE_NAME__, __LINE__);
        {
            std::lock_guard<std::mutex> lock(_runlock);
            _run = THREAD_DEAD;
        }
        stopPlaying();
        return -12;
    }
    std::unique_lock<std::mutex> lock(_runlock);
    _runcond.wait(lock, [this] { return _run == THREAD_ACTIVE; });
    return 0;
}

void RKPlaybackController::stopPlaying() {
    if (!_device)
        return;
    if (_audioOutput)
        _audioOutput->stop();
    stopRecording();
    _audioOutput.reset();
    std::shared_ptr<RKAudioPipe> pipe;
    {
        std::lock_guard<std::mutex> lock(_pipeLock);
        pipe = std::move(_audioPipe);
    }
    pipe.reset(); // the audio thread may still hold it for its current block
    {
        std::unique_lock<std::mutex> lock(_runlock);
        if (_run != THREAD_DEAD) {
            _run = THREAD_STOP;
            _runcond.notify_all(); // the video thread's wait ends at once
            _runcond.wait(lock, [this] { return _run == THREAD_DEAD; });
        }
    }
    {
        std::lock_guard<std::mutex> lock(_timelock);
        _atime = 0;
    }
    // The ring goes with the device: the view must let go of it first.
    {
        std::lock_guard<std::recursive_mutex> lock(_videoViewLock);
        _bufs = nullptr;
        _framesize = 0;
        if (_videoView)
            _videoView->setBufs(nullptr, 0, 0);
    }
    mSessionEndObserver.reset();
    mDeviceGoneObserver.reset();
    _device->stopPlayback();
    _device->setPictureHook(nullptr, nullptr);
    _device.reset();
}

void RKPlaybackController::sessionDidEnd() {
    IOReturn status = kIOReturnSuccess;
    // The notice is queued to the main thread and can arrive after stopPlaying, hence the test of
    // _device. The exchange stands last so that the flag is used up only by an end that is really
    // reported, once per session.
    if (!_device || mDeviceGone || !_device->sessionEnded(&status) || status == kIOReturnSuccess ||
        mUnavailableReported.exchange(true))
        return;
    alogf("capture session ended by itself: %s", AHLIOKitErrorToString(status).c_str());
    platform::NotificationCenter::defaultCenter().post(
        RKPlaybackControllerDeviceUnavailableNotification, this);
}

void RKPlaybackController::thread_video() {
    {
        std::lock_guard<std::mutex> lock(_runlock);
        assert(_run == THREAD_START && "_run == THREAD_START");
        _run = THREAD_ACTIVE;
        _runcond.notify_all();
    }
    if (!platform::setCurrentThreadPriority(kVideoThreadPriority) &&
        !gPriorityFailureLogged.exchange(true, std::memory_order_relaxed))
        alogf("thread priority %.1f not allowed, the video thread runs at the nearest one",
              kVideoThreadPriority);

    bool sessionEndSeen = false;
    double t0 = xtime();
    for (uint64_t n = 0;; ++n) {
        const double elapsed = xdiff(xtime(), t0);
        int64_t wait = xmicro(xmake(double(n) * kFramePeriod) - elapsed);
        // While no sound comes the clock stands still and each wait would
        // be a frame longer than the last. No wait is longer than two
        // frames: the schedule moves on with the frames shown, so sound
        // that comes back is followed within a frame or two.
        if (wait > kLongestWait) {
            t0 -= double(wait - kLongestWait) / 1e6;
            wait = kLongestWait;
        }
        bool stopping = false;
        if (wait > 0) {
            // Cut short by stopPlaying.
            std::unique_lock<std::mutex> lock(_runlock);
            stopping =
                platform::currentClock().waitFor(lock, _runcond, std::chrono::microseconds(wait),
                                                 [this] { return _run != THREAD_ACTIVE; });
        }
        if (!stopping) {
            videoUpdate();
            IOReturn status = kIOReturnSuccess;
            if (!sessionEndSeen && _device->sessionEnded(&status)) {
                sessionEndSeen = true;
                platform::NotificationCenter::defaultCenter().postOnMainThread(kSessionDidEndNotice,
                                                                               this);
            }
        }

        std::lock_guard<std::mutex> lock(_runlock);
        if (_run == THREAD_ACTIVE)
            continue;
        assert(_run == THREAD_STOP && "_run == THREAD_STOP");
        // Notified under the lock: once stopPlaying sees the state, this
        // thread touches the controller no more.
        _run = THREAD_DEAD;
        _runcond.notify_all();
        return;
    }
}

void RKPlaybackController::videoUpdate() {
    unsigned long index = 0;
    _device->getFrame(&index);
    if (_videoViewLock.try_lock()) {
        if (_videoView) {
            _videoView->setActiveFrameIndex(index);
            _videoView->drawRect();
        }
        _videoViewLock.unlock();
    }
}
