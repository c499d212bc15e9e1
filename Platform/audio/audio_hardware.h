#pragma once

// The audio hardware as the system's audio device layer sees it: a list of
// devices, each an input or an output with one stream, its sample rate,
// buffer size, name and UID; the defaults; IO procedures that a device calls
// on its own IO thread; a notice when the device list changes; the input
// volume of each channel.
//
// Every call answers with a status (kAudioHardwareNoError or one of the
// codes below) and never blocks for long: without a sound server every call
// fails with kAudioHardwareNotRunningError.
//
// Property reads are cheap and may be made on any thread, an IO thread
// included. Calls that change the hardware (buffer size, IO procedures,
// volume) are made on a control thread (usually the main thread), never on
// an IO thread.

#include "Platform/audio/buffer_list.h"
#include "Platform/audio/stream_format.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

using OSStatus = int32_t;

namespace platform {

using AudioObjectID = uint32_t;
using AudioDeviceID = AudioObjectID;
using AudioStreamID = AudioObjectID;
// Names no device; live devices and streams never have it.
inline constexpr AudioObjectID kAudioObjectUnknown = 0;

// 0 names no IO procedure.
using AudioDeviceIOProcID = uint64_t;

enum class AudioDirection { Input, Output };

struct AudioValueRange {
    double mMinimum = 0.0;
    double mMaximum = 0.0;
};

// The statuses, with the platform's four-character codes.
inline constexpr OSStatus kAudioHardwareNoError = 0;
inline constexpr OSStatus kAudioHardwareNotRunningError = 0x73746F70;           // 'stop'
inline constexpr OSStatus kAudioHardwareUnspecifiedError = 0x77686174;          // 'what'
inline constexpr OSStatus kAudioHardwareUnknownPropertyError = 0x77686F3F;      // 'who?'
inline constexpr OSStatus kAudioHardwareIllegalOperationError = 0x6E6F7065;     // 'nope'
inline constexpr OSStatus kAudioHardwareBadObjectError = 0x216F626A;            // '!obj'
inline constexpr OSStatus kAudioHardwareBadDeviceError = 0x21646576;            // '!dev'
inline constexpr OSStatus kAudioHardwareBadStreamError = 0x21737472;            // '!str'
inline constexpr OSStatus kAudioHardwareUnsupportedOperationError = 0x756E6F70; // 'unop'
inline constexpr OSStatus kAudioDeviceUnsupportedFormatError = 0x21646174;      // '!dat'

// An IO cycle of a started device, called on the device's IO thread, never
// on the main thread. An input device passes the captured samples in
// inputData (outputData is null); an output device passes the buffers to
// fill completely in outputData (inputData is null). The lists and their
// data are valid only for the duration of the call. Must not block and must
// not start or stop a device.
using AudioDeviceIOProc = void (*)(AudioDeviceID device, const AudioBufferList *inputData,
                                   const AudioTimeStamp *inputTime, AudioBufferList *outputData,
                                   const AudioTimeStamp *outputTime, void *clientData);

// The device list changed (devices came or went, or the server was lost or
// came back). Called once per change, however many low-level events it took,
// on the hardware's notification thread (the caller's thread for the
// virtual hardware). May read properties; must not wait for the hardware.
using AudioDeviceListListenerProc = void (*)(void *clientData);

// Where the hardware's own lines go (a lost server, say). Any thread.
using AudioHardwareLogProc = void (*)(const char *line);

class AudioHardware {
public:
    AudioHardware();
    virtual ~AudioHardware();
    AudioHardware(const AudioHardware &) = delete;
    AudioHardware &operator=(const AudioHardware &) = delete;

    // Distinguishes hardware objects over the process's life (an address
    // may be reused).
    uint64_t instanceNumber() const { return mInstanceNumber; }

    // --- Device list and defaults. Any thread. ---

    // Every device, inputs and outputs, in the system's order.
    virtual OSStatus getDevices(std::vector<AudioDeviceID> &devices) = 0;
    virtual OSStatus getDefaultDevice(AudioDirection direction, AudioDeviceID &device) = 0;
    // The device whose UID is uid; kAudioObjectUnknown when there is none
    // (with kAudioHardwareNoError, as the platform answers).
    virtual OSStatus getDeviceForUID(const std::string &uid, AudioDeviceID &device) = 0;
    // The device of the given direction whose hardware lies at or below the
    // registry entry (a sysfs device path such as /sys/devices/.../1-2), and
    // its UID; kAudioHardwareBadDeviceError when there is none.
    virtual OSStatus getDeviceUIDBelowRegistryEntry(const std::string &entry,
                                                    AudioDirection direction, std::string &uid) = 0;

    // --- Device properties. Any thread. A device that does not exist gives
    // kAudioHardwareBadDeviceError. ---

