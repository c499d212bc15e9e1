#pragma once

// Audio hardware made of virtual devices, for tests: named inputs and
// outputs with their rates, channel counts, buffer ranges and volume
// elements; inputs play a tone, outputs keep what they were given; devices
// come and go on demand, and any call can be made to fail.
//
// IO cycles run when the test asks (runIOCycles, on the caller's thread,
// which then acts as the device's IO thread), on a timeline the test keeps
// (runIOCyclesUntil, the same but paced by the device's own clock) or, for
// a device made with runsOwnIOThread, on a thread of the device's own paced
// in real time. A device's clock may start late and drift against the
// nominal rate, as a real sound card's does against another's.

#include "Platform/audio/audio_hardware.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <thread>

namespace platform {

struct VirtualVolumeElement {
    bool present = true;
    bool settable = true;
    float value = 1.0f;
};

struct VirtualDeviceSettings {
    std::string name;
    std::string uid;
    AudioDirection direction = AudioDirection::Output;
    double sampleRate = 48000.0;
    uint32_t channels = 2;
    AudioValueRange bufferFrameSizeRange{14.0, 4096.0};
    bool hasStream = true;
    // A stream in the other direction too (one device, two directions).
    bool duplex = false;
    // Element 0 (master), then one per channel; empty: no input volume.
    std::vector<VirtualVolumeElement> inputVolume;
    // The device's place in the hardware registry (see
    // getDeviceUIDBelowRegistryEntry).
    std::string registryPath;
    // Inputs: a sine on every channel.
    double toneFrequency = 1000.0;
    float toneAmplitude = 0.5f;
    bool runsOwnIOThread = false;
    // The device's clock: its first cycle comes startDelay seconds after the
    // start, and it runs (1 + clockDrift) times as fast as its nominal rate
    // (-0.012: 1.2 % slow). Used by the own IO thread and runIOCyclesUntil.
    double startDelay = 0.0;
    double clockDrift = 0.0;
    // Outputs: keep what the IO procedures wrote (capturedOutput). A device
    // that plays for a long time (a program's) keeps nothing.
    bool keepsOutput = true;
};

// Calls that can be made to fail, each with kAudioHardwareUnspecifiedError.
enum class VirtualFault : uint32_t {
    DeviceList = 1u << 0,
    DefaultDevice = 1u << 1,
    DeviceForUID = 1u << 2,
    RegistryEntry = 1u << 3,
    SampleRate = 1u << 4,
    BufferFrameSizeRange = 1u << 5,
    SetBufferFrameSize = 1u << 6,
    UID = 1u << 7,
    Name = 1u << 8,
    Streams = 1u << 9,
    StreamFormat = 1u << 10,
    CreateIOProc = 1u << 11,
    Start = 1u << 12,
    Stop = 1u << 13,
    DestroyIOProc = 1u << 14,
    VolumeSettable = 1u << 15,
    VolumeRead = 1u << 16,
    VolumeWrite = 1u << 17,
    ChannelCount = 1u << 18,
};

class VirtualAudioHardware final : public AudioHardware {
public:
    VirtualAudioHardware();
    ~VirtualAudioHardware() override;

    // --- Test controls. Any thread but an IO thread. ---

    // Adds a device and tells the listeners; the first device of a direction
    // becomes its default.
    AudioDeviceID addDevice(const VirtualDeviceSettings &settings);
    // Stops its IO procedures, removes it and tells the listeners.
    void removeDevice(AudioDeviceID device);
    void setDefaultDevice(AudioDirection direction, AudioDeviceID device);
    // Faults of the device's calls, or with kAudioObjectUnknown of the
    // system-wide calls (list, defaults, UID and registry look-ups).
    void setFault(VirtualFault fault, bool on, AudioDeviceID device = kAudioObjectUnknown);
    // Runs cycles IO cycles of every started procedure of the device on the
    // calling thread.
    void runIOCycles(AudioDeviceID device, int cycles);
    // Runs on the calling thread every cycle of the device's started
    // procedures that its clock makes due up to `seconds` after each was
    // started (cycle k is due at startDelay + k x buffer frames / (rate x
    // (1 + clockDrift))), and returns the number of cycles run.
    int runIOCyclesUntil(AudioDeviceID device, double seconds);
    // The samples the output's procedures wrote since the last clear.
    std::vector<float> capturedOutput(AudioDeviceID device);
    void clearCapturedOutput(AudioDeviceID device);
    // Registered procedures and started ones, of the device.
    int ioProcCount(AudioDeviceID device);
    int startedIOProcCount(AudioDeviceID device);
    // The stream of the device (kAudioObjectUnknown when it has none).
    AudioStreamID streamOf(AudioDeviceID device);
    // A volume element as it is now.
    VirtualVolumeElement inputVolumeElement(AudioDeviceID device, uint32_t element);

