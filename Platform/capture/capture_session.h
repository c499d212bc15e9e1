#pragma once

// A capture session: device inputs feeding outputs, as the recording page
// of the system-driver devices (LM52, TQ300) builds it.
//
// Threads. The session, its inputs and the outputs' settings are
// configured and started on a control thread (the main thread); each call
// returns once the change is in place. Samples flow on the sources' own
// threads into the outputs, which hand them on on threads of their own.
// A runtime error (the device went away, a stream failed) ends the
// session by itself on a queue of the session's own: the sources are
// stopped, the outputs told, and one CaptureSessionRuntimeErrorNotification
// is posted on the main thread; it never waits for the failed device.
//
// Ownership. The session shares its inputs and outputs with the caller;
// it stops its sources before it lets an input go, and it is stopped when
// destroyed.

#include "Platform/capture/capture_connection.h"
#include "Platform/capture/capture_device.h"
#include "Platform/capture/serial_queue.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

class CaptureSession;

// The streams of one device opened for a session.
class CaptureDeviceInput {
public:
    // Opens the device's streams: its pictures and, when it provides them,
    // its sound (or only its sound, for a sound device). nullptr, with the
    // device's reason in *error, when a stream cannot be opened (the device
    // is gone or held by another program). Control thread.
    static std::shared_ptr<CaptureDeviceInput> create(CaptureDeviceRef device, CaptureError *error);
    ~CaptureDeviceInput();
    CaptureDeviceInput(const CaptureDeviceInput &) = delete;
    CaptureDeviceInput &operator=(const CaptureDeviceInput &) = delete;

    const CaptureDeviceRef &device() const { return mDevice; }
    bool providesMediaType(CaptureMediaType type) const;
    // Channels of the sound stream (0 without one).
    uint32_t audioChannelCount() const;

private:
    friend class CaptureSession;
    explicit CaptureDeviceInput(CaptureDeviceRef device) : mDevice(std::move(device)) {}
    CaptureSource *source(CaptureMediaType type) const;

    CaptureDeviceRef mDevice;
    std::unique_ptr<CaptureSource> mVideo;
    std::unique_ptr<CaptureSource> mAudio;
    CaptureSession *mSession = nullptr; // the session it was added to; guarded by its lock
};

using CaptureDeviceInputRef = std::shared_ptr<CaptureDeviceInput>;

// What the session needs of an output. The session makes one connection
// per kind of media the output takes from its inputs.
class CaptureOutput {
public:
    CaptureOutput() = default;
    virtual ~CaptureOutput();
    CaptureOutput(const CaptureOutput &) = delete;
    CaptureOutput &operator=(const CaptureOutput &) = delete;

    // The output's connections at the session's last configuration. Any
    // thread.
    std::vector<CaptureConnectionRef> connections() const;
    // nullptr when there is none of the kind.
    CaptureConnectionRef connectionWithMediaType(CaptureMediaType type) const;

protected:
    friend class CaptureSession;
    virtual bool takesMediaType(CaptureMediaType type) const = 0;
    // Control thread (the main thread, or the session's queue after a
    // runtime error, given then): the session starts / stops delivering.
    virtual void sessionDidStartRunning() {}
    virtual void sessionWillStopRunning(const CaptureError *runtimeError) { (void)runtimeError; }
    // A source's thread: one sample on one of the output's connections.
    // Must not block for long.
    virtual void takeSample(const SampleBufferRef &sample,
                            const CaptureConnectionRef &connection) = 0;

private:
    void setConnections(std::vector<CaptureConnectionRef> connections);

    mutable std::mutex mConnectionsLock;
    std::vector<CaptureConnectionRef> mConnections;
    CaptureSession *mSession = nullptr; // guarded by the session's lock
};

using CaptureOutputRef = std::shared_ptr<CaptureOutput>;

class CaptureSession {
public:
    CaptureSession();
    ~CaptureSession(); // stops running
    CaptureSession(const CaptureSession &) = delete;
    CaptureSession &operator=(const CaptureSession &) = delete;

    // Changes between the brackets take effect together at the outermost
    // commit (a running session restarts its streams once); outside
    // brackets each change takes effect at once. Brackets nest.
    void beginConfiguration();
    void commitConfiguration();

    // An input or output belongs to one session at a time.
    bool canAddInput(const CaptureDeviceInputRef &input) const;
    void addInput(const CaptureDeviceInputRef &input);
    void removeInput(const CaptureDeviceInputRef &input);
    bool canAddOutput(const CaptureOutputRef &output) const;
    void addOutput(const CaptureOutputRef &output);
    void removeOutput(const CaptureOutputRef &output);
    std::vector<CaptureDeviceInputRef> inputs() const;
    std::vector<CaptureOutputRef> outputs() const;

    // High by default. A preset that a video input's device does not
    // support cannot be set.
    bool canSetSessionPreset(CaptureSessionPreset preset) const;
    void setSessionPreset(CaptureSessionPreset preset);
    CaptureSessionPreset sessionPreset() const;

    // Starts the inputs' streams. A stream that cannot start ends the
    // session as a runtime error would (the notice is posted).
    void startRunning();
    void stopRunning();
    bool isRunning() const;
    // The error that ended the session last (reset by startRunning).
    std::optional<CaptureError> lastRuntimeError() const;

private:
    struct Routes;
    void changed();                                     // mLock held
    void applyConfiguration();                          // mLock held
    std::optional<CaptureError> startSources();         // mLock held; the failure, if any
    void stopSources(const CaptureError *runtimeError); // mLock held
    void rebuildRoutes();                               // mLock held
    void deliver(CaptureMediaType type, const SampleBufferRef &sample);
    void runtimeError(uint64_t run, const CaptureError &error);
    // The input whose stream of the type the session uses (the first).
    CaptureDeviceInput *inputFor(CaptureMediaType type) const; // mLock held

    mutable std::recursive_mutex mLock; // configuration and running state
    int mConfigurationDepth = 0;
    bool mPendingChange = false;
    std::vector<CaptureDeviceInputRef> mInputs;
    std::vector<CaptureOutputRef> mOutputs;
    CaptureSessionPreset mPreset = CaptureSessionPreset::High;
    bool mRunning = false;
    uint64_t mRun = 0; // counts starts, so a late error of an earlier run is ignored
    std::vector<CaptureSource *> mStarted;
    std::optional<CaptureError> mLastRuntimeError;

    std::mutex mRoutesLock; // guards mRoutes; held only to copy it
    std::shared_ptr<const Routes> mRoutes;

    SerialQueue mErrorQueue; // last: goes first, while the rest still stands
};

} // namespace platform
