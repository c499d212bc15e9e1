#pragma once

// The device picture callback, what it is handed and the slot that holds one
// registered hook.

#include "Tavrel/Device/TQ500/HookSlot.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// A picture the device has just completed. It exists only during the hook's
// call: copy what is needed before returning.
class RKPicture {
public:
    // A capture position that is not known.
    static constexpr uint64_t kUnknownPosition = UINT64_MAX;

    explicit RKPicture(uint64_t capturePosition) : mCapturePosition(capturePosition) {}

    // Where the picture began on the session's sound: the number of audio
    // frames delivered through the audio hook, counted from the session's
    // start, that had been captured when its first field began.
    // kUnknownPosition when its start was not seen (the first picture after
    // the reader (re)synchronised, or before any sound came).
    uint64_t capturePosition() const { return mCapturePosition; }

    // Copies the picture as the preview shows it (640 x 480 pixels, Cb Y0 Cr
    // Y1, 1,280 bytes a row) into 480 rows `bytesPerRow` (at least 1,280)
    // apart from `dst`.
    virtual void copyTo(uint8_t *dst, size_t bytesPerRow) const = 0;

protected:
    ~RKPicture() = default;

private:
    uint64_t mCapturePosition;
};

// Called on the device's video thread once for every picture it completes,
// in order, with `device` the object the hook was registered with. A slow
// hook delays the video reader: it must copy and return, never wait for
// another thread.
using PictureHook = void (*)(void *ctx, void *device, const RKPicture &picture);

// The video thread calls the slot's pair: call(device, picture). Once set()
// returns, the previous pair is no longer running.
using PictureHookSlot = HookSlot<void *, const RKPicture &>;
static_assert(std::is_same_v<PictureHookSlot::Hook, PictureHook>);
