#include "Platform/audio/pulse_audio_hardware.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace platform {

namespace {

constexpr const char *kClientName = "Tavrel audio";
// Events closer together than this are one burst.
constexpr pa_usec_t kBurstWindow = 100 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kReconnectInterval = 1000 * PA_USEC_PER_MSEC;
constexpr auto kConnectTimeout = std::chrono::seconds(3);
constexpr auto kOperationTimeout = std::chrono::seconds(3);

// Set on an IO thread while its procedure runs.
thread_local bool tInsideIOProc = false;

struct DeviceInfo {
    AudioDeviceID id = kAudioObjectUnknown;
    AudioStreamID stream = kAudioObjectUnknown;
    AudioDirection direction = AudioDirection::Output;
    std::string name;        // the server's name: our UID
    std::string description; // the name people see
    std::string sysfsPath;
    uint32_t rate = 0;
    uint32_t channels = 0;
    pa_cvolume volume{}; // sources only: one value per channel
};

// The channels of a device's stream.
uint32_t streamChannels(const DeviceInfo &device) {
    if (device.direction == AudioDirection::Output)
        return 2;
    return std::clamp<uint32_t>(device.channels, 1u, 2u);
}

void armTimer(pa_mainloop_api *api, pa_time_event *&event, pa_usec_t delay,
              pa_time_event_cb_t callback, void *userdata) {
    struct timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, delay);
    if (event)
        api->time_restart(event, &when);
    else
        event = api->time_new(api, &when, callback, userdata);
}

// A control-thread wait for a success-reporting operation of the server.
struct Completion {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    bool success = false;
};

void completionSuccess(pa_context *, int success, void *userdata) {
    auto *completion = static_cast<std::shared_ptr<Completion> *>(userdata);
    std::lock_guard<std::mutex> lock((*completion)->mutex);
    (*completion)->success = success != 0;
}

void completionState(pa_operation *operation, void *userdata) {
    const pa_operation_state_t state = pa_operation_get_state(operation);
    if (state == PA_OPERATION_RUNNING)
        return;
    auto *completion = static_cast<std::shared_ptr<Completion> *>(userdata);
    {
        std::lock_guard<std::mutex> lock((*completion)->mutex);
        (*completion)->finished = true;
    }
    (*completion)->changed.notify_all();
    delete completion;
}

} // namespace

// ---------------------------------------------------------------------------
// One started IO procedure: a stream on a connection and main loop of its own.

struct PulseAudioHardware::IOProc {
    AudioDeviceID device = kAudioObjectUnknown;
    AudioDeviceIOProc proc = nullptr;
    void *clientData = nullptr;
    std::unique_ptr<Stream> stream; // while started
};

class PulseAudioHardware::Stream {
public:
    Stream(const DeviceInfo &device, uint32_t frames, const IOProc &proc)
        : mDevice(device), mFrames(frames), mChannels(streamChannels(device)), mProc(proc.proc),
          mClientData(proc.clientData) {
        mChunk.resize(static_cast<size_t>(mFrames) * mChannels);
    }
    ~Stream() { stop(); }

    OSStatus start();
    void stop();
    bool onOwnThread() const { return mLoop && pa_threaded_mainloop_in_thread(mLoop); }

private:
    static void contextState(pa_context *context, void *userdata);
    static void streamState(pa_stream *stream, void *userdata);
    static void writeRequest(pa_stream *stream, size_t bytes, void *userdata);
    static void readReady(pa_stream *stream, size_t bytes, void *userdata);

    void signal();
    // Waits (without the loop lock) until ready() or failed() holds.
    bool waitFor(const std::function<bool()> &ready, const std::function<bool()> &failed);
    void runCycle(bool input);
    AudioTimeStamp timeStamp() const;

    const DeviceInfo mDevice;
    const uint32_t mFrames;
    const uint32_t mChannels;
    const AudioDeviceIOProc mProc;
    void *const mClientData;

    pa_threaded_mainloop *mLoop = nullptr;
    pa_context *mContext = nullptr;
    pa_stream *mStream = nullptr;

    std::mutex mStateMutex; // guards mStateChanges; taken inside the loop lock
    std::condition_variable mStateChanged;
    uint64_t mStateChanges = 0; // wakes the starting thread

