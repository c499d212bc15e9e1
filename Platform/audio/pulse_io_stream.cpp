/*
 * Runs one audio IO procedure against a PulseAudio device, on a connection and threaded main loop
 * owned by the stream object. start() brings up the loop, then the context, then the stream, and
 * waits after each of the last two until the server answers. From then on the loop thread drives
 * everything: write and read callbacks cut the server's byte requests into cycles of fixed size
 * and pass them to the procedure through one shared buffer. stop() undoes it in reverse order and
 * also serves as the clean-up for a start that fails halfway.
 */
#include "Platform/audio/pulse_io_stream.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {
// Set on an IO thread while its procedure runs.
thread_local bool tInsideIOProc = false;
} // namespace

// Needs the lock of the context's main loop if that loop is running. The callbacks go first
// because disconnecting changes the state and would otherwise call back into the owner. The
// caller's pointer is nulled, so a second call does nothing.
void closePulseContext(pa_context *&context) {
    if (!context)
        return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
}

// The flag is per thread, so another thread gets false even while a procedure is running.
bool PulseIOStream::insideIOProc() {
    return tInsideIOProc;
}

PulseIOStream::PulseIOStream(PulseStreamTarget target, uint32_t frames, AudioDeviceIOProc proc,
                             void *clientData)
    : mTarget(std::move(target)), mFrames(frames), mProc(proc), mClientData(clientData) {
    mChunk.resize(static_cast<size_t>(mFrames) * mTarget.channels);
}

// Blocks until the loop thread has ended, so the object can't be destroyed from its own IO
// procedure.
PulseIOStream::~PulseIOStream() {
    stop();
}

bool PulseIOStream::onOwnThread() const {
    return mLoop && pa_threaded_mainloop_in_thread(mLoop);
}

// The count, not the notification alone, carries the news: a change that comes before the waiter
// sleeps still shows as a different number.
void PulseIOStream::signal() {
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        ++mStateChanges;
    }
    mStateChanged.notify_all();
}

void PulseIOStream::contextState(pa_context *, void *userdata) {
    static_cast<PulseIOStream *>(userdata)->signal();
}

void PulseIOStream::streamState(pa_stream *, void *userdata) {
    static_cast<PulseIOStream *>(userdata)->signal();
}

// Both conditions are evaluated with the loop lock held, so they may query libpulse objects. The
// change count is read before them; a change arriving between the check and the wait then ends the
// wait at once instead of being missed.
bool PulseIOStream::waitFor(const std::function<bool()> &ready,
                            const std::function<bool()> &failed) {
    // Fixed once, so a run of state changes can't extend the wait. start() waits twice and can
    // take up to two timeouts.
    const auto deadline = std::chrono::steady_clock::now() + kPulseConnectTimeout;
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> lock(mStateMutex);
            seen = mStateChanges;
        }
        // The loop thread takes mStateMutex inside the loop lock: never the
        // other way round here.
        pa_threaded_mainloop_lock(mLoop);
        const bool isReady = ready();
        const bool isFailed = failed();
        pa_threaded_mainloop_unlock(mLoop);
        if (isReady)
            return true;
        if (isFailed)
            return false;
        std::unique_lock<std::mutex> lock(mStateMutex);
        if (!mStateChanged.wait_until(lock, deadline, [&] { return mStateChanges != seen; }))
            return false;
    }
}

// Call it from a thread other than the loop's. The procedure may already run before this returns,
// since the callbacks are live as soon as the stream connects.
OSStatus PulseIOStream::start() {
    mLoop = pa_threaded_mainloop_new();
    if (!mLoop)
        return kAudioHardwareUnspecifiedError;
    if (pa_threaded_mainloop_start(mLoop) < 0) {
        pa_threaded_mainloop_free(mLoop);
        mLoop = nullptr;
        return kAudioHardwareUnspecifiedError;
    }

    pa_threaded_mainloop_lock(mLoop);
    mContext = pa_context_new(pa_threaded_mainloop_get_api(mLoop), kPulseClientName);
    // The comma expression installs the callback before connecting, so no state change goes
    // unseen, and yields the connect result. Without a context it is false, and the wait below,
    // which would query it, is skipped.
    const bool connecting =
        mContext && (pa_context_set_state_callback(mContext, &PulseIOStream::contextState, this),
                     pa_context_connect(mContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0);
    pa_threaded_mainloop_unlock(mLoop);
    const auto contextIs = [this](pa_context_state_t state) {
        return [this, state] { return pa_context_get_state(mContext) == state; };
    };
    const auto contextFailed = [this] {
        return !PA_CONTEXT_IS_GOOD(pa_context_get_state(mContext));
    };
    if (!connecting || !waitFor(contextIs(PA_CONTEXT_READY), contextFailed)) {
        stop();
        return kAudioHardwareNotRunningError;
    }

    pa_threaded_mainloop_lock(mLoop);
    pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, mTarget.rate,
                                static_cast<uint8_t>(mTarget.channels)};
    pa_channel_map map;
    pa_channel_map_init_auto(&map, mTarget.channels, PA_CHANNEL_MAP_DEFAULT);
    mStream = pa_stream_new(mContext, "monitor", &sampleFormat, &map);
    // Stays negative if no stream could be created, which keeps the wait below from querying a
    // null stream.
    int connected = -1;
    if (mStream) {
        const uint32_t chunkBytes = mFrames * mTarget.channels * 4;
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        // For 512 frames of two channels a chunk is 512 * 2 * 4 = 4096 bytes, so the server aims
        // to hold 16384 bytes, four cycles, and asks for at least one cycle at a time.
        attr.tlength = chunkBytes * 4;
        attr.minreq = chunkBytes;
        attr.fragsize = chunkBytes;
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        pa_stream_set_state_callback(mStream, &PulseIOStream::streamState, this);
        if (mTarget.direction == AudioDirection::Output) {
            pa_stream_set_write_callback(mStream, &PulseIOStream::writeRequest, this);
            connected = pa_stream_connect_playback(mStream, mTarget.name.c_str(), &attr, flags,
                                                   nullptr, nullptr);
        } else {
            pa_stream_set_read_callback(mStream, &PulseIOStream::readReady, this);
            connected = pa_stream_connect_record(mStream, mTarget.name.c_str(), &attr, flags);
        }
    }
    pa_threaded_mainloop_unlock(mLoop);
    const auto streamReady = [this] { return pa_stream_get_state(mStream) == PA_STREAM_READY; };
    const auto streamFailed = [this] {
        return !PA_STREAM_IS_GOOD(pa_stream_get_state(mStream)) ||
               !PA_CONTEXT_IS_GOOD(pa_context_get_state(mContext));
    };
    if (connected < 0 || !waitFor(streamReady, streamFailed)) {
        stop();
        return kAudioHardwareBadDeviceError;
    }
    return kAudioHardwareNoError;
}

