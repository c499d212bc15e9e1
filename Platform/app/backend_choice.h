#pragma once

// One way to pick a service's backend for a whole program: an environment
// variable per service, whose value "virtual" chooses the virtual devices
// (headless runs, tests, screenshots). Unset, empty or any other value keeps
// the real backend.
//
//   SUITE_AUDIO_BACKEND=virtual     virtual audio hardware instead of PulseAudio
//   SUITE_CAPTURE_BACKEND=virtual   virtual capture devices instead of V4L2
//
// (The TQ500 keeps its own switch: TQ500_SIMULATOR set to anything.)
//
// Any thread; reads the environment at every call, so each service reads it
// once, where it makes its default backend.

namespace platform {

inline constexpr const char *kAudioBackendVariable = "SUITE_AUDIO_BACKEND";
inline constexpr const char *kCaptureBackendVariable = "SUITE_CAPTURE_BACKEND";

enum class BackendChoice { Real, Virtual };

BackendChoice backendChoice(const char *variable);

inline bool virtualBackendChosen(const char *variable) {
    return backendChoice(variable) == BackendChoice::Virtual;
}

} // namespace platform
