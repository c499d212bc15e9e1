#pragma once

// The device audio callback and the slot that holds one registered hook.

#include "Tavrel/Device/TQ500/HookSlot.h"

#include <type_traits>

// Called on the device's audio thread with `frames` x `channels` interleaved
// signed 16-bit samples in host order (400 frames of 2 channels at 48,000 Hz
// from the TQ500). `device` is the object the hook was registered with. The
// samples belong to the caller and are valid only during the call: copy what
// is needed before returning. A slow hook delays the next isochronous read.
using AudioHook = void (*)(void *ctx, void *device, const short *samples, unsigned long frames,
                           unsigned long channels);

// The audio thread calls the slot's pair: call(device, samples, frames,
// channels). Once set() returns, the previous pair is no longer running.
using AudioHookSlot = HookSlot<void *, const short *, unsigned long, unsigned long>;
static_assert(std::is_same_v<AudioHookSlot::Hook, AudioHook>);
