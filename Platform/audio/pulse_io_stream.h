#pragma once

// One started IO procedure of the PulseAudio hardware: a playback or record
// stream on a connection and threaded main loop of its own. The loop's
// thread is the procedure's IO thread; it runs one IO cycle of the buffer
// frame size per call, float32 interleaved.

#include "Platform/audio/audio_hardware.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace platform {

inline constexpr const char *kPulseClientName = "Tavrel audio";
// The longest wait for the server to answer a connection or a stream.
inline constexpr auto kPulseConnectTimeout = std::chrono::seconds(3);

// Clears the context's callbacks, disconnects and releases it; null after.
// Loop lock held.
void closePulseContext(pa_context *&context);

// The device a stream plays to or records from.
struct PulseStreamTarget {
    AudioDeviceID id = kAudioObjectUnknown;
    std::string name; // the server's name of the sink or source
    AudioDirection direction = AudioDirection::Output;
    uint32_t rate = 0;
    uint32_t channels = 2; // of the stream: 1 or 2
};

class PulseIOStream {
public:
    PulseIOStream(PulseStreamTarget target, uint32_t frames, AudioDeviceIOProc proc,
                  void *clientData);
    ~PulseIOStream(); // stops
    PulseIOStream(const PulseIOStream &) = delete;
    PulseIOStream &operator=(const PulseIOStream &) = delete;

    // Connects and waits until the stream runs (kPulseConnectTimeout at
    // most). Control thread.
    OSStatus start();
    // Once it returns no cycle runs and none will. Not on its own IO thread.
    void stop();
    // The caller is this stream's IO thread.
    bool onOwnThread() const;
    // The caller is inside some stream's IO procedure.
    static bool insideIOProc();

private:
    static void contextState(pa_context *context, void *userdata);
    static void streamState(pa_stream *stream, void *userdata);
    static void writeRequest(pa_stream *stream, size_t bytes, void *userdata);
    static void readReady(pa_stream *stream, size_t bytes, void *userdata);

    void signal();
    // Waits (without the loop lock) until ready() or failed() holds.
    bool waitFor(const std::function<bool()> &ready, const std::function<bool()> &failed);
    void runCycle(bool input);

    const PulseStreamTarget mTarget;
    const uint32_t mFrames;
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

} // namespace platform
