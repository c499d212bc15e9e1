/*
 * Simulates audio inputs and outputs in memory, with IO procedures, volume elements and faults
 * that can be switched on per kind of call. A procedure is registered with createIOProcID, started
 * with startDevice and then driven through runCycle, either by a caller of runIOCycles or
 * runIOCyclesUntil or by a thread of its own in ioThreadLoop. An input hands the procedure a sine
 * tone; an output gives it a silent buffer to fill and may keep what was written. mMutex guards
 * the device list, the defaults and the faults, while each procedure's cycleMutex guards its run
 * state. Where both are needed cycleMutex is taken first, so stopProc is called with mMutex
 * released.
 */
#include "Platform/audio/virtual_audio_hardware.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace platform {

// One registered procedure. It is held by shared_ptr, so a caller that copied the pointer, or the
// procedure's own thread, can go on using the entry after destroyIOProcID has taken it off the
// device.
struct VirtualAudioHardware::IOProc {
    AudioDeviceIOProcID id = 0;
    AudioDeviceID device = kAudioObjectUnknown;
    AudioDeviceIOProc proc = nullptr;
    void *clientData = nullptr;

    // Held for the whole of a cycle; `started` changes only under it, so a
    // stop waits for a cycle in progress.
    std::mutex cycleMutex;
    bool started = false;
    // Runs on over a stop and a restart, whereas cyclesSinceStart goes back to 0, because due
    // times are counted from the latest start.
    double sampleTime = 0.0;
    int64_t cyclesSinceStart = 0;

    // The device's own IO thread, when its settings ask for one. A stop
    // joins it under stopMutex: a device removal and the owner's stop may
    // stop the procedure at the same time.
    std::mutex stopMutex;
    std::thread thread;
    std::mutex threadMutex;
    std::condition_variable threadWake;
    // Tells the thread to leave its loop. It stays true after a stop, so startDevice clears it
    // before making a new thread.
    bool threadStop = false;
};

// One simulated device. Its fields are read and written under mMutex, except where a running cycle
// keeps the device from being removed.
struct VirtualAudioHardware::Device {
    AudioDeviceID id = kAudioObjectUnknown;
    AudioStreamID stream = kAudioObjectUnknown;
    VirtualDeviceSettings settings;
    uint32_t bufferFrames = 0;
    std::vector<std::shared_ptr<IOProc>> procs;
    std::vector<float> captured;
    double tonePhase = 0.0; // cycles, 0 to 1
};

namespace {
constexpr OSStatus kFault = kAudioHardwareUnspecifiedError;
// The procedure whose cycle runs on this thread, if any.
thread_local const void *tRunningProc = nullptr;

// Outputs carry two channels; inputs their own, up to two.
uint32_t streamChannels(const VirtualDeviceSettings &settings) {
    // An input set to 0 channels still gets a stream of 1, and one set to 6 gets 2, so a cycle's
    // buffer has at least one channel.
    return settings.direction == AudioDirection::Output
               ? 2u
               : std::clamp<uint32_t>(settings.channels, 1u, 2u);
}

// The element when the device has it.
VirtualVolumeElement *volumeElement(std::vector<VirtualVolumeElement> &elements, uint32_t element) {
    // The pointer leads into the device's own settings, so a write through it lasts. Use it only
    // while mMutex is held.
    return element < elements.size() && elements[element].present ? &elements[element] : nullptr;
}

// Guards the calls that create, start, stop or destroy a procedure. A stop from inside a procedure
// would wait for the cycleMutex its own thread already holds.
bool onIOThread() {
    return tRunningProc != nullptr;
}
} // namespace

VirtualAudioHardware::VirtualAudioHardware() = default;

