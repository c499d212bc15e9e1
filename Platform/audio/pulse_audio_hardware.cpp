/*
 * Serves the audio hardware interface from a cache that one background PulseAudio connection
 * keeps. Server events arrive on the main loop thread and gather into a refresh, whose three
 * replies are published to the cache in one step. Property reads take the cache mutex and never
 * talk to the server. IO procedures live in a table under a second mutex, each with its own stream
 * while started; where both mutexes are held, the IO mutex comes first. A volume change goes to
 * the server through the same loop and waits for its answer.
 */
#include "Platform/audio/pulse_audio_hardware.h"

#include "Platform/audio/pulse_io_stream.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <set>

namespace platform {

namespace {

// Events closer together than this are one burst.
constexpr pa_usec_t kBurstWindow = 100 * PA_USEC_PER_MSEC;
// Each failed attempt ends in lost(), which arms this delay again, so an absent server is tried
// about once a second.
constexpr pa_usec_t kReconnectInterval = 1000 * PA_USEC_PER_MSEC;
// Bounds a control thread's wait for one server operation; past it the operation is cancelled and
// the call fails.
constexpr auto kOperationTimeout = std::chrono::seconds(3);

// One sink or source as the last refresh saw it. publish() fills in the two ids, so entries still
// being collected have none.
struct DeviceInfo {
    AudioDeviceID id = kAudioObjectUnknown;
    AudioStreamID stream = kAudioObjectUnknown;
    AudioDirection direction = AudioDirection::Output;
    std::string name;        // the server's name: our UID
    std::string description; // the name people see
    // Without the /sys mount point. Empty when the server names no path, and then no registry
    // entry matches the device.
    std::string sysfsPath;
    // For an input this is the rate of its stream, which can differ from the source's own.
    uint32_t rate = 0;
    uint32_t channels = 0;
    pa_cvolume volume{}; // sources only: one value per channel
};

// The rate an input's stream runs at: its source's own when it is one of
// the rates every recorder of the suite takes (the MP3 encoder takes these
// nine), else 48,000 Hz, which the server converts to, so that a 96 or
// 88.2 kHz microphone records like any other.
uint32_t inputStreamRate(uint32_t sourceRate) {
    // Compared exactly: 44,100 stays as it is, 96,000 becomes 48,000.
    static constexpr uint32_t kTaken[] = {8000,  11025, 12000, 16000, 22050,
                                          24000, 32000, 44100, 48000};
    return std::find(std::begin(kTaken), std::end(kTaken), sourceRate) != std::end(kTaken)
               ? sourceRate
               : 48000;
}

// About 10 ms of frames at the rate.
uint32_t tenMilliseconds(uint32_t rate) {
    // 44,100 Hz gives 441 frames and 11,025 Hz gives 110 (from 110.25), before the limits that
    // setBufferFrameSize() enforces are applied.
    return std::clamp(static_cast<uint32_t>(std::lround(rate / 100.0)),
                      PulseAudioHardware::kMinimumBufferFrames,
                      PulseAudioHardware::kMaximumBufferFrames);
}

// The channels of a device's stream.
uint32_t streamChannels(const DeviceInfo &device) {
    // Outputs play stereo whatever the sink has. An input keeps one or two channels, so a
    // six-channel source is recorded as two.
    if (device.direction == AudioDirection::Output)
        return 2;
    return std::clamp<uint32_t>(device.channels, 1u, 2u);
}

// What the cache keeps of a sink or a source.
template <class Info> DeviceInfo describeDevice(const Info *info, AudioDirection direction) {
    DeviceInfo device;
    device.direction = direction;
    device.name = info->name ? info->name : "";
    // The server's name stands in for a missing description, so people do not see a device without
    // a name.
    device.description = info->description ? info->description : device.name;
    const char *sysfs = pa_proplist_gets(info->proplist, "sysfs.path");
    device.sysfsPath = sysfs ? sysfs : "";
    device.rate = info->sample_spec.rate;
    device.channels = info->sample_spec.channels;
    return device;
}

// Sets the timer to fire once, delay from now. A non-null event is moved to the new time instead
// of being doubled, which is why the timer callbacks free their event and null its pointer.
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
    // Shared by the waiting thread and the operation's callbacks through a shared_ptr, since after
    // a timeout either side may be the last to let go.
    std::mutex mutex;
    std::condition_variable changed;
    // Also set when the operation was cancelled; success then stays false unless the server had
    // already answered.
    bool finished = false;
    bool success = false;
};

// The server's answer comes before the operation turns done, so success is in place when
// completionState() wakes the waiter.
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
    // Frees the reference that runOperation() allocated for the callbacks. A done or cancelled
    // operation changes state no more, so this happens once.
    delete completion;
}

} // namespace

