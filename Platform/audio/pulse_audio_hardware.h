#pragma once

// The audio hardware of a PulseAudio server (or of PipeWire's PulseAudio
// service). Sinks are outputs; sources are inputs, monitor sources left out.
// A device's UID is its server name and its name the server's description;
// its ID is our own, non-zero and never given to another device (the
// server's indices start at 0 and are reused).
//
// One watcher connection on a main loop thread of its own keeps a cache of
// the devices and the defaults, refreshed after the server's change events;
// property reads come from the cache. Its thread is the notification thread:
// a burst of events (one plug-in gives several) gives one device-list
// notice, and so does a lost server; the watcher reconnects every second
// until the server is back.
//
// Each started IO procedure has a stream on a connection and main loop
// thread of its own: that thread is its IO thread. Streams carry 32-bit
// float interleaved samples at the device's rate, two channels for an
// output (the server remaps) and the source's channels up to two for an
// input, in IO cycles of the device's buffer frame size; an input's cycles
// are at most about 10 ms long whatever that size.
//
// An input's rate is its source's when that is 8,000, 11,025, 12,000,
// 16,000, 22,050, 24,000, 32,000, 44,100 or 48,000 Hz (the rates the
// recorder's MP3 encoder takes); any other source (96 or 88.2 kHz, say) is
// seen and opened at 48,000 Hz, and the server converts.

#include "Platform/audio/audio_hardware.h"

#include <memory>

namespace platform {

class PulseAudioHardware final : public AudioHardware {
public:
    // Connects and waits (a few seconds at most) for the first device list.
    // Without a server it logs one line and every call fails with
    // kAudioHardwareNotRunningError until the server appears.
    PulseAudioHardware();
    ~PulseAudioHardware() override;

    // Connected, with the device list read. Any thread.
    bool isServerReachable() const;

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

    // The frames of an IO cycle a device may be given.
    static constexpr uint32_t kMinimumBufferFrames = 32;
    static constexpr uint32_t kMaximumBufferFrames = 8192;

private:
    struct Watcher;
    struct IOProc;

    std::unique_ptr<Watcher> mWatcher;
};

} // namespace platform