// The IO threads use this object and its mMutex, so they have to be joined before the members go.
// The list is copied first because a cycle in progress may need mMutex to finish, and stopping
// under that lock would deadlock.
VirtualAudioHardware::~VirtualAudioHardware() {
    std::vector<std::shared_ptr<IOProc>> procs;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (auto &device : mDevices)
            procs.insert(procs.end(), device->procs.begin(), device->procs.end());
    }
    for (auto &proc : procs)
        stopProc(*proc);
}

// Returns a copy, so the caller can take each cycleMutex without holding mMutex. An unknown device
// gives an empty list, which makes the run and count methods do nothing and return 0.
std::vector<std::shared_ptr<VirtualAudioHardware::IOProc>>
VirtualAudioHardware::procsOf(AudioDeviceID id) {
    std::lock_guard<std::mutex> lock(mMutex);
    Device *device = findDevice(id);
    return device ? device->procs : std::vector<std::shared_ptr<IOProc>>{};
}

// Call with mMutex held; null when the ID is unknown. Devices are held by pointer, so adding
// another one does not move them, and a Device found here stays at its address until it is
// removed.
VirtualAudioHardware::Device *VirtualAudioHardware::findDevice(AudioDeviceID device) {
    auto it = std::find_if(mDevices.begin(), mDevices.end(),
                           [device](const auto &d) { return d->id == device; });
    return it == mDevices.end() ? nullptr : it->get();
}

// Call with mMutex held. Calls that concern no single device look under kAudioObjectUnknown, so a
// fault set there does not reach the calls on a particular device.
bool VirtualAudioHardware::failing(VirtualFault fault, AudioDeviceID device) {
    auto it = mFaults.find(device);
    return it != mFaults.end() && (it->second & static_cast<uint32_t>(fault)) != 0;
}

AudioDeviceID VirtualAudioHardware::addDevice(const VirtualDeviceSettings &settings) {
    AudioDeviceID id;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto device = std::make_unique<Device>();
        // Devices and streams draw from one counter, so their IDs do not overlap: with the counter
        // at 1, a device with a stream takes 1 and 2 and the next device takes 3.
        device->id = id = mNextObjectID++;
        device->stream = settings.hasStream ? mNextObjectID++ : kAudioObjectUnknown;
        device->settings = settings;
        device->bufferFrames = static_cast<uint32_t>(settings.bufferFrameSizeRange.mMinimum);
        mDevices.push_back(std::move(device));
        // The first device added for a direction becomes its default, as does one added after the
        // default was removed. Later ones leave the default alone.
        AudioDeviceID &defaultDevice =
            settings.direction == AudioDirection::Input ? mDefaultInput : mDefaultOutput;
        if (defaultDevice == kAudioObjectUnknown)
            defaultDevice = id;
    }
    // Called with mMutex released: the property methods lock it and it is not recursive, so a
    // listener that asked for the devices would otherwise deadlock.
    deviceListDidChange();
    return id;
}

// Goes in three steps: copy the procedures under the lock, stop them without it, then lock again
// and erase. Erasing only after the stops is what lets a running cycle use its Device without
// holding mMutex. An unknown ID returns early and gives no notice.
void VirtualAudioHardware::removeDevice(AudioDeviceID id) {
    std::vector<std::shared_ptr<IOProc>> procs;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        Device *device = findDevice(id);
        if (!device)
            return;
        procs = device->procs;
    }
    for (auto &proc : procs)
        stopProc(*proc);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        std::erase_if(mDevices, [id](const auto &d) { return d->id == id; });
        // A default that pointed at the removed device becomes unknown; no other device is chosen
        // in its place.
        for (AudioDeviceID *defaultDevice : {&mDefaultInput, &mDefaultOutput}) {
            if (*defaultDevice == id)
                *defaultDevice = kAudioObjectUnknown;
        }
    }
    deviceListDidChange();
}

void VirtualAudioHardware::setDefaultDevice(AudioDirection direction, AudioDeviceID device) {
    std::lock_guard<std::mutex> lock(mMutex);
    (direction == AudioDirection::Input ? mDefaultInput : mDefaultOutput) = device;
}