// ---------------------------------------------------------------------------

struct PulseAudioHardware::IOProc {
    AudioDeviceID device = kAudioObjectUnknown;
    AudioDeviceIOProc proc = nullptr;
    void *clientData = nullptr;
    std::unique_ptr<PulseIOStream> stream; // while started
};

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

    // The procedure registered as id with the device, or null. mIOMutex held.
    IOProc *findProc(AudioDeviceID device, AudioDeviceIOProcID id) {
        // An id registered with another device counts as unknown, so a mixed-up pair cannot start
        // or stop a foreign procedure.
        auto it = mProcs.find(id);
        return it != mProcs.end() && it->second.device == device ? &it->second : nullptr;
    }

    // Control thread: runs a success-reporting operation and waits for it.
    template <class Start> bool runOperation(Start start);

    PulseAudioHardware &mOwner;
    pa_threaded_mainloop *mLoop = nullptr;
    pa_mainloop_api *mApi = nullptr;

    // Main loop thread only (under the loop lock).
    pa_context *mContext = nullptr;
    // Null while not armed; armTimer() tells a new timer from a restart by this.
    pa_time_event *mRefreshTimer = nullptr;
    pa_time_event *mReconnectTimer = nullptr;
    int mRefreshSteps = 0;         // replies still awaited by the running refresh
    bool mRefreshAgain = false;    // events came while a refresh ran
    bool mStructuralEvent = false; // a device came or went in this burst
    // Keeps the retries from logging the same loss every second; publish() clears it once a device
    // list is in.
    bool mLostReported = false;
    // Filled reply by reply during a refresh and handed over together in publish(), so readers
    // never meet a half-filled list.
    std::vector<DeviceInfo> mNextSinks, mNextSources;
    std::string mNextDefaultSink, mNextDefaultSource;

    // The cache, read on any thread.
    mutable std::mutex mCacheMutex;
    std::condition_variable mFirstAttempt; // with mCacheMutex
    bool mFirstAttemptDone = false;
    bool mListed = false; // connected, with the device list in
    std::vector<DeviceInfo> mDevices;
    std::string mDefaultSink, mDefaultSource;
    // Entries are never removed: a device that is unplugged and comes back, or a whole server that
    // restarts, finds its earlier ids again.
    std::map<std::pair<AudioDirection, std::string>, std::pair<AudioDeviceID, AudioStreamID>> mIDs;
    // Devices and streams draw from one counter that starts past kAudioObjectUnknown: the first
    // device gets 1 and its stream 2, the next device 3 and 4.
    AudioObjectID mNextObjectID = 1;
    // Just the sizes set through setBufferFrameSize(). They outlast a lost server, which works
    // because the ids do too.
    std::map<AudioDeviceID, uint32_t> mBufferFrames;

    // IO procedures (control thread).
    std::mutex mIOMutex;
    std::map<AudioDeviceIOProcID, IOProc> mProcs;
    AudioDeviceIOProcID mNextProcID = 1;
};

