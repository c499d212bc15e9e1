#include "Tavrel/Device/TQ500/packet_parse.h"

#include "Tavrel/Device/TQ500/Device.h"

#include <algorithm>
#include <bit>
#include <cstring>

// The stream's samples are little-endian; they are handed on as they are.
static_assert(std::endian::native == std::endian::little);

IOReturn packet_parse_audio(Device *device, const platform::IsocFrame *frame,
                            const unsigned char *data) {
    const IOReturn status = frame->status();
    if (status != kIOReturnSuccess && status != kIOReturnUnderrun)
        return status;

    // Block by block, so that a packet of any length fits: every full block
    // goes to the hook and the rest carries over.
    Device &d = *device;
    unsigned long samples = frame->frActCount / sizeof(short);
    while (samples > 0) {
        const unsigned long room =
            Device::kAudioBufSamples - static_cast<unsigned long>(d.audio_count);
        const unsigned long n = std::min(room, samples);
        memcpy(d.audio_buf + d.audio_count, data, n * sizeof(short));
        data += n * sizeof(short);
        samples -= n;
        d.audio_count += static_cast<int>(n);
        if (d.audio_count == static_cast<int>(Device::kAudioBufSamples)) {
            d.audio_count = 0;
            d.audio_samples_delivered += Device::kAudioBufSamples;
            d.hook.call(device, d.audio_buf, Device::kAudioBlockFrames, Device::kAudioChannels);
        }
    }
    const auto gathered =
        static_cast<int64_t>((d.audio_samples_delivered + static_cast<uint64_t>(d.audio_count)) /
                             Device::kAudioChannels);
    d.audio_bus_origin.store(gathered - Device::kAudioFramesPerMicroframe *
                                            (static_cast<int64_t>(d.audio_microframe) + 1),
                             std::memory_order_relaxed);
    return kIOReturnSuccess;
}