// Each device has a bit mask of faults, so several can be on at once and switching one off leaves
// the rest: clearing 0100 from 0101 leaves 0001.
void VirtualAudioHardware::setFault(VirtualFault fault, bool on, AudioDeviceID device) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (on)
        mFaults[device] |= static_cast<uint32_t>(fault);
    else
        mFaults[device] &= ~static_cast<uint32_t>(fault);
}

// Runs cycles at once, whatever their due times, taking the procedures in turn: two procedures and
// three cycles run as A B A B A B. These cycles still count in cyclesSinceStart, so a later
// runIOCyclesUntil does not run them again.
void VirtualAudioHardware::runIOCycles(AudioDeviceID id, int cycles) {
    const std::vector<std::shared_ptr<IOProc>> procs = procsOf(id);
    for (int i = 0; i < cycles; ++i) {
        for (auto &proc : procs) {
            // While a started procedure's cycle mutex is held its device
            // cannot be removed: removal stops the procedures first.
            std::lock_guard<std::mutex> cycle(proc->cycleMutex);
            if (!proc->started)
                continue;
            Device *device;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                device = findDevice(id);
            }
            if (device)
                runCycle(*device, *proc);
        }
    }
}

// The due time, in seconds after the start, of the cycle about to run. At 48,000 Hz with 480
// frames and no drift the period is 10 ms, so with no start delay cycle 3 is due at 0.03. A drift
// of 0.001 makes the clock run fast and shortens the period to 480 / 48,048 s, about 9.99 ms.
double VirtualAudioHardware::nextCycleDue(const Device &device, const IOProc &proc) {
    const VirtualDeviceSettings &settings = device.settings;
    const double period = device.bufferFrames / (settings.sampleRate * (1.0 + settings.clockDrift));
    return settings.startDelay + static_cast<double>(proc.cyclesSinceStart) * period;
}

int VirtualAudioHardware::runIOCyclesUntil(AudioDeviceID id, double seconds) {
    const std::vector<std::shared_ptr<IOProc>> procs = procsOf(id);
    int ran = 0;
    for (auto &proc : procs) {
        std::lock_guard<std::mutex> cycle(proc->cycleMutex);
        for (;;) {
            Device *device;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                device = findDevice(id);
                if (!proc->started || !device || nextCycleDue(*device, *proc) > seconds)
                    break;
            }
            runCycle(*device, *proc);
            ++ran;
        }
    }
    return ran;
}

// Call with the procedure's cycleMutex held and mMutex free, since this locks mMutex itself. The
// frame count is copied at the beginning, so a buffer size changed during the callback takes
// effect from the next cycle.
void VirtualAudioHardware::runCycle(Device &device, IOProc &proc) {
    uint32_t frames;
    uint32_t channels;
    bool input;
    std::vector<float> samples;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        frames = device.bufferFrames;
        channels = streamChannels(device.settings);
        input = device.settings.direction == AudioDirection::Input;
        // Zeroed first, so an output procedure that writes nothing, or only part of the buffer,
        // plays silence for the rest.
        samples.assign(static_cast<size_t>(frames) * channels, 0.0f);
        if (input) {
            // The phase is counted in periods of the tone: 1,000 Hz at 48,000 Hz adds 1/48 a frame
            // and wraps after 48 frames. It is kept in the device, so the tone carries on from one
            // cycle to the next, and the wrap keeps it small enough to stay precise.
            const double step = device.settings.toneFrequency / device.settings.sampleRate;
            for (uint32_t f = 0; f < frames; ++f) {
                const float value =
                    device.settings.toneAmplitude *
                    static_cast<float>(std::sin(2.0 * std::numbers::pi * device.tonePhase));
                for (uint32_t c = 0; c < channels; ++c)
                    samples[static_cast<size_t>(f) * channels + c] = value;
                device.tonePhase = std::fmod(device.tonePhase + step, 1.0);
            }
        }
    }
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0].mNumberChannels = channels;
    list.mBuffers[0].mDataByteSize = static_cast<uint32_t>(samples.size() * sizeof(float));
    list.mBuffers[0].mData = samples.data();
    const AudioTimeStamp time = ioCycleTimeStamp(proc.sampleTime);

    // Set only around the callback, on whichever thread runs the cycle, including a caller of
    // runIOCycles. mMutex is free here, so the procedure may read and set device properties.
    tRunningProc = &proc;
    if (input)
        proc.proc(device.id, &list, &time, nullptr, nullptr, proc.clientData);
    else
        proc.proc(device.id, nullptr, nullptr, &list, &time, proc.clientData);
    tRunningProc = nullptr;
    proc.sampleTime += frames;
    ++proc.cyclesSinceStart;

    // Collected after the callback, when the samples are final. Cycles are appended in the order
    // they run, so two procedures on one output follow each other and are not mixed.
    if (!input && device.settings.keepsOutput) {
        std::lock_guard<std::mutex> lock(mMutex);
        device.captured.insert(device.captured.end(), samples.begin(), samples.end());
    }
}