PulseAudioHardware::Watcher::Watcher(PulseAudioHardware &owner) : mOwner(owner) {
    mLoop = pa_threaded_mainloop_new();
    // Without a loop mLoop stays null and mListed false, so property reads answer
    // kAudioHardwareNotRunningError, and nothing is waited for.
    if (!mLoop || pa_threaded_mainloop_start(mLoop) < 0) {
        audioHardwareLog("PulseAudio: cannot start the main loop");
        if (mLoop)
            pa_threaded_mainloop_free(mLoop);
        mLoop = nullptr;
        return;
    }
    mApi = pa_threaded_mainloop_get_api(mLoop);
    // The loop thread is already running, so the context may be touched only under its lock. The
    // lock is given back before the wait below, else the callbacks that end the wait could not
    // run.
    pa_threaded_mainloop_lock(mLoop);
    connect();
    pa_threaded_mainloop_unlock(mLoop);
    std::unique_lock<std::mutex> lock(mCacheMutex);
    // Lets the first caller find a filled device list instead of an empty one. lost() sets the
    // flag as well, so a missing server does not use up the whole timeout.
    mFirstAttempt.wait_for(lock, kPulseConnectTimeout, [this] { return mFirstAttemptDone; });
}

PulseAudioHardware::Watcher::~Watcher() {
    {
        std::lock_guard<std::mutex> lock(mIOMutex);
        // The streams go first, while the rest of the watcher still stands.
        mProcs.clear(); // stops every stream
    }
    if (!mLoop)
        return;
    pa_threaded_mainloop_lock(mLoop);
    // Timers and context belong to the loop and are released under its lock while its API still
    // exists.
    for (pa_time_event **timer : {&mRefreshTimer, &mReconnectTimer}) {
        if (*timer)
            mApi->time_free(*timer);
        *timer = nullptr;
    }
    closePulseContext(mContext);
    pa_threaded_mainloop_unlock(mLoop);
    // Called without the lock: stopping waits for the loop thread, which may need the lock to
    // finish its round.
    pa_threaded_mainloop_stop(mLoop);
    pa_threaded_mainloop_free(mLoop);
}

