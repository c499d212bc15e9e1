/*
 * Holds what the audio backends have in common: the listener list, the choice of the hardware in
 * use and the log outlet. A backend reports a changed device list through deviceListDidChange(),
 * which calls the listeners one after another. Two mutexes serve this, the dispatch mutex taken
 * first: it spans the running listeners, while the other guards just the list.
 */
#include "Platform/audio/audio_hardware.h"

#include "Platform/app/backend_choice.h"
#include "Platform/audio/pulse_audio_hardware.h"
#include "Platform/audio/virtual_audio_hardware.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {
std::atomic<uint64_t> gNextInstanceNumber{1};
std::atomic<AudioHardware *> gInstalledHardware{nullptr};
std::atomic<AudioHardwareLogProc> gLogProc{nullptr};

// The length of the longest prefix of text, at most limit bytes, that does
// not end inside a UTF-8 sequence.
size_t utf8PrefixLength(const std::string &text, size_t limit) {
    if (text.size() <= limit)
        return text.size();
    // Here the text is longer than limit, so text[length] exists. With "ab€" (five bytes) and a
    // limit of 4, bytes 4 and 3 are continuation bytes and byte 2 starts the character, so the
    // result is 2.
    size_t length = limit;
    // Step back over continuation bytes to the start of the cut character.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0u) == 0x80u)
        --length;
    return length;
}
} // namespace

AudioHardware::AudioHardware() : mInstanceNumber(gNextInstanceNumber.fetch_add(1)) {}

AudioHardware::~AudioHardware() = default;

OSStatus AudioHardware::getDeviceNameCString(AudioDeviceID device, char *buffer, size_t size) {
    std::string name;
    const OSStatus status = getDeviceName(device, name);
    if (status != kAudioHardwareNoError)
        return status;
    // One byte is set aside for the NUL; a size of 0 would wrap around here.
    const size_t length = utf8PrefixLength(name, size - 1);
    memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
    return kAudioHardwareNoError;
}

OSStatus AudioHardware::addDeviceListListener(AudioDeviceListListenerProc proc, void *clientData) {
    if (!proc)
        return kAudioHardwareIllegalOperationError;
    std::lock_guard<std::mutex> lock(mListenerMutex);
    mListeners.push_back({proc, clientData});
    return kAudioHardwareNoError;
}

OSStatus AudioHardware::removeDeviceListListener(AudioDeviceListListenerProc proc,
                                                 void *clientData) {
    // Waits for a round of listeners running on another thread. Without it a listener could still
    // be called, from the copied list, after its removal had returned.
    std::lock_guard<std::recursive_mutex> dispatch(mDispatchMutex);
    std::lock_guard<std::mutex> lock(mListenerMutex);
    auto it = std::find_if(mListeners.begin(), mListeners.end(), [&](const Listener &listener) {
        return listener.proc == proc && listener.clientData == clientData;
    });
    if (it == mListeners.end())
        return kAudioHardwareIllegalOperationError;
    mListeners.erase(it);
    return kAudioHardwareNoError;
}

void AudioHardware::deviceListDidChange() {
    std::lock_guard<std::recursive_mutex> dispatch(mDispatchMutex);
    std::vector<Listener> listeners;
    {
        // The list is copied and its mutex released before the calls, so a listener may add
        // another one without a deadlock; the newcomer is first called at the next change.
        std::lock_guard<std::mutex> lock(mListenerMutex);
        listeners = mListeners;
    }
    for (const Listener &listener : listeners)
        listener.proc(listener.clientData);
}

AudioHardware &audioHardware() {
    if (AudioHardware *installed = gInstalledHardware.load(std::memory_order_acquire))
        return *installed;
    // The choice is read once: the default never changes during a run.
    static const bool chosenVirtual = virtualBackendChosen(kAudioBackendVariable);
    if (chosenVirtual) {
        // The lambda runs once, so the program devices are added a single time and before anyone
        // sees the hardware.
        static VirtualAudioHardware &virtualHardware = []() -> VirtualAudioHardware & {
            static VirtualAudioHardware hardware;
            addProgramVirtualDevices(hardware);
            return hardware;
        }();
        return virtualHardware;
    }
    static PulseAudioHardware pulse;
    return pulse;
}

void setAudioHardware(AudioHardware *hardware) {
    gInstalledHardware.store(hardware, std::memory_order_release);
}

// Remembers what was installed, so nested scopes unwind correctly when they end in reverse order.
ScopedAudioHardware::ScopedAudioHardware(AudioHardware &hardware)
    : mPrevious(gInstalledHardware.exchange(&hardware, std::memory_order_acq_rel)) {}

ScopedAudioHardware::~ScopedAudioHardware() {
    gInstalledHardware.store(mPrevious, std::memory_order_release);
}

void setAudioHardwareLog(AudioHardwareLogProc proc) {
    gLogProc.store(proc, std::memory_order_release);
}

void audioHardwareLog(const char *format, ...) {
    // A longer line is cut to 511 bytes and its NUL.
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (AudioHardwareLogProc proc = gLogProc.load(std::memory_order_acquire))
        proc(line);
    else
        fprintf(stderr, "%s\n", line);
}

} // namespace platform