std::vector<float> VirtualAudioHardware::capturedOutput(AudioDeviceID id) {
    std::lock_guard<std::mutex> lock(mMutex);
    Device *device = findDevice(id);
    return device ? device->captured : std::vector<float>{};
}

void VirtualAudioHardware::clearCapturedOutput(AudioDeviceID id) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (Device *device = findDevice(id))
        device->captured.clear();
}

int VirtualAudioHardware::ioProcCount(AudioDeviceID id) {
    std::lock_guard<std::mutex> lock(mMutex);
    Device *device = findDevice(id);
    return device ? static_cast<int>(device->procs.size()) : 0;
}

// Takes each cycleMutex, so it waits for a cycle in progress and must not be called from inside
// one of the device's IO procedures.
int VirtualAudioHardware::startedIOProcCount(AudioDeviceID id) {
    const std::vector<std::shared_ptr<IOProc>> procs = procsOf(id);
    int started = 0;
    for (auto &proc : procs) {
        std::lock_guard<std::mutex> cycle(proc->cycleMutex);
        started += proc->started ? 1 : 0;
    }
    return started;
}

AudioStreamID VirtualAudioHardware::streamOf(AudioDeviceID id) {
    std::lock_guard<std::mutex> lock(mMutex);
    Device *device = findDevice(id);
    return device ? device->stream : kAudioObjectUnknown;
}

// Gives the element as stored, even one not marked present; a missing device or an index past the
// end gives one with no flag set and a value of 0.
VirtualVolumeElement VirtualAudioHardware::inputVolumeElement(AudioDeviceID id, uint32_t element) {
    std::lock_guard<std::mutex> lock(mMutex);
    Device *device = findDevice(id);
    if (!device || element >= device->settings.inputVolume.size())
        return {false, false, 0.0f};
    return device->settings.inputVolume[element];
}

OSStatus VirtualAudioHardware::getDevices(std::vector<AudioDeviceID> &devices) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (failing(VirtualFault::DeviceList, kAudioObjectUnknown))
        return kFault;
    devices.clear();
    for (const auto &device : mDevices)
        devices.push_back(device->id);
    return kAudioHardwareNoError;
}

OSStatus VirtualAudioHardware::getDefaultDevice(AudioDirection direction, AudioDeviceID &device) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (failing(VirtualFault::DefaultDevice, kAudioObjectUnknown))
        return kFault;
    // Having no default is not an error: the call succeeds and gives kAudioObjectUnknown.
    device = direction == AudioDirection::Input ? mDefaultInput : mDefaultOutput;
    return kAudioHardwareNoError;
}