void PulseAudioHardware::Watcher::connect() {
    mContext = pa_context_new(mApi, kPulseClientName);
    if (!mContext) {
        lost();
        return;
    }
    pa_context_set_state_callback(mContext, &Watcher::contextState, this);
    // With no server name the usual default server is taken. The flag keeps the library from
    // starting a server of its own, so a stopped one is simply reported as absent.
    if (pa_context_connect(mContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        lost();
}

void PulseAudioHardware::Watcher::contextState(pa_context *context, void *userdata) {
    auto *self = static_cast<Watcher *>(userdata);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        // The subscription is requested before the first listing, so a device that appears while
        // the lists are on their way still causes another refresh.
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

// Common end of a failed attempt and of a broken connection: empties the cache, wakes a waiting
// constructor and schedules the next attempt. Runs under the loop lock.
void PulseAudioHardware::Watcher::lost() {
    // Read before the context is closed, as the error belongs to the context.
    const char *reason = mContext ? pa_strerror(pa_context_errno(mContext)) : "no context";
    if (!mLostReported) {
        audioHardwareLog(
            mListed ? "PulseAudio: lost the server (%s)" : "PulseAudio: no server (%s)", reason);
        mLostReported = true;
    }
    closePulseContext(mContext);
    // With the count at zero, finishRefreshStep() ignores a reply of the old refresh instead of
    // publishing it.
    mRefreshSteps = 0;
    mRefreshAgain = false;
    mStructuralEvent = false;
    bool hadDevices;
    {
        std::lock_guard<std::mutex> lock(mCacheMutex);
        // Tells a real loss from a failed retry: listeners hear of the first and not of the
        // attempts that follow.
        hadDevices = mListed;
        mListed = false;
        mDevices.clear();
        mDefaultSink.clear();
        mDefaultSource.clear();
        mFirstAttemptDone = true;
    }
    mFirstAttempt.notify_all();
    // A refresh waiting for its burst to end has no server to ask now; the next connection starts
    // its own.
    if (mRefreshTimer) {
        mApi->time_free(mRefreshTimer);
        mRefreshTimer = nullptr;
    }
    armTimer(mApi, mReconnectTimer, kReconnectInterval, &Watcher::reconnectTimer, this);
    // Called after the cache mutex is released, because listeners may read properties and those
    // reads lock it.
    if (hadDevices)
        mOwner.deviceListDidChange();
}

void PulseAudioHardware::Watcher::reconnectTimer(pa_mainloop_api *, pa_time_event *,
                                                 const struct timeval *, void *userdata) {
    auto *self = static_cast<Watcher *>(userdata);
    // The event has fired. Freeing it and clearing the pointer lets a failure in connect() arm a
    // fresh one.
    self->mApi->time_free(self->mReconnectTimer);
    self->mReconnectTimer = nullptr;
    if (!self->mContext)
        self->connect();
}

// Marks that something changed and leaves the reading to the refresh. Events at 0, 60 and 130 ms
// move the timer to 100, 160 and 230 ms, so one refresh runs, at 230 ms.
void PulseAudioHardware::Watcher::subscription(pa_context *, pa_subscription_event_type_t type,
                                               uint32_t, void *userdata) {
    auto *self = static_cast<Watcher *>(userdata);
    const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // Kept apart from mere property changes, since a device that leaves and returns within one
    // burst leaves the same names behind.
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
    // The running refresh may have passed over the change that brought us here, so it is repeated
    // when it ends. However many requests come meanwhile, one repeat covers them.
    if (mRefreshSteps > 0) {
        mRefreshAgain = true;
        return;
    }
    mNextSinks.clear();
    mNextSources.clear();
    mNextDefaultSink.clear();
    mNextDefaultSource.clear();
    // Set before the requests are made: one step each for the server's defaults, the sinks and the
    // sources.
    mRefreshSteps = 3;
    pa_operation *ops[] = {
        pa_context_get_server_info(mContext, &Watcher::serverInfo, this),
        pa_context_get_sink_info_list(mContext, &Watcher::sinkInfo, this),
        pa_context_get_source_info_list(mContext, &Watcher::sourceInfo, this),
    };
    // Dropping our reference does not cancel a request. One that could not be made counts as
    // answered, else the count would never reach zero and later refreshes would wait for it
    // forever.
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
    // Null when the query failed; the default names then stay empty, and the step still counts.
    if (info) {
        self->mNextDefaultSink = info->default_sink_name ? info->default_sink_name : "";
        self->mNextDefaultSource = info->default_source_name ? info->default_source_name : "";
    }
    self->finishRefreshStep();
}

void PulseAudioHardware::Watcher::sinkInfo(pa_context *, const pa_sink_info *info, int eol,
                                           void *userdata) {
    auto *self = static_cast<Watcher *>(userdata);
    // The callback comes once per sink and a last time with eol set, at the end or on an error.
    // info must not be read in that last call.
    if (eol) {
        self->finishRefreshStep();
        return;
    }
    DeviceInfo device = describeDevice(info, AudioDirection::Output);
    self->mNextSinks.push_back(std::move(device));
}

void PulseAudioHardware::Watcher::sourceInfo(pa_context *, const pa_source_info *info, int eol,
                                             void *userdata) {
    auto *self = static_cast<Watcher *>(userdata);
    if (eol) {
        self->finishRefreshStep();
        return;
    }
    // A monitor source carries what a sink plays. Leaving it out keeps playback from being offered
    // as a microphone.
    if (info->monitor_of_sink != PA_INVALID_INDEX)
        return;
    DeviceInfo device = describeDevice(info, AudioDirection::Input);
    // Replaced here once, so the reported sample rate, the stream format and the started stream
    // all agree.
    device.rate = inputStreamRate(device.rate);
    device.volume = info->volume;
    self->mNextSources.push_back(std::move(device));
}

void PulseAudioHardware::Watcher::finishRefreshStep() {
    // The count goes 3, 2, 1, 0 and only the last step publishes. A count already at zero means
    // that the refresh was given up.
    if (mRefreshSteps <= 0 || --mRefreshSteps > 0)
        return;
    publish();
    // The flag is cleared first, so events during the repeat can ask for yet another one.
    if (mRefreshAgain) {
        mRefreshAgain = false;
        startRefresh();
    }
}

// Turns the collected lists into the new cache under one lock, gives each device its ids and
// decides whether listeners hear of it. Sinks come before sources, each in the server's order,
// which is the order getDevices() shows.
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
                // The direction is part of the key, so a sink and a source of the same name remain
                // two devices.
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
        // A new volume or default changes neither set and stays silent. The structural flag adds
        // the device that was replaced by one of the same name. The listing that completes the
        // first attempt raises no notice.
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
    // Outside the lock again, and after the new list is in place, so a listener that reads the
    // devices sees the change it was told about.
    if (notify)
        mOwner.deviceListDidChange();
}

// The pointer leads into mDevices and is good only while the caller holds mCacheMutex, as a
// refresh replaces the whole vector.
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
    // A copy, so the caller can go on using it after giving up the mutex.
    info = *found;
    return kAudioHardwareNoError;
}

// start receives the context, the success callback and its data, and returns the operation or
// null. True means that the server confirmed it; no connection, a refusal and a timeout all give
// false.
template <class Start> bool PulseAudioHardware::Watcher::runOperation(Start start) {
    // The loop thread delivers the reply, so waiting on that thread could never end well.
    if (!mLoop || pa_threaded_mainloop_in_thread(mLoop))
        return false;
    auto completion = std::make_shared<Completion>();
    // A second reference on the heap for the callbacks, so the Completion lives on for them
    // whatever the waiter does.
    auto *held = new std::shared_ptr<Completion>(completion);
    pa_threaded_mainloop_lock(mLoop);
    // No callback can come before the state callback is set below, because the loop lock is held
    // throughout.
    pa_operation *op = mContext ? start(mContext, &completionSuccess, held) : nullptr;
    if (!op) {
        pa_threaded_mainloop_unlock(mLoop);
        // Without an operation no state callback will ever free it.
        delete held;
        return false;
    }
    pa_operation_set_state_callback(op, &completionState, held);
    pa_threaded_mainloop_unlock(mLoop);

    std::unique_lock<std::mutex> lock(completion->mutex);
    const bool finished =
        completion->changed.wait_for(lock, kOperationTimeout, [&] { return completion->finished; });
    // completionState() locks this mutex, and a cancel runs it right here on this thread. Keeping
    // the mutex would deadlock, with the cancel as well as with a loop thread that holds the loop
    // lock.
    lock.unlock();
    pa_threaded_mainloop_lock(mLoop);
    if (!finished)
        pa_operation_cancel(op); // the state callback frees what it holds
    pa_operation_unref(op);
    pa_threaded_mainloop_unlock(mLoop);
    // Read afresh: an answer that came in between the timeout and the loop lock still counts.
    std::lock_guard<std::mutex> again(completion->mutex);
    return completion->finished && completion->success;
}

// ---------------------------------------------------------------------------

PulseAudioHardware::PulseAudioHardware() : mWatcher(std::make_unique<Watcher>(*this)) {}

PulseAudioHardware::~PulseAudioHardware() = default;

bool PulseAudioHardware::isServerReachable() const {
    // True once a listing has been published, which is later than the moment the connection
    // stands.
    std::lock_guard<std::mutex> lock(mWatcher->mCacheMutex);
    return mWatcher->mListed;
}

// Leaves the lock held to the end of the enclosing block and returns from the calling function, so
// it fits only functions that answer an OSStatus.
#define PULSE_CACHE_READ()                                                                         \
    std::lock_guard<std::mutex> lock(mWatcher->mCacheMutex);                                       \
    if (!mWatcher->mListed)                                                                        \
    return kAudioHardwareNotRunningError

// Expects a parameter named device. The info it declares points into the cache and must not be
// used beyond the block that holds the lock.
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
    // Stays unknown, without an error, when the default is not in the list, as with a default
    // source that is the monitor of a sink.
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
    // Removes "/sys" and keeps the slash after it: "/sys/devices/x/1-2/" becomes "/devices/x/1-2"
    // once the trailing slash is gone too.
    if (path.starts_with("/sys/"))
        path.erase(0, 4);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    for (const DeviceInfo &info : mWatcher->mDevices) {
        const std::string &own = info.sysfsPath;
        // The match must end at a whole path component: "/devices/x/1-2" takes in
        // "/devices/x/1-2/sound" but not "/devices/x/1-21".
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
    frames = it != mWatcher->mBufferFrames.end() ? it->second : tenMilliseconds(info->rate);
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::setBufferFrameSize(AudioDeviceID device, uint32_t frames) {
    PULSE_DEVICE_READ();
    // Refused rather than clamped, so the caller learns that its size was not taken.
    if (frames < kMinimumBufferFrames || frames > kMaximumBufferFrames)
        return kAudioHardwareIllegalOperationError;
    // Merely noted. startDevice() reads it, so a running stream keeps the size it began with.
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
        // The same two values that startDevice() gives the stream, so this format is what the
        // procedure receives.
        format = floatInterleavedDescription(info.rate, streamChannels(info));
        return kAudioHardwareNoError;
    }
    return kAudioHardwareBadStreamError;
}

OSStatus PulseAudioHardware::createIOProcID(AudioDeviceID device, AudioDeviceIOProc proc,
                                            void *clientData, AudioDeviceIOProcID &id) {
    // Checked before any lock: a control thread may hold mIOMutex while it stops the stream whose
    // procedure is calling, and the two would wait for each other.
    if (PulseIOStream::insideIOProc() || !proc)
        return kAudioHardwareIllegalOperationError;
    { PULSE_DEVICE_READ(); }
    // The cache mutex was released with the block above. startDevice() takes the cache mutex
    // inside this one, so the opposite nesting here could deadlock.
    std::lock_guard<std::mutex> lock(mWatcher->mIOMutex);
    // Numbers start at 1 and are not reused, so an old id of a destroyed procedure cannot reach a
    // newer one.
    id = mWatcher->mNextProcID++;
    IOProc &entry = mWatcher->mProcs[id];
    entry.device = device;
    entry.proc = proc;
    entry.clientData = clientData;
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::startDevice(AudioDeviceID device, AudioDeviceIOProcID id) {
    if (PulseIOStream::insideIOProc())
        return kAudioHardwareIllegalOperationError;
    std::lock_guard<std::mutex> io(mWatcher->mIOMutex);
    IOProc *entry = mWatcher->findProc(device, id);
    if (!entry)
        return kAudioHardwareIllegalOperationError;
    if (entry->stream)
        return kAudioHardwareNoError;
    // A copy of the cache entry, because creating and starting the stream must not hold up the
    // property readers or the refresh.
    DeviceInfo info;
    uint32_t frames = 0;
    {
        std::lock_guard<std::mutex> lock(mWatcher->mCacheMutex);
        if (const OSStatus status = mWatcher->lookUp(device, info))
            return status;
    }
    // Takes the cache mutex itself, which is not recursive, hence after the block above has
    // released it.
    if (const OSStatus status = getBufferFrameSize(device, frames))
        return status;
    // An input never hands on more than about 10 ms at a time, however much
    // the server delivers at once (after a stall, say).
    if (info.direction == AudioDirection::Input)
        frames = std::min(frames, tenMilliseconds(info.rate));
    PulseStreamTarget target{info.id, info.name, info.direction, info.rate, streamChannels(info)};
    auto stream = std::make_unique<PulseIOStream>(target, frames, entry->proc, entry->clientData);
    if (const OSStatus status = stream->start())
        return status;
    // Stored only after a successful start. A failed stream is destroyed on return, and the
    // procedure can be started again later.
    entry->stream = std::move(stream);
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::stopDevice(AudioDeviceID device, AudioDeviceIOProcID id) {
    if (PulseIOStream::insideIOProc())
        return kAudioHardwareIllegalOperationError;
    std::lock_guard<std::mutex> io(mWatcher->mIOMutex);
    IOProc *entry = mWatcher->findProc(device, id);
    if (!entry)
        return kAudioHardwareIllegalOperationError;
    // Destroying a stream from its own thread would have that thread wait for itself, even outside
    // the procedure.
    if (entry->stream && entry->stream->onOwnThread())
        return kAudioHardwareIllegalOperationError;
    // Does nothing when the procedure is stopped already.
    entry->stream.reset();
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::destroyIOProcID(AudioDeviceID device, AudioDeviceIOProcID id) {
    // Also checks the pair of device and id, so a wrong pair erases nothing. It must come before
    // the lock, since it locks mIOMutex itself.
    if (const OSStatus status = stopDevice(device, id))
        return status;
    std::lock_guard<std::mutex> io(mWatcher->mIOMutex);
    mWatcher->mProcs.erase(id);
    return kAudioHardwareNoError;
}

bool PulseAudioHardware::hasInputVolume(AudioDeviceID device, uint32_t element) {
    std::lock_guard<std::mutex> lock(mWatcher->mCacheMutex);
    const DeviceInfo *info = mWatcher->mListed ? mWatcher->find(device) : nullptr;
    // A stereo source has elements 0, 1 and 2: the master and its two channels.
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
    // The master reads as the loudest channel. Channel elements count from 1 and the array from 0,
    // and the check above keeps element - 1 inside it.
    const pa_volume_t value =
        element == 0 ? pa_cvolume_max(&info->volume) : info->volume.values[element - 1];
    // PA_VOLUME_NORM is full volume, 65,536, so a stored 32,768 reads as 0.5.
    volume = static_cast<float>(static_cast<double>(value) / PA_VOLUME_NORM);
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::setInputVolume(AudioDeviceID device, uint32_t element, float volume) {
    // This call can wait for seconds, which an IO thread cannot afford.
    if (PulseIOStream::insideIOProc())
        return kAudioHardwareIllegalOperationError;
    // Copied out so that the cache mutex is free during the wait. The loop thread needs it to
    // publish, and holding it could stall the very reply awaited.
    std::string name;
    pa_cvolume next;
    {
        PULSE_DEVICE_READ();
        if (info->direction != AudioDirection::Input || element > info->volume.channels)
            return kAudioHardwareUnknownPropertyError;
        name = info->name;
        next = info->volume;
    }
    // Values outside 0.0 to 1.0 are pulled to the nearer end; 0.25 becomes 16,384.
    const auto value = static_cast<pa_volume_t>(
        std::lround(std::clamp(static_cast<double>(volume), 0.0, 1.0) * PA_VOLUME_NORM));
    // The server takes the volumes of all channels at once, so a single channel is changed in the
    // copy and the others are sent back as the cache had them.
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
    // Searched anew by id, since a refresh may have replaced the list during the wait. If the
    // device has gone meanwhile, nothing is written.
    for (DeviceInfo &info : mWatcher->mDevices) {
        if (info.id == device)
            info.volume = next;
    }
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::getInputChannelCount(AudioDeviceID device, uint32_t &channels) {
    PULSE_DEVICE_READ();
    // Counts the channels that have a volume, which can be more than the two at most of the
    // stream.
    channels = info->direction == AudioDirection::Input ? info->volume.channels : 0u;
    return kAudioHardwareNoError;
}

#undef PULSE_DEVICE_READ
#undef PULSE_CACHE_READ

} // namespace platform