    virtual OSStatus getNominalSampleRate(AudioDeviceID device, double &rate) = 0;
    virtual OSStatus getBufferFrameSizeRange(AudioDeviceID device, AudioValueRange &range) = 0;
    virtual OSStatus getBufferFrameSize(AudioDeviceID device, uint32_t &frames) = 0;
    // Frames per IO cycle from the next start on. Outside the range:
    // kAudioHardwareIllegalOperationError. Control thread.
    virtual OSStatus setBufferFrameSize(AudioDeviceID device, uint32_t frames) = 0;
    virtual OSStatus getDeviceUID(AudioDeviceID device, std::string &uid) = 0;
    // The name people see (UTF-8).
    virtual OSStatus getDeviceName(AudioDeviceID device, std::string &name) = 0;
    // The streams of the device in that direction (none when the device
    // works the other way).
    virtual OSStatus getStreams(AudioDeviceID device, AudioDirection direction,
                                std::vector<AudioStreamID> &streams) = 0;
    // The format the IO procedure sees: 32-bit float, interleaved.
    virtual OSStatus getStreamVirtualFormat(AudioStreamID stream,
                                            AudioStreamBasicDescription &format) = 0;

    // The name as a C string of at most size bytes with its NUL, cut at a
    // UTF-8 character boundary. size must be at least 1.
    OSStatus getDeviceNameCString(AudioDeviceID device, char *buffer, size_t size);

    // --- IO procedures. Control thread, never an IO thread (the call then
    // fails with kAudioHardwareIllegalOperationError). ---

    // Registers proc with the device; id receives a non-zero identifier.
    virtual OSStatus createIOProcID(AudioDeviceID device, AudioDeviceIOProc proc, void *clientData,
                                    AudioDeviceIOProcID &id) = 0;
    // Starts calling the procedure on the device's IO thread. Starting a
    // started procedure does nothing.
    virtual OSStatus startDevice(AudioDeviceID device, AudioDeviceIOProcID id) = 0;
    // Once it returns the procedure is not running and is not called again
    // until the next start. Stopping a stopped procedure does nothing.
    virtual OSStatus stopDevice(AudioDeviceID device, AudioDeviceIOProcID id) = 0;
    // Stops the procedure if needed and forgets it.
    virtual OSStatus destroyIOProcID(AudioDeviceID device, AudioDeviceIOProcID id) = 0;

    // --- Input volume, one element per channel: element 0 is the master
    // (the loudest channel; writing it writes every channel), element n is
    // channel n - 1. Scalars run from 0.0 to 1.0. ---

    // Any thread.
    virtual bool hasInputVolume(AudioDeviceID device, uint32_t element) = 0;
    virtual OSStatus isInputVolumeSettable(AudioDeviceID device, uint32_t element,
                                           bool &settable) = 0;
    virtual OSStatus getInputVolume(AudioDeviceID device, uint32_t element, float &volume) = 0;
    // Control thread; the new value reads back at once.
    virtual OSStatus setInputVolume(AudioDeviceID device, uint32_t element, float volume) = 0;
    // Input channels of the device (0 for an output).
    virtual OSStatus getInputChannelCount(AudioDeviceID device, uint32_t &channels) = 0;

    // --- Device-list listeners. Any thread but the notification thread
    // itself for removal. Once removal returns the listener is not running
    // and is never called again. ---

    OSStatus addDeviceListListener(AudioDeviceListListenerProc proc, void *clientData);
    OSStatus removeDeviceListListener(AudioDeviceListListenerProc proc, void *clientData);

protected:
    // Backends call this once per change of the device list.
    void deviceListDidChange();

private:
    struct Listener {
        AudioDeviceListListenerProc proc;
        void *clientData;
    };
    const uint64_t mInstanceNumber;
    std::mutex mListenerMutex; // guards mListeners
    // Held while listeners run, so that a removal waits for a running call.
    std::recursive_mutex mDispatchMutex;
    std::vector<Listener> mListeners;
};

// The hardware in use: the one installed, else the process's default, made
// on first use and kept until the process ends: the PulseAudio hardware, or
// with SUITE_AUDIO_BACKEND=virtual the virtual hardware with the program
// devices of addProgramVirtualDevices(). Any thread.
AudioHardware &audioHardware();

// Installs hardware for the whole process; nullptr restores the default.
// The hardware must outlive its installation.
void setAudioHardware(AudioHardware *hardware);

// Installs hardware for the lifetime of the object (tests).
class ScopedAudioHardware {
public:
    explicit ScopedAudioHardware(AudioHardware &hardware);
    ~ScopedAudioHardware();
    ScopedAudioHardware(const ScopedAudioHardware &) = delete;
    ScopedAudioHardware &operator=(const ScopedAudioHardware &) = delete;

private:
    AudioHardware *mPrevious;
};

// Where the hardware's own lines go; nullptr restores standard error.
void setAudioHardwareLog(AudioHardwareLogProc proc);
void audioHardwareLog(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace platform