OSStatus VirtualAudioHardware::getDeviceForUID(const std::string &uid, AudioDeviceID &device) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (failing(VirtualFault::DeviceForUID, kAudioObjectUnknown))
        return kFault;
    // An unknown UID also succeeds, with kAudioObjectUnknown as the answer, so callers have to
    // check the device as well as the status. With duplicate UIDs the device added first wins.
    device = kAudioObjectUnknown;
    for (const auto &d : mDevices) {
        if (d->settings.uid == uid) {
            device = d->id;
            break;
        }
    }
    return kAudioHardwareNoError;
}

OSStatus VirtualAudioHardware::getDeviceUIDBelowRegistryEntry(const std::string &entry,
                                                              AudioDirection direction,
                                                              std::string &uid) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (failing(VirtualFault::RegistryEntry, kAudioObjectUnknown))
        return kFault;
    for (const auto &d : mDevices) {
        const std::string &path = d->settings.registryPath;
        // The match must end at a path separator: "/hub/1" takes in "/hub/1" and "/hub/1/audio"
        // but not "/hub/10". An empty entry is ruled out, since every path starts with it.
        const bool below = !entry.empty() && path.starts_with(entry) &&
                           (path.size() == entry.size() || path[entry.size()] == '/');
        if (below && d->settings.direction == direction) {
            uid = d->settings.uid;
            return kAudioHardwareNoError;
        }
    }
    return kAudioHardwareBadDeviceError;
}

// The common opening of a device call: the device must exist and the fault
// must be off.
#define VIRTUAL_DEVICE_CALL(fault)                                                                 \
    std::lock_guard<std::mutex> lock(mMutex);                                                      \
    Device *d = findDevice(device);                                                                \
    if (!d)                                                                                        \
        return kAudioHardwareBadDeviceError;                                                       \
    if (failing(fault, device))                                                                    \
    return kFault

// In this and the following device methods the macro leaves two names behind: the lock, held until
// the method returns, and d, the device found, which is not null after it. It relies on the
// parameter being called device.
OSStatus VirtualAudioHardware::getNominalSampleRate(AudioDeviceID device, double &rate) {
    VIRTUAL_DEVICE_CALL(VirtualFault::SampleRate);
    rate = d->settings.sampleRate;
    return kAudioHardwareNoError;
}

OSStatus VirtualAudioHardware::getBufferFrameSizeRange(AudioDeviceID device,
                                                       AudioValueRange &range) {
    VIRTUAL_DEVICE_CALL(VirtualFault::BufferFrameSizeRange);
    range = d->settings.bufferFrameSizeRange;
    return kAudioHardwareNoError;
}

OSStatus VirtualAudioHardware::getBufferFrameSize(AudioDeviceID device, uint32_t &frames) {
    VIRTUAL_DEVICE_CALL(VirtualFault::SetBufferFrameSize);
    frames = d->bufferFrames;
    return kAudioHardwareNoError;
}

OSStatus VirtualAudioHardware::setBufferFrameSize(AudioDeviceID device, uint32_t frames) {
    VIRTUAL_DEVICE_CALL(VirtualFault::SetBufferFrameSize);
    // A size outside the range is refused, not clamped. Zero is refused even if the range allows
    // it: the cycle period would be 0, the due time would stop advancing and runIOCyclesUntil
    // would not end.
    if (frames < d->settings.bufferFrameSizeRange.mMinimum ||
        frames > d->settings.bufferFrameSizeRange.mMaximum || frames == 0)
        return kAudioHardwareIllegalOperationError;
    d->bufferFrames = frames;
    return kAudioHardwareNoError;
}

OSStatus VirtualAudioHardware::getDeviceUID(AudioDeviceID device, std::string &uid) {
    VIRTUAL_DEVICE_CALL(VirtualFault::UID);
    uid = d->settings.uid;
    return kAudioHardwareNoError;
}

OSStatus VirtualAudioHardware::getDeviceName(AudioDeviceID device, std::string &name) {
    VIRTUAL_DEVICE_CALL(VirtualFault::Name);
    name = d->settings.name;
    return kAudioHardwareNoError;
}

