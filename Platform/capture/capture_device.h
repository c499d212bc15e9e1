#pragma once

// Capture devices and the streams they open, as the backends provide them
// (V4L2 nodes and sound inputs, or virtual devices), and the backend in use.
//
// A device object stands for one appearance of a device: it is made when
// the device is listed or connected and stays valid (reporting
// isConnected() false) after it went away, or after its backend did.
// Device objects are shared; the layer keeps every one it made for the
// process's life, so the sender of a device notice can always be turned
// back into its device.
//
// Property reads are any thread and cheap (answered from what was read when
// the device appeared). Opening a source is a control-thread call (usually
// the main thread) that may touch the device.

#include "Platform/capture/capture_types.h"
#include "Platform/media/sample_buffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct Notification;

// A picture format a video device streams: a pixel layout of
// format_description.h and a size.
struct CaptureVideoFormat {
    OSType pixelFormat = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// One stream of a device: pictures or sound.
//
// start() and stop() are control-thread calls; stop() never from inside a
// handler. Once started, the handlers run on a thread of the source's own
// (never the main thread) until stop() returns:
// - onSample for every picture or sound buffer, stamped on the monotonic
//   clock (the clock of std::chrono::steady_clock); it must not block for
//   long and must not call start() or stop();
// - onError at most once per start, when the stream ends by itself (the
//   device went away or failed); no sample follows it. The source stays
//   stopped until the next start (stop() is still called).
class CaptureSource {
public:
    using SampleHandler = std::function<void(const SampleBufferRef &sample)>;
    using ErrorHandler = std::function<void(const CaptureError &error)>;

    virtual ~CaptureSource() = default; // stops

    virtual CaptureMediaType mediaType() const = 0; // Video or Audio
    // Sound sources: the format of their buffers (interleaved float).
    virtual std::optional<AudioStreamBasicDescription> audioFormat() const { return std::nullopt; }

    // Video sources stream at the picture size the preset gives. False,
    // with the reason in *error, when the stream cannot start.
    virtual bool start(CaptureSessionPreset preset, SampleHandler onSample, ErrorHandler onError,
                       CaptureError *error) = 0;
    virtual void stop() = 0;
};

class CaptureDevice;
using CaptureDeviceRef = std::shared_ptr<CaptureDevice>;

class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;

    // Tells one appearance of a device from another; stable while connected.
    virtual std::string uniqueID() const = 0;
    // The name people see (a V4L2 card name, a sound input's description).
    virtual std::string localizedName() const = 0;
    // Video devices that also provide their sound report Audio and Muxed too.
    virtual bool hasMediaType(CaptureMediaType type) const = 0;
    // Preset640x480: the device streams 640 x 480 in a format the layer
    // takes; High: it streams any picture (sound devices support neither
    // kind of picture but take any preset: true).
    virtual bool supportsSessionPreset(CaptureSessionPreset preset) const = 0;
    // The picture format a video stream at the preset uses, when supported.
    virtual std::optional<CaptureVideoFormat>
    videoFormatForPreset(CaptureSessionPreset preset) const {
        (void)preset;
        return std::nullopt;
    }
    virtual bool isConnected() const = 0;

    // Opens the device's picture or sound stream for a device input:
    // nullptr, with the reason in *error, when the device cannot be opened
    // (gone, held by another program, no usable format) or has no stream of
    // that kind. Control thread.
    virtual std::unique_ptr<CaptureSource> openSource(CaptureMediaType type,
                                                      CaptureError *error) = 0;

    // The connected devices of the backend in use that provide the media
    // type, in the system's order. Any thread.
    static std::vector<CaptureDeviceRef> devicesWithMediaType(CaptureMediaType type);

    // The device a device notice names (its sender), or nullptr when the
    // notice names none. Any thread.
    static CaptureDeviceRef fromNotification(const Notification &notification);

    // Backends hand every device they make to this (any thread), so that
    // fromNotification knows it; returns the device.
    static CaptureDeviceRef remember(CaptureDeviceRef device);
};

// Where devices come from. Backends post the device notices themselves
// (postDeviceNotice below), on the main thread, once per appearance and
// once per disappearance.
class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;
    // See CaptureDevice::devicesWithMediaType. Any thread.
    virtual std::vector<CaptureDeviceRef> devicesWithMediaType(CaptureMediaType type) = 0;
};

// Posts a connected or disconnected notice for the device on the main
// thread (CaptureDeviceWas...Notification). Any thread.
void postDeviceNotice(const char *name, const CaptureDeviceRef &device);

// The backend in use: the one installed, else the one the environment
// picks for the whole program (SUITE_CAPTURE_BACKEND=virtual: a virtual
// backend with one "ZAVRIK LM52" device giving pictures and sound;
// otherwise V4L2 nodes and the audio hardware's sound inputs), made on
// first use and kept until the process ends. Any thread.
CaptureBackend &captureBackend();

// Installs a backend for the whole process; nullptr restores the default.
// The backend must outlive its installation.
void setCaptureBackend(CaptureBackend *backend);

// Installs a backend for the lifetime of the object (tests).
class ScopedCaptureBackend {
public:
    explicit ScopedCaptureBackend(CaptureBackend &backend);
    ~ScopedCaptureBackend();
    ScopedCaptureBackend(const ScopedCaptureBackend &) = delete;
    ScopedCaptureBackend &operator=(const ScopedCaptureBackend &) = delete;

private:
    CaptureBackend *mPrevious;
};

} // namespace platform
