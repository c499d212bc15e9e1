#pragma once

// Shared vocabulary of the capture layer: media types of devices and
// connections, session presets, errors, and the names of the layer's
// notices.

#include <string>

namespace platform {

// Muxed: one stream carrying both (a device that also provides its sound
// reports Video, Audio and Muxed).
enum class CaptureMediaType { Video, Audio, Muxed };

// The picture size a session asks of its video devices: 640 x 480, or the
// largest the device offers.
enum class CaptureSessionPreset { Preset640x480, High };

enum class CaptureErrorCode {
    DeviceNotConnected, // the device went away (or was never there)
    DeviceInUse,        // another program holds it
    DeviceNotSupported, // no picture format the layer can take
    DeviceFailed,       // any other failure of the device or its driver
    SessionStopped,     // a recording ended because its session stopped
    NoDataCaptured,     // a recording stopped before any sample arrived
    FileAlreadyExists,  // a file output never replaces an entry
    FileWriteFailed,    // the file could not be created or written
};

struct CaptureError {
    CaptureErrorCode code = CaptureErrorCode::DeviceFailed;
    std::string description; // one sentence for the user, naming the device or file
    // For a recording that ended on an error: the file was finished and is
    // complete up to that point all the same.
    bool recordingSuccessfullyFinished = false;
};

// Notices, posted through the notification centre on the main thread.
// A device was connected / disconnected: the sender is the device
// (CaptureDevice::fromNotification gives it back).
inline constexpr const char *CaptureDeviceWasConnectedNotification =
    "CaptureDeviceWasConnectedNotification";
inline constexpr const char *CaptureDeviceWasDisconnectedNotification =
    "CaptureDeviceWasDisconnectedNotification";
// A session started or stopped running at its owner's request, or stopped
// by itself on an error (runtime error only, not also did-stop). The sender
// is the session; CaptureSession::lastRuntimeError gives the error.
inline constexpr const char *CaptureSessionDidStartRunningNotification =
    "CaptureSessionDidStartRunningNotification";
inline constexpr const char *CaptureSessionDidStopRunningNotification =
    "CaptureSessionDidStopRunningNotification";
inline constexpr const char *CaptureSessionRuntimeErrorNotification =
    "CaptureSessionRuntimeErrorNotification";

} // namespace platform