OSStatus VirtualAudioHardware::getStreams(AudioDeviceID device, AudioDirection direction,
                                          std::vector<AudioStreamID> &streams) {
    VIRTUAL_DEVICE_CALL(VirtualFault::Streams);
    streams.clear();
    // A duplex device lists its one stream for both directions. No stream for the direction is a
    // success with an empty list.
    if (d->stream != kAudioObjectUnknown &&
        (d->settings.direction == direction || d->settings.duplex))
        streams.push_back(d->stream);
    return kAudioHardwareNoError;
}

OSStatus VirtualAudioHardware::getStreamVirtualFormat(AudioStreamID stream,
                                                      AudioStreamBasicDescription &format) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = std::find_if(mDevices.begin(), mDevices.end(), [stream](const auto &d) {
        // Devices without a stream store kAudioObjectUnknown, so without this test a query for
        // that ID would match the first of them.
        return stream != kAudioObjectUnknown && d->stream == stream;
    });
    if (it == mDevices.end())
        return kAudioHardwareBadStreamError;
    const Device &d = **it;
    if (failing(VirtualFault::StreamFormat, d.id))
        return kFault;
    // Uses the same channel count as runCycle, so the format agrees with the buffers a procedure
    // gets: two channels give 8 bytes a frame.
    format = floatInterleavedDescription(d.settings.sampleRate, streamChannels(d.settings));
    return kAudioHardwareNoError;
}

OSStatus VirtualAudioHardware::createIOProcID(AudioDeviceID device, AudioDeviceIOProc proc,
                                              void *clientData, AudioDeviceIOProcID &id) {
    if (onIOThread())
        return kAudioHardwareIllegalOperationError;
    VIRTUAL_DEVICE_CALL(VirtualFault::CreateIOProc);
    if (!proc)
        return kAudioHardwareIllegalOperationError;
    auto entry = std::make_shared<IOProc>();
    entry->id = id = mNextProcID++;
    entry->device = device;
    entry->proc = proc;
    entry->clientData = clientData;
    d->procs.push_back(std::move(entry));
    return kAudioHardwareNoError;
}

// Locks mMutex itself, so call it with the lock released. Null stands for an unknown device as
// well as an unknown procedure, which is why callers check the device separately to pick the
// error.
std::shared_ptr<VirtualAudioHardware::IOProc>
VirtualAudioHardware::findProc(AudioDeviceID device, AudioDeviceIOProcID id) {
    std::lock_guard<std::mutex> lock(mMutex);
    Device *d = findDevice(device);
    if (!d)
        return nullptr;
    for (auto &proc : d->procs) {
        if (proc->id == id)
            return proc;
    }
    return nullptr;
}

OSStatus VirtualAudioHardware::startDevice(AudioDeviceID device, AudioDeviceIOProcID id) {
    if (onIOThread())
        return kAudioHardwareIllegalOperationError;
    bool ownThread;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        Device *d = findDevice(device);
        if (!d)
            return kAudioHardwareBadDeviceError;
        if (failing(VirtualFault::Start, device))
            return kFault;
        ownThread = d->settings.runsOwnIOThread;
    }
    std::shared_ptr<IOProc> proc = findProc(device, id);
    if (!proc)
        return kAudioHardwareIllegalOperationError;
    std::lock_guard<std::mutex> cycle(proc->cycleMutex);
    // Starting twice succeeds and changes nothing; in particular the cycle count is not reset,
    // which would shift the due times of a running procedure.
    if (proc->started)
        return kAudioHardwareNoError;
    proc->started = true;
    proc->cyclesSinceStart = 0;
    // Only devices set to run their own IO thread get one; the others wait for runIOCycles or
    // runIOCyclesUntil. The thread receives the shared_ptr, so its entry outlives it.
    if (ownThread && !proc->thread.joinable()) {
        proc->threadStop = false;
        proc->thread = std::thread(&VirtualAudioHardware::ioThreadLoop, this, proc);
    }
    return kAudioHardwareNoError;
}

