#include "Tavrel/Device/TQ500/packet_parse.h"

#include "Tavrel/Device/TQ500/Device.h"
#include "Tavrel/Device/TQ500/alog.h"

#include <algorithm>
#include <bit>
#include <cstring>

// The stream's samples are little-endian; they are handed on as they are.
static_assert(std::endian::native == std::endian::little);

namespace {

// Gathers `samples` samples (silence when `data` is null) block by block, so
// that any length fits: every full block goes to the hook and the rest
// carries over.
void gather(Device &d, const unsigned char *data, uint64_t samples) {
    while (samples > 0) {
        const unsigned long room =
            Device::kAudioBufSamples - static_cast<unsigned long>(d.audio_count);
        const auto n = static_cast<unsigned long>(std::min<uint64_t>(room, samples));
        if (data) {
            memcpy(d.audio_buf + d.audio_count, data, n * sizeof(short));
            data += n * sizeof(short);
        } else {
            memset(d.audio_buf + d.audio_count, 0, n * sizeof(short));
        }
        samples -= n;
        d.audio_count += static_cast<int>(n);
        if (d.audio_count == static_cast<int>(Device::kAudioBufSamples)) {
            d.audio_count = 0;
            d.audio_samples_delivered += Device::kAudioBufSamples;
            d.hook.call(&d, d.audio_buf, Device::kAudioBlockFrames, Device::kAudioChannels);
        }
    }
}

} // namespace

IOReturn packet_parse_audio(Device *device, const platform::IsocFrame *frame,
                            const unsigned char *data) {
    const IOReturn status = frame->status();
    if (status != kIOReturnSuccess && status != kIOReturnUnderrun)
        return status;

    // The sound of the microframes that brought no packet (lost on the bus,
    // or passed over while the reader resynchronised), and of a block the
    // reader discarded, keeps its place as silence: the session's sound
    // keeps real time, and the pictures' capture positions with it.
    Device &d = *device;
    const uint64_t stamp = frame->frTimeStamp;
    constexpr uint64_t kSlot = Device::kMicroframeMicroseconds;
    if (d.audio_last_stamp != Device::kNoStamp && stamp > d.audio_last_stamp + kSlot + kSlot / 2) {
        const uint64_t missing = (stamp - d.audio_last_stamp + kSlot / 2) / kSlot - 1;
        d.audio_silence_owed +=
            missing * Device::kAudioFramesPerMicroframe * Device::kAudioChannels;
    }
    d.audio_last_stamp = stamp;
    if (d.audio_silence_owed > 0) {
        alogf("audio lost on the way: %llu frames kept as silence",
              static_cast<unsigned long long>(d.audio_silence_owed / Device::kAudioChannels));
        gather(d, nullptr, d.audio_silence_owed);
        d.audio_silence_owed = 0;
    }
    gather(d, data, frame->frActCount / sizeof(short));

    const auto gathered =
        static_cast<int64_t>((d.audio_samples_delivered + static_cast<uint64_t>(d.audio_count)) /
                             Device::kAudioChannels);
    d.audio_bus_origin.store(static_cast<int64_t>(kSlot) * gathered -
                                 Device::kAudioFramesPerMicroframe * static_cast<int64_t>(stamp),
                             std::memory_order_relaxed);
    return kIOReturnSuccess;
}