void PulseIOStream::stop() {
    if (!mLoop)
        return;
    // Callbacks run only with the loop lock held: once we hold it none is
    // running, and with the callbacks cleared none will run again.
    pa_threaded_mainloop_lock(mLoop);
    if (mStream) {
        pa_stream_set_state_callback(mStream, nullptr, nullptr);
        pa_stream_set_write_callback(mStream, nullptr, nullptr);
        pa_stream_set_read_callback(mStream, nullptr, nullptr);
        pa_stream_disconnect(mStream);
        pa_stream_unref(mStream);
        mStream = nullptr;
    }
    closePulseContext(mContext);
    pa_threaded_mainloop_unlock(mLoop);
    // The lock must be released first: this joins the loop thread, which needs the lock to finish.
    pa_threaded_mainloop_stop(mLoop);
    pa_threaded_mainloop_free(mLoop);
    mLoop = nullptr;
}

// Runs on the loop thread with its lock held, so a slow procedure holds up start() and stop() too.
// The side not in use gets null pointers. The time stamp is taken before the count advances, so it
// marks the cycle's first frame.
void PulseIOStream::runCycle(bool input) {
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0].mNumberChannels = mTarget.channels;
    list.mBuffers[0].mDataByteSize = static_cast<uint32_t>(mChunk.size() * sizeof(float));
    list.mBuffers[0].mData = mChunk.data();
    const AudioTimeStamp time = ioCycleTimeStamp(mSampleTime);
    tInsideIOProc = true; // refuses control calls from inside the procedure
    if (input)
        mProc(mTarget.id, &list, &time, nullptr, nullptr, mClientData);
    else
        mProc(mTarget.id, nullptr, nullptr, &list, &time, mClientData);
    tInsideIOProc = false;
    mSampleTime += mFrames;
}

// Rounds up: with chunks of 4096 bytes, a request for 5000 runs two cycles and writes 8192.
void PulseIOStream::writeRequest(pa_stream *stream, size_t bytes, void *userdata) {
    auto *self = static_cast<PulseIOStream *>(userdata);
    const size_t chunkBytes = self->mChunk.size() * sizeof(float);
    // Whole IO cycles, at least as many bytes as asked for.
    for (size_t written = 0; written < bytes; written += chunkBytes) {
        // A procedure that leaves its buffer untouched thus plays silence, not the previous cycle
        // again. The buffer can be reused at once because a write without a free callback copies
        // the data.
        std::fill(self->mChunk.begin(), self->mChunk.end(), 0.0f);
        self->runCycle(false);
        if (pa_stream_write(stream, self->mChunk.data(), chunkBytes, nullptr, 0, PA_SEEK_RELATIVE) <
            0)
            return;
    }
}

// Server fragments needn't match the cycle size, so mChunkFill carries a partial cycle over to the
// next call. With chunks of 4096 bytes, a fragment of 6000 runs one cycle and leaves 1904; the
// next 2192 bytes complete another.
void PulseIOStream::readReady(pa_stream *stream, size_t, void *userdata) {
    auto *self = static_cast<PulseIOStream *>(userdata);
    auto *chunk = reinterpret_cast<uint8_t *>(self->mChunk.data());
    const size_t chunkBytes = self->mChunk.size() * sizeof(float);
    for (;;) {
        const void *data = nullptr;
        size_t size = 0;
        // Size 0 means the buffer is empty and nothing may be dropped. A hole has a size but no
        // data, and must be dropped like any fragment.
        if (pa_stream_peek(stream, &data, &size) < 0 || size == 0)
            return;
        // A hole in the recording (data null) is silence.
        for (size_t taken = 0; taken < size;) {
            const size_t part = std::min(size - taken, chunkBytes - self->mChunkFill);
            if (data)
                memcpy(chunk + self->mChunkFill, static_cast<const uint8_t *>(data) + taken, part);
            else
                memset(chunk + self->mChunkFill, 0, part);
            self->mChunkFill += part;
            taken += part;
            if (self->mChunkFill == chunkBytes) {
                self->runCycle(true);
                self->mChunkFill = 0;
            }
        }
        pa_stream_drop(stream);
    }
}

} // namespace platform