void VirtualAudioHardware::ioThreadLoop(std::shared_ptr<IOProc> proc) {
    // Cycles keep to the device's clock from the start on: each is due at an
    // absolute time, so the time a cycle takes does not add up.
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto at = [start](double seconds) {
        return start +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };
    for (;;) {
        // The fallback when the procedure is not started or its device is not found: look again in
        // 10 ms.
        auto wakeAt = Clock::now() + std::chrono::milliseconds(10);
        {
            std::lock_guard<std::mutex> cycle(proc->cycleMutex);
            std::unique_lock<std::mutex> lock(mMutex);
            Device *device = findDevice(proc->device);
            if (device && proc->started) {
                // At most one cycle runs per turn, so a stop is noticed between cycles even when
                // the thread is behind. With a 10 ms period, a cycle begun at 40 ms that takes 25
                // ms ends at 65 ms; those due at 50 and 60 ms then follow without a wait.
                if (Clock::now() >= at(nextCycleDue(*device, *proc))) {
                    // runCycle locks mMutex itself, so it is released here, and the device is
                    // looked up again once the lock is back.
                    lock.unlock();
                    runCycle(*device, *proc);
                    lock.lock();
                    device = findDevice(proc->device);
                }
                if (device)
                    wakeAt = at(nextCycleDue(*device, *proc));
            }
        }
        // Both other locks are free during the wait, so stops and property calls are not held up.
        // The condition is tested before sleeping, so a stop set earlier is not missed; the wait
        // returns true only for a stop, and a plain timeout goes round again.
        std::unique_lock<std::mutex> lock(proc->threadMutex);
        if (proc->threadWake.wait_until(lock, wakeAt, [&] { return proc->threadStop; }))
            return;
    }
}

// Once this returns, no cycle is running and the procedure's thread, if it had one, has ended.
// Stopping a stopped procedure does no harm: a second caller waits on stopMutex and then finds no
// thread to join. Do not call it from the procedure's own IO thread or with mMutex held.
void VirtualAudioHardware::stopProc(IOProc &proc) {
    {
        // Taking the lock waits for the current cycle, and clearing the flag keeps another from
        // starting. It must be released before the join, because the thread needs it to finish its
        // turn of the loop.
        std::lock_guard<std::mutex> cycle(proc.cycleMutex);
        proc.started = false;
    }
    std::lock_guard<std::mutex> stopping(proc.stopMutex);
    if (proc.thread.joinable()) {
        {
            // Set under threadMutex so that the change cannot fall between the thread's test of
            // the flag and its sleep, where the wake-up would be lost.
            std::lock_guard<std::mutex> lock(proc.threadMutex);
            proc.threadStop = true;
        }
        proc.threadWake.notify_all();
        proc.thread.join();
    }
}

OSStatus VirtualAudioHardware::stopDevice(AudioDeviceID device, AudioDeviceIOProcID id) {
    if (onIOThread())
        return kAudioHardwareIllegalOperationError;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!findDevice(device))
            return kAudioHardwareBadDeviceError;
        if (failing(VirtualFault::Stop, device))
            return kFault;
    }
    std::shared_ptr<IOProc> proc = findProc(device, id);
    if (!proc)
        return kAudioHardwareIllegalOperationError;
    stopProc(*proc);
    return kAudioHardwareNoError;
}

OSStatus VirtualAudioHardware::destroyIOProcID(AudioDeviceID device, AudioDeviceIOProcID id) {
    if (onIOThread())
        return kAudioHardwareIllegalOperationError;
    std::shared_ptr<IOProc> proc = findProc(device, id);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!findDevice(device))
            return kAudioHardwareBadDeviceError;
        if (failing(VirtualFault::DestroyIOProc, device))
            return kFault;
    }
    if (!proc)
        return kAudioHardwareIllegalOperationError;
    // Stopped before it is erased, so the client data is no longer in use by a cycle when the call
    // returns. The device is looked up again because it may have been removed while the lock was
    // free.
    stopProc(*proc);
    std::lock_guard<std::mutex> lock(mMutex);
    if (Device *d = findDevice(device))
        std::erase(d->procs, proc);
    return kAudioHardwareNoError;
}

