#pragma once

// The TQ500 as an audio input of the recorder. start takes the attached
// device, runs a full capture session on the composite input and becomes
// the consumer of its audio hook; every block of interleaved signed 16-bit
// samples is converted to 32-bit float, wrapped in a one-buffer list and
// handed to the recorder's hook with the running count of frames. The
// session's pictures are not used.
//
// Threads: start, stop, setAudioHook and sessionEnded on the main thread;
// the recorder's hook runs on the device's audio thread, inside
// audioUpdate, and must return promptly (the next block comes 8.3 ms
// later). Once stop returns the hook is not called again.

#include "Platform/audio/buffer_list.h"
#include "Platform/audio/stream_format.h"
#include "Platform/usb/io_return.h"
#include "Tavrel/Device/RKDevice.h"
#include "Tavrel/Device/TQ500/HookSlot.h"

#include <cstdint>
#include <mutex>
#include <type_traits>
#include <vector>

// The recorder's callback: one list of one buffer of interleaved stereo
// float (400 frames, 3,200 bytes from the TQ500) and the frames counted in
// the session so far, this block's included. The list and its data belong
// to the adapter and are valid only during the call.
using AudioBufferHook = void (*)(void *context, const AudioBufferList *list, uint64_t totalFrames);

class TQ500DeviceController {
public:
    TQ500DeviceController();
    ~TQ500DeviceController(); // stops
    TQ500DeviceController(const TQ500DeviceController &) = delete;
    TQ500DeviceController &operator=(const TQ500DeviceController &) = delete;

    // "ZAVRIK TQ500": the name the recorder lists the TQ500 under.
    static const char *name();
    // The capture format: 48,000 Hz linear PCM, interleaved stereo 32-bit
    // float (flags 9), 8 bytes a frame and a packet.
    static AudioStreamBasicDescription basicDescription();

    // The recorder's hook and its context; a null hook delivers nothing.
    // Set it before start; once it returns the previous one is not running.
    void setAudioHook(AudioBufferHook hook, void *main);

    // 0 once a session is started, also when one already runs (nothing is
    // opened again); -19 when no device is attached. Whether the device
    // could be opened shows later, in sessionEnded.
    int start();
    // Ends the session and lets go of the device; nothing when idle.
    void stop();

    // How a started session ended by itself: false while idle or while the
    // session runs; true once it has ended with its final status
    // (kIOReturnExclusiveAccess while another program holds the device,
    // kIOReturnNoDevice when it went away, which the device also posts as
    // RKDeviceDidDisconnectNotification, or the status of the step that
    // failed). The first answer of a session goes to the system log.
    bool sessionEnded(IOReturn *status);

    // One block from the device, on its audio thread.
    void audioUpdate(const short *samples, unsigned long nsamp, unsigned long nchan);

private:
    static void audio_hook(void *ctx, void *device, const short *samples, unsigned long frames,
                           unsigned long channels);

    RKDeviceRef _device; // the opened device while started; main thread only
    // The recorder's hook and context, called on the audio thread.
    HookSlot<const AudioBufferList *, uint64_t> audioCallback;
    std::mutex _timelock; // guards _atime
    uint64_t _atime = 0;
    // Audio thread only (and start, before the session): the converted
    // samples of the current block; it only grows.
    std::vector<float> convertBuf;
    bool mEndReported = false; // main thread only
};

static_assert(std::is_same_v<HookSlot<const AudioBufferList *, uint64_t>::Hook, AudioBufferHook>);