    // --- AudioHardware ---
    OSStatus getDevices(std::vector<AudioDeviceID> &devices) override;
    OSStatus getDefaultDevice(AudioDirection direction, AudioDeviceID &device) override;
    OSStatus getDeviceForUID(const std::string &uid, AudioDeviceID &device) override;
    OSStatus getDeviceUIDBelowRegistryEntry(const std::string &entry, AudioDirection direction,
                                            std::string &uid) override;
    OSStatus getNominalSampleRate(AudioDeviceID device, double &rate) override;
    OSStatus getBufferFrameSizeRange(AudioDeviceID device, AudioValueRange &range) override;
    OSStatus getBufferFrameSize(AudioDeviceID device, uint32_t &frames) override;
    OSStatus setBufferFrameSize(AudioDeviceID device, uint32_t frames) override;
    OSStatus getDeviceUID(AudioDeviceID device, std::string &uid) override;
    OSStatus getDeviceName(AudioDeviceID device, std::string &name) override;
    OSStatus getStreams(AudioDeviceID device, AudioDirection direction,
                        std::vector<AudioStreamID> &streams) override;
    OSStatus getStreamVirtualFormat(AudioStreamID stream,
                                    AudioStreamBasicDescription &format) override;
    OSStatus createIOProcID(AudioDeviceID device, AudioDeviceIOProc proc, void *clientData,
                            AudioDeviceIOProcID &id) override;
    OSStatus startDevice(AudioDeviceID device, AudioDeviceIOProcID id) override;
    OSStatus stopDevice(AudioDeviceID device, AudioDeviceIOProcID id) override;
    OSStatus destroyIOProcID(AudioDeviceID device, AudioDeviceIOProcID id) override;
    bool hasInputVolume(AudioDeviceID device, uint32_t element) override;
    OSStatus isInputVolumeSettable(AudioDeviceID device, uint32_t element, bool &settable) override;
    OSStatus getInputVolume(AudioDeviceID device, uint32_t element, float &volume) override;
    OSStatus setInputVolume(AudioDeviceID device, uint32_t element, float volume) override;
    OSStatus getInputChannelCount(AudioDeviceID device, uint32_t &channels) override;

private:
    struct IOProc;
    struct Device;

    Device *findDevice(AudioDeviceID device);               // mMutex held
    bool failing(VirtualFault fault, AudioDeviceID device); // mMutex held
    std::shared_ptr<IOProc> findProc(AudioDeviceID device, AudioDeviceIOProcID id);
    // The device's procedures as they are now (none for an unknown device).
    std::vector<std::shared_ptr<IOProc>> procsOf(AudioDeviceID device);
    void runCycle(Device &device, IOProc &proc); // proc's cycle mutex held
    // Seconds after the start at which the procedure's next cycle is due.
    double nextCycleDue(const Device &device, const IOProc &proc); // mMutex held
    void stopProc(IOProc &proc);
    void ioThreadLoop(std::shared_ptr<IOProc> proc);

    std::mutex mMutex; // guards everything below; never held while a procedure runs
    AudioObjectID mNextObjectID = 1;
    AudioDeviceIOProcID mNextProcID = 1;
    std::vector<std::unique_ptr<Device>> mDevices;
    AudioDeviceID mDefaultInput = kAudioObjectUnknown;
    AudioDeviceID mDefaultOutput = kAudioObjectUnknown;
    std::map<AudioDeviceID, uint32_t> mFaults;
};

// The devices a program gets with SUITE_AUDIO_BACKEND=virtual: an input
// "Virtual Tone Input" playing a 440 Hz tone on two channels with a settable
// input volume, and an output "Virtual Output", both at 48,000 Hz and paced
// by IO threads of their own; each is its direction's default.
void addProgramVirtualDevices(VirtualAudioHardware &hardware);

} // namespace platform