// Has no status to return, so an unknown device and an absent element both give false, and faults
// are not consulted.
bool VirtualAudioHardware::hasInputVolume(AudioDeviceID device, uint32_t element) {
    std::lock_guard<std::mutex> lock(mMutex);
    Device *d = findDevice(device);
    return d && volumeElement(d->settings.inputVolume, element);
}

OSStatus VirtualAudioHardware::isInputVolumeSettable(AudioDeviceID device, uint32_t element,
                                                     bool &settable) {
    VIRTUAL_DEVICE_CALL(VirtualFault::VolumeSettable);
    const VirtualVolumeElement *v = volumeElement(d->settings.inputVolume, element);
    if (!v)
        return kAudioHardwareUnknownPropertyError;
    settable = v->settable;
    return kAudioHardwareNoError;
}

OSStatus VirtualAudioHardware::getInputVolume(AudioDeviceID device, uint32_t element,
                                              float &volume) {
    VIRTUAL_DEVICE_CALL(VirtualFault::VolumeRead);
    const VirtualVolumeElement *v = volumeElement(d->settings.inputVolume, element);
    if (!v)
        return kAudioHardwareUnknownPropertyError;
    volume = v->value;
    return kAudioHardwareNoError;
}

OSStatus VirtualAudioHardware::setInputVolume(AudioDeviceID device, uint32_t element,
                                              float volume) {
    VIRTUAL_DEVICE_CALL(VirtualFault::VolumeWrite);
    VirtualVolumeElement *v = volumeElement(d->settings.inputVolume, element);
    if (!v)
        return kAudioHardwareUnknownPropertyError;
    if (!v->settable)
        return kAudioHardwareIllegalOperationError;
    // Out-of-range values are clamped, not refused: 1.5 is stored as 1.0 and -0.2 as 0. The value
    // is only kept for reading back; runCycle does not scale the tone by it.
    v->value = std::clamp(volume, 0.0f, 1.0f);
    return kAudioHardwareNoError;
}

OSStatus VirtualAudioHardware::getInputChannelCount(AudioDeviceID device, uint32_t &channels) {
    VIRTUAL_DEVICE_CALL(VirtualFault::ChannelCount);
    // Reports the channels as set, without the limit of two that streams have: an input set to 6
    // says 6 here while its cycles carry 2. Outputs report 0.
    channels = d->settings.direction == AudioDirection::Input ? d->settings.channels : 0u;
    return kAudioHardwareNoError;
}

#undef VIRTUAL_DEVICE_CALL

// Adds one input and one output, each of which becomes the default if its direction has none yet.
// Both run their own IO threads, so started procedures get cycles without anyone calling
// runIOCycles.
void addProgramVirtualDevices(VirtualAudioHardware &hardware) {
    VirtualDeviceSettings input;
    input.name = "Virtual Tone Input";
    input.uid = "virtual-tone-input";
    input.direction = AudioDirection::Input;
    input.inputVolume = {VirtualVolumeElement{}, VirtualVolumeElement{}, VirtualVolumeElement{}};
    input.toneFrequency = 440.0;
    input.toneAmplitude = 0.25f;
    input.runsOwnIOThread = true;
    hardware.addDevice(input);

    VirtualDeviceSettings output;
    output.name = "Virtual Output";
    output.uid = "virtual-output";
    output.direction = AudioDirection::Output;
    output.runsOwnIOThread = true;
    // Kept output grows with every cycle until clearCapturedOutput is called, so a device that
    // plays for a long time leaves it off.
    output.keepsOutput = false;
    hardware.addDevice(output);
}

} // namespace platform