    // IO thread only.
    std::vector<float> mChunk;
    size_t mChunkFill = 0; // bytes of an input chunk gathered so far
    double mSampleTime = 0.0;
};

void PulseAudioHardware::Stream::signal() {
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        ++mStateChanges;
    }
    mStateChanged.notify_all();
}

void PulseAudioHardware::Stream::contextState(pa_context *, void *userdata) {
    static_cast<Stream *>(userdata)->signal();
}

void PulseAudioHardware::Stream::streamState(pa_stream *, void *userdata) {
    static_cast<Stream *>(userdata)->signal();
}

bool PulseAudioHardware::Stream::waitFor(const std::function<bool()> &ready,
                                         const std::function<bool()> &failed) {
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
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

OSStatus PulseAudioHardware::Stream::start() {
    mLoop = pa_threaded_mainloop_new();
    if (!mLoop)
        return kAudioHardwareUnspecifiedError;
    if (pa_threaded_mainloop_start(mLoop) < 0) {
        pa_threaded_mainloop_free(mLoop);
        mLoop = nullptr;
        return kAudioHardwareUnspecifiedError;
    }

    pa_threaded_mainloop_lock(mLoop);
    mContext = pa_context_new(pa_threaded_mainloop_get_api(mLoop), kClientName);
    const bool connecting =
        mContext && (pa_context_set_state_callback(mContext, &Stream::contextState, this),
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
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, mDevice.rate, static_cast<uint8_t>(mChannels)};
    pa_channel_map map;
    pa_channel_map_init_auto(&map, mChannels, PA_CHANNEL_MAP_DEFAULT);
    mStream = pa_stream_new(mContext, "monitor", &spec, &map);
    int connected = -1;
    if (mStream) {
        const uint32_t chunkBytes = mFrames * mChannels * 4;
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.tlength = chunkBytes * 4;
        attr.minreq = chunkBytes;
        attr.fragsize = chunkBytes;
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        pa_stream_set_state_callback(mStream, &Stream::streamState, this);
        if (mDevice.direction == AudioDirection::Output) {
            pa_stream_set_write_callback(mStream, &Stream::writeRequest, this);
            connected = pa_stream_connect_playback(mStream, mDevice.name.c_str(), &attr, flags,
                                                   nullptr, nullptr);
        } else {
            pa_stream_set_read_callback(mStream, &Stream::readReady, this);
            connected = pa_stream_connect_record(mStream, mDevice.name.c_str(), &attr, flags);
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

void PulseAudioHardware::Stream::stop() {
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
    if (mContext) {
        pa_context_set_state_callback(mContext, nullptr, nullptr);
        pa_context_disconnect(mContext);
        pa_context_unref(mContext);
        mContext = nullptr;
    }
    pa_threaded_mainloop_unlock(mLoop);
    pa_threaded_mainloop_stop(mLoop);
    pa_threaded_mainloop_free(mLoop);
    mLoop = nullptr;
}

AudioTimeStamp PulseAudioHardware::Stream::timeStamp() const {
    AudioTimeStamp time;
    time.mSampleTime = mSampleTime;
    time.mHostTime = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
    time.mRateScalar = 1.0;
    time.mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid |
                  kAudioTimeStampRateScalarValid;
    return time;
}

void PulseAudioHardware::Stream::runCycle(bool input) {
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0].mNumberChannels = mChannels;
    list.mBuffers[0].mDataByteSize = static_cast<uint32_t>(mChunk.size() * sizeof(float));
    list.mBuffers[0].mData = mChunk.data();
    const AudioTimeStamp time = timeStamp();
    tInsideIOProc = true;
    if (input)
        mProc(mDevice.id, &list, &time, nullptr, nullptr, mClientData);
    else
        mProc(mDevice.id, nullptr, nullptr, &list, &time, mClientData);
    tInsideIOProc = false;
    mSampleTime += mFrames;
}

void PulseAudioHardware::Stream::writeRequest(pa_stream *stream, size_t bytes, void *userdata) {
    auto *self = static_cast<Stream *>(userdata);
    const size_t chunkBytes = self->mChunk.size() * sizeof(float);
    // Whole IO cycles, at least as many bytes as asked for.
    for (size_t written = 0; written < bytes; written += chunkBytes) {
        std::fill(self->mChunk.begin(), self->mChunk.end(), 0.0f);
        self->runCycle(false);
        if (pa_stream_write(stream, self->mChunk.data(), chunkBytes, nullptr, 0, PA_SEEK_RELATIVE) <
            0)
            return;
    }
}

void PulseAudioHardware::Stream::readReady(pa_stream *stream, size_t, void *userdata) {
    auto *self = static_cast<Stream *>(userdata);
    auto *chunk = reinterpret_cast<uint8_t *>(self->mChunk.data());
    const size_t chunkBytes = self->mChunk.size() * sizeof(float);
    for (;;) {
        const void *data = nullptr;
        size_t size = 0;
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

// ---------------------------------------------------------------------------
// The watcher: the long-lived connection that keeps the device cache.

struct PulseAudioHardware::Watcher {
    explicit Watcher(PulseAudioHardware &owner);
    ~Watcher();

    // --- main loop thread ---
    void connect();
    void lost();
    void startRefresh();
    void finishRefreshStep();
    void publish();
    static void contextState(pa_context *context, void *userdata);
    static void subscription(pa_context *context, pa_subscription_event_type_t type, uint32_t index,
                             void *userdata);
    static void serverInfo(pa_context *context, const pa_server_info *info, void *userdata);
    static void sinkInfo(pa_context *context, const pa_sink_info *info, int eol, void *userdata);
    static void sourceInfo(pa_context *context, const pa_source_info *info, int eol,
                           void *userdata);
    static void refreshTimer(pa_mainloop_api *, pa_time_event *, const struct timeval *,
                             void *userdata);
    static void reconnectTimer(pa_mainloop_api *, pa_time_event *, const struct timeval *,
                               void *userdata);

    // --- any thread: cache reads, mCacheMutex held by the caller ---
    const DeviceInfo *find(AudioDeviceID device) const;
    OSStatus lookUp(AudioDeviceID device, DeviceInfo &info) const;

    // Control thread: runs a success-reporting operation and waits for it.
    template <class Start> bool runOperation(Start start);

    PulseAudioHardware &mOwner;
    pa_threaded_mainloop *mLoop = nullptr;
    pa_mainloop_api *mApi = nullptr;

    // Main loop thread only (under the loop lock).
    pa_context *mContext = nullptr;
    pa_time_event *mRefreshTimer = nullptr;
    pa_time_event *mReconnectTimer = nullptr;
    int mRefreshSteps = 0;         // replies still awaited by the running refresh
    bool mRefreshAgain = false;    // events came while a refresh ran
    bool mStructuralEvent = false; // a device came or went in this burst
    bool mLostReported = false;
    std::vector<DeviceInfo> mNextSinks, mNextSources;
    std::string mNextDefaultSink, mNextDefaultSource;

    // The cache, read on any thread.
    mutable std::mutex mCacheMutex;
    std::condition_variable mFirstAttempt; // with mCacheMutex
    bool mFirstAttemptDone = false;
    bool mListed = false; // connected, with the device list in
    std::vector<DeviceInfo> mDevices;
    std::string mDefaultSink, mDefaultSource;
    std::map<std::pair<AudioDirection, std::string>, std::pair<AudioDeviceID, AudioStreamID>> mIDs;
    AudioObjectID mNextObjectID = 1;
    std::map<AudioDeviceID, uint32_t> mBufferFrames;

    // IO procedures (control thread).
    std::mutex mIOMutex;
    std::map<AudioDeviceIOProcID, IOProc> mProcs;
    AudioDeviceIOProcID mNextProcID = 1;
};

PulseAudioHardware::Watcher::Watcher(PulseAudioHardware &owner) : mOwner(owner) {
    mLoop = pa_threaded_mainloop_new();
    if (!mLoop || pa_threaded_mainloop_start(mLoop) < 0) {
        audioHardwareLog("PulseAudio: cannot start the main loop");
        if (mLoop)
            pa_threaded_mainloop_free(mLoop);
        mLoop = nullptr;
        return;
    }
    mApi = pa_threaded_mainloop_get_api(mLoop);
    pa_threaded_mainloop_lock(mLoop);
    connect();
    pa_threaded_mainloop_unlock(mLoop);
    std::unique_lock<std::mutex> lock(mCacheMutex);
    mFirstAttempt.wait_for(lock, kConnectTimeout, [this] { return mFirstAttemptDone; });
}

PulseAudioHardware::Watcher::~Watcher() {
    {
        std::lock_guard<std::mutex> lock(mIOMutex);
        mProcs.clear(); // stops every stream
    }
    if (!mLoop)
        return;
    pa_threaded_mainloop_lock(mLoop);
    for (pa_time_event **timer : {&mRefreshTimer, &mReconnectTimer}) {
        if (*timer)
            mApi->time_free(*timer);
        *timer = nullptr;
    }
    if (mContext) {
        pa_context_set_state_callback(mContext, nullptr, nullptr);
        pa_context_set_subscribe_callback(mContext, nullptr, nullptr);
        pa_context_disconnect(mContext);
        pa_context_unref(mContext);
        mContext = nullptr;
    }
    pa_threaded_mainloop_unlock(mLoop);
    pa_threaded_mainloop_stop(mLoop);
    pa_threaded_mainloop_free(mLoop);
}

void PulseAudioHardware::Watcher::connect() {
    mContext = pa_context_new(mApi, kClientName);
    if (!mContext) {
        lost();
        return;
    }
    pa_context_set_state_callback(mContext, &Watcher::contextState, this);
    if (pa_context_connect(mContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        lost();
}

void PulseAudioHardware::Watcher::contextState(pa_context *context, void *userdata) {
    auto *self = static_cast<Watcher *>(userdata);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        pa_context_set_subscribe_callback(context, &Watcher::subscription, self);
        if (pa_operation *op =
                pa_context_subscribe(context,
                                     static_cast<pa_subscription_mask_t>(
                                         PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                         PA_SUBSCRIPTION_MASK_SERVER),
                                     nullptr, nullptr))
            pa_operation_unref(op);
        self->startRefresh();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        self->lost();
        break;
    default:
        break;
    }
}

void PulseAudioHardware::Watcher::lost() {
    const char *reason = mContext ? pa_strerror(pa_context_errno(mContext)) : "no context";
    if (!mLostReported) {
        audioHardwareLog(
            mListed ? "PulseAudio: lost the server (%s)" : "PulseAudio: no server (%s)", reason);
        mLostReported = true;
    }
    if (mContext) {
        pa_context_set_state_callback(mContext, nullptr, nullptr);
        pa_context_set_subscribe_callback(mContext, nullptr, nullptr);
        pa_context_disconnect(mContext);
        pa_context_unref(mContext);
        mContext = nullptr;
    }
    mRefreshSteps = 0;
    mRefreshAgain = false;
    mStructuralEvent = false;
    bool hadDevices;
    {
        std::lock_guard<std::mutex> lock(mCacheMutex);
        hadDevices = mListed;
        mListed = false;
        mDevices.clear();
        mDefaultSink.clear();
        mDefaultSource.clear();
        mFirstAttemptDone = true;
    }
    mFirstAttempt.notify_all();
    if (mRefreshTimer) {
        mApi->time_free(mRefreshTimer);
        mRefreshTimer = nullptr;
    }
    armTimer(mApi, mReconnectTimer, kReconnectInterval, &Watcher::reconnectTimer, this);
    if (hadDevices)
        mOwner.deviceListDidChange();
}

void PulseAudioHardware::Watcher::reconnectTimer(pa_mainloop_api *, pa_time_event *,
                                                 const struct timeval *, void *userdata) {
    auto *self = static_cast<Watcher *>(userdata);
    self->mApi->time_free(self->mReconnectTimer);
    self->mReconnectTimer = nullptr;
    if (!self->mContext)
        self->connect();
}

void PulseAudioHardware::Watcher::subscription(pa_context *, pa_subscription_event_type_t type,
                                               uint32_t, void *userdata) {
    auto *self = static_cast<Watcher *>(userdata);
    const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if ((facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE) &&
        (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE))
        self->mStructuralEvent = true;
    // Every event restarts the window, so a burst ends in one refresh.
    armTimer(self->mApi, self->mRefreshTimer, kBurstWindow, &Watcher::refreshTimer, self);
}

void PulseAudioHardware::Watcher::refreshTimer(pa_mainloop_api *, pa_time_event *,
                                               const struct timeval *, void *userdata) {
    auto *self = static_cast<Watcher *>(userdata);
    self->mApi->time_free(self->mRefreshTimer);
    self->mRefreshTimer = nullptr;
    self->startRefresh();
}

void PulseAudioHardware::Watcher::startRefresh() {
    if (!mContext)
        return;
    if (mRefreshSteps > 0) {
        mRefreshAgain = true;
        return;
    }
    mNextSinks.clear();
    mNextSources.clear();
    mNextDefaultSink.clear();
    mNextDefaultSource.clear();
    mRefreshSteps = 3;
    pa_operation *ops[] = {
        pa_context_get_server_info(mContext, &Watcher::serverInfo, this),
        pa_context_get_sink_info_list(mContext, &Watcher::sinkInfo, this),
        pa_context_get_source_info_list(mContext, &Watcher::sourceInfo, this),
    };
    for (pa_operation *op : ops) {
        if (op)
            pa_operation_unref(op);
        else
            finishRefreshStep();
    }
}

void PulseAudioHardware::Watcher::serverInfo(pa_context *, const pa_server_info *info,
                                             void *userdata) {
    auto *self = static_cast<Watcher *>(userdata);
    if (info) {
        self->mNextDefaultSink = info->default_sink_name ? info->default_sink_name : "";
        self->mNextDefaultSource = info->default_source_name ? info->default_source_name : "";
    }
    self->finishRefreshStep();
}

void PulseAudioHardware::Watcher::sinkInfo(pa_context *, const pa_sink_info *info, int eol,
                                           void *userdata) {
    auto *self = static_cast<Watcher *>(userdata);
    if (eol) {
        self->finishRefreshStep();
        return;
    }
    DeviceInfo device;
    device.direction = AudioDirection::Output;
    device.name = info->name ? info->name : "";
    device.description = info->description ? info->description : device.name;
    const char *sysfs = pa_proplist_gets(info->proplist, "sysfs.path");
    device.sysfsPath = sysfs ? sysfs : "";
    device.rate = info->sample_spec.rate;
    device.channels = info->sample_spec.channels;
    self->mNextSinks.push_back(std::move(device));
}

void PulseAudioHardware::Watcher::sourceInfo(pa_context *, const pa_source_info *info, int eol,
                                             void *userdata) {
    auto *self = static_cast<Watcher *>(userdata);
    if (eol) {
        self->finishRefreshStep();
        return;
    }
    if (info->monitor_of_sink != PA_INVALID_INDEX)
        return;
    DeviceInfo device;
    device.direction = AudioDirection::Input;
    device.name = info->name ? info->name : "";
    device.description = info->description ? info->description : device.name;
    const char *sysfs = pa_proplist_gets(info->proplist, "sysfs.path");
    device.sysfsPath = sysfs ? sysfs : "";
    device.rate = info->sample_spec.rate;
    device.channels = info->sample_spec.channels;
    device.volume = info->volume;
    self->mNextSources.push_back(std::move(device));
}

void PulseAudioHardware::Watcher::finishRefreshStep() {
    if (mRefreshSteps <= 0 || --mRefreshSteps > 0)
        return;
    publish();
    if (mRefreshAgain) {
        mRefreshAgain = false;
        startRefresh();
    }
}

void PulseAudioHardware::Watcher::publish() {
    bool changed;
    bool notify;
    {
        std::lock_guard<std::mutex> lock(mCacheMutex);
        std::set<std::pair<AudioDirection, std::string>> before, after;
        for (const DeviceInfo &device : mDevices)
            before.insert({device.direction, device.name});
        std::vector<DeviceInfo> devices;
        for (auto *list : {&mNextSinks, &mNextSources}) {
            for (DeviceInfo &device : *list) {
                auto key = std::make_pair(device.direction, device.name);
                auto it = mIDs.find(key);
                if (it == mIDs.end()) {
                    const AudioDeviceID id = mNextObjectID++;
                    const AudioStreamID stream = mNextObjectID++;
                    it = mIDs.emplace(key, std::make_pair(id, stream)).first;
                }
                device.id = it->second.first;
                device.stream = it->second.second;
                after.insert(key);
                devices.push_back(std::move(device));
            }
        }
        changed = before != after;
        notify = mFirstAttemptDone && (changed || mStructuralEvent);
        mDevices = std::move(devices);
        mDefaultSink = mNextDefaultSink;
        mDefaultSource = mNextDefaultSource;
        mListed = true;
        mFirstAttemptDone = true;
    }
    mFirstAttempt.notify_all();
    mStructuralEvent = false;
    if (mLostReported) {
        audioHardwareLog("PulseAudio: connected");
        mLostReported = false;
    }
    if (notify)
        mOwner.deviceListDidChange();
}

const DeviceInfo *PulseAudioHardware::Watcher::find(AudioDeviceID device) const {
    for (const DeviceInfo &info : mDevices) {
        if (info.id == device && device != kAudioObjectUnknown)
            return &info;
    }
    return nullptr;
}

OSStatus PulseAudioHardware::Watcher::lookUp(AudioDeviceID device, DeviceInfo &info) const {
    if (!mListed)
        return kAudioHardwareNotRunningError;
    const DeviceInfo *found = find(device);
    if (!found)
        return kAudioHardwareBadDeviceError;
    info = *found;
    return kAudioHardwareNoError;
}

template <class Start> bool PulseAudioHardware::Watcher::runOperation(Start start) {
    if (!mLoop || pa_threaded_mainloop_in_thread(mLoop))
        return false;
    auto completion = std::make_shared<Completion>();
    auto *held = new std::shared_ptr<Completion>(completion);
    pa_threaded_mainloop_lock(mLoop);
    pa_operation *op = mContext ? start(mContext, &completionSuccess, held) : nullptr;
    if (!op) {
        pa_threaded_mainloop_unlock(mLoop);
        delete held;
        return false;
    }
    pa_operation_set_state_callback(op, &completionState, held);
    pa_threaded_mainloop_unlock(mLoop);

    std::unique_lock<std::mutex> lock(completion->mutex);
    const bool finished =
        completion->changed.wait_for(lock, kOperationTimeout, [&] { return completion->finished; });
    lock.unlock();
    pa_threaded_mainloop_lock(mLoop);
    if (!finished)
        pa_operation_cancel(op); // the state callback frees what it holds
    pa_operation_unref(op);
    pa_threaded_mainloop_unlock(mLoop);
    std::lock_guard<std::mutex> again(completion->mutex);
    return completion->finished && completion->success;
}

// ---------------------------------------------------------------------------

PulseAudioHardware::PulseAudioHardware() : mWatcher(std::make_unique<Watcher>(*this)) {}

PulseAudioHardware::~PulseAudioHardware() = default;

bool PulseAudioHardware::isServerReachable() const {
    std::lock_guard<std::mutex> lock(mWatcher->mCacheMutex);
    return mWatcher->mListed;
}

#define PULSE_CACHE_READ()                                                                         \
    std::lock_guard<std::mutex> lock(mWatcher->mCacheMutex);                                       \
    if (!mWatcher->mListed)                                                                        \
    return kAudioHardwareNotRunningError

#define PULSE_DEVICE_READ()                                                                        \
    PULSE_CACHE_READ();                                                                            \
    const DeviceInfo *info = mWatcher->find(device);                                               \
    if (!info)                                                                                     \
    return kAudioHardwareBadDeviceError

OSStatus PulseAudioHardware::getDevices(std::vector<AudioDeviceID> &devices) {
    PULSE_CACHE_READ();
    devices.clear();
    for (const DeviceInfo &info : mWatcher->mDevices)
        devices.push_back(info.id);
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::getDefaultDevice(AudioDirection direction, AudioDeviceID &device) {
    PULSE_CACHE_READ();
    const std::string &name =
        direction == AudioDirection::Input ? mWatcher->mDefaultSource : mWatcher->mDefaultSink;
    device = kAudioObjectUnknown;
    for (const DeviceInfo &info : mWatcher->mDevices) {
        if (info.direction == direction && info.name == name) {
            device = info.id;
            break;
        }
    }
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::getDeviceForUID(const std::string &uid, AudioDeviceID &device) {
    PULSE_CACHE_READ();
    device = kAudioObjectUnknown;
    for (const DeviceInfo &info : mWatcher->mDevices) {
        if (info.name == uid) {
            device = info.id;
            break;
        }
    }
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::getDeviceUIDBelowRegistryEntry(const std::string &entry,
                                                            AudioDirection direction,
                                                            std::string &uid) {
    PULSE_CACHE_READ();
    // The server gives sysfs paths without the /sys mount point.
    std::string path = entry;
    if (path.starts_with("/sys/"))
        path.erase(0, 4);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    for (const DeviceInfo &info : mWatcher->mDevices) {
        const std::string &own = info.sysfsPath;
        const bool below = !path.empty() && own.starts_with(path) &&
                           (own.size() == path.size() || own[path.size()] == '/');
        if (below && info.direction == direction) {
            uid = info.name;
            return kAudioHardwareNoError;
        }
    }
    return kAudioHardwareBadDeviceError;
}

OSStatus PulseAudioHardware::getNominalSampleRate(AudioDeviceID device, double &rate) {
    PULSE_DEVICE_READ();
    rate = info->rate;
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::getBufferFrameSizeRange(AudioDeviceID device, AudioValueRange &range) {
    PULSE_DEVICE_READ();
    range.mMinimum = kMinimumBufferFrames;
    range.mMaximum = kMaximumBufferFrames;
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::getBufferFrameSize(AudioDeviceID device, uint32_t &frames) {
    PULSE_DEVICE_READ();
    auto it = mWatcher->mBufferFrames.find(device);
    // About 10 ms until someone sets it.
    frames = it != mWatcher->mBufferFrames.end()
                 ? it->second
                 : std::clamp(static_cast<uint32_t>(std::lround(info->rate / 100.0)),
                              kMinimumBufferFrames, kMaximumBufferFrames);
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::setBufferFrameSize(AudioDeviceID device, uint32_t frames) {
    PULSE_DEVICE_READ();
    if (frames < kMinimumBufferFrames || frames > kMaximumBufferFrames)
        return kAudioHardwareIllegalOperationError;
    mWatcher->mBufferFrames[device] = frames;
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::getDeviceUID(AudioDeviceID device, std::string &uid) {
    PULSE_DEVICE_READ();
    uid = info->name;
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::getDeviceName(AudioDeviceID device, std::string &name) {
    PULSE_DEVICE_READ();
    name = info->description;
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::getStreams(AudioDeviceID device, AudioDirection direction,
                                        std::vector<AudioStreamID> &streams) {
    PULSE_DEVICE_READ();
    streams.clear();
    if (info->direction == direction)
        streams.push_back(info->stream);
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::getStreamVirtualFormat(AudioStreamID stream,
                                                    AudioStreamBasicDescription &format) {
    PULSE_CACHE_READ();
    for (const DeviceInfo &info : mWatcher->mDevices) {
        if (info.stream != stream)
            continue;
        const uint32_t channels = streamChannels(info);
        format = {};
        format.mSampleRate = info.rate;
        format.mFormatID = kAudioFormatLinearPCM;
        format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
        format.mBytesPerPacket = format.mBytesPerFrame = channels * 4;
        format.mFramesPerPacket = 1;
        format.mChannelsPerFrame = channels;
        format.mBitsPerChannel = 32;
        return kAudioHardwareNoError;
    }
    return kAudioHardwareBadStreamError;
}

OSStatus PulseAudioHardware::createIOProcID(AudioDeviceID device, AudioDeviceIOProc proc,
                                            void *clientData, AudioDeviceIOProcID &id) {
    if (tInsideIOProc || !proc)
        return kAudioHardwareIllegalOperationError;
    { PULSE_DEVICE_READ(); }
    std::lock_guard<std::mutex> lock(mWatcher->mIOMutex);
    id = mWatcher->mNextProcID++;
    IOProc &entry = mWatcher->mProcs[id];
    entry.device = device;
    entry.proc = proc;
    entry.clientData = clientData;
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::startDevice(AudioDeviceID device, AudioDeviceIOProcID id) {
    if (tInsideIOProc)
        return kAudioHardwareIllegalOperationError;
    std::lock_guard<std::mutex> io(mWatcher->mIOMutex);
    auto it = mWatcher->mProcs.find(id);
    if (it == mWatcher->mProcs.end() || it->second.device != device)
        return kAudioHardwareIllegalOperationError;
    if (it->second.stream)
        return kAudioHardwareNoError;
    DeviceInfo info;
    uint32_t frames = 0;
    {
        std::lock_guard<std::mutex> lock(mWatcher->mCacheMutex);
        if (const OSStatus status = mWatcher->lookUp(device, info))
            return status;
    }
    if (const OSStatus status = getBufferFrameSize(device, frames))
        return status;
    auto stream = std::make_unique<Stream>(info, frames, it->second);
    if (const OSStatus status = stream->start())
        return status;
    it->second.stream = std::move(stream);
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::stopDevice(AudioDeviceID device, AudioDeviceIOProcID id) {
    if (tInsideIOProc)
        return kAudioHardwareIllegalOperationError;
    std::lock_guard<std::mutex> io(mWatcher->mIOMutex);
    auto it = mWatcher->mProcs.find(id);
    if (it == mWatcher->mProcs.end() || it->second.device != device)
        return kAudioHardwareIllegalOperationError;
    if (it->second.stream && it->second.stream->onOwnThread())
        return kAudioHardwareIllegalOperationError;
    it->second.stream.reset();
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::destroyIOProcID(AudioDeviceID device, AudioDeviceIOProcID id) {
    if (const OSStatus status = stopDevice(device, id))
        return status;
    std::lock_guard<std::mutex> io(mWatcher->mIOMutex);
    mWatcher->mProcs.erase(id);
    return kAudioHardwareNoError;
}

bool PulseAudioHardware::hasInputVolume(AudioDeviceID device, uint32_t element) {
    std::lock_guard<std::mutex> lock(mWatcher->mCacheMutex);
    const DeviceInfo *info = mWatcher->mListed ? mWatcher->find(device) : nullptr;
    return info && info->direction == AudioDirection::Input && element <= info->volume.channels;
}

OSStatus PulseAudioHardware::isInputVolumeSettable(AudioDeviceID device, uint32_t element,
                                                   bool &settable) {
    PULSE_DEVICE_READ();
    if (info->direction != AudioDirection::Input || element > info->volume.channels)
        return kAudioHardwareUnknownPropertyError;
    // The server keeps a volume, in hardware or in software, for every source.
    settable = true;
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::getInputVolume(AudioDeviceID device, uint32_t element, float &volume) {
    PULSE_DEVICE_READ();
    if (info->direction != AudioDirection::Input || element > info->volume.channels)
        return kAudioHardwareUnknownPropertyError;
    const pa_volume_t value =
        element == 0 ? pa_cvolume_max(&info->volume) : info->volume.values[element - 1];
    volume = static_cast<float>(static_cast<double>(value) / PA_VOLUME_NORM);
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::setInputVolume(AudioDeviceID device, uint32_t element, float volume) {
    if (tInsideIOProc)
        return kAudioHardwareIllegalOperationError;
    std::string name;
    pa_cvolume next;
    {
        PULSE_DEVICE_READ();
        if (info->direction != AudioDirection::Input || element > info->volume.channels)
            return kAudioHardwareUnknownPropertyError;
        name = info->name;
        next = info->volume;
    }
    const auto value = static_cast<pa_volume_t>(
        std::lround(std::clamp(static_cast<double>(volume), 0.0, 1.0) * PA_VOLUME_NORM));
    if (element == 0)
        pa_cvolume_set(&next, next.channels, value);
    else
        next.values[element - 1] = value;
    const bool done = mWatcher->runOperation(
        [&](pa_context *context, pa_context_success_cb_t cb, void *userdata) {
            return pa_context_set_source_volume_by_name(context, name.c_str(), &next, cb, userdata);
        });
    if (!done)
        return kAudioHardwareUnspecifiedError;
    // The change event refreshes the cache later; the new value reads back now.
    std::lock_guard<std::mutex> lock(mWatcher->mCacheMutex);
    for (DeviceInfo &info : mWatcher->mDevices) {
        if (info.id == device)
            info.volume = next;
    }
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::getInputChannelCount(AudioDeviceID device, uint32_t &channels) {
    PULSE_DEVICE_READ();
    channels = info->direction == AudioDirection::Input ? info->volume.channels : 0u;
    return kAudioHardwareNoError;
}

#undef PULSE_DEVICE_READ
#undef PULSE_CACHE_READ

} // namespace platform
