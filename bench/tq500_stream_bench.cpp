// The TQ500 video parser and the frame publication, each against memcpy of
// the same bytes measured in the same run.
#include "bench/ratio.h"

#include "Tavrel/Device/TQ500/Device.h"
#include "Tavrel/Device/TQ500/packet_parse.h"

#include "tests/support/tq500_stream.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

using namespace testing_support;

constexpr size_t kMaxVideoPacket = 3 * 1024; // the video pipe's packet size

struct FreeDevice {
    void operator()(Device *d) const { d->release(); }
};
using DevicePtr = std::unique_ptr<Device, FreeDevice>;

// A Device whose init line does not go to the user's log.
DevicePtr makeDevice() {
    std::optional<std::string> home;
    if (const char *value = getenv("HOME"))
        home = value;
    unsetenv("HOME");
    DevicePtr device(new Device);
    const bool ok = device->init();
    if (home)
        setenv("HOME", home->c_str(), 1);
    if (!ok)
        std::abort();
    return device;
}

// One frame as the device sends it: two fields of 240 active lines and 22
// blanking lines each, cut into packets of arbitrary sizes up to the pipe's.
struct VideoStream {
    VideoStream() {
        const std::vector<uint8_t> picture = makeTestPicture(1);
        appendVideoFrame(bytes, picture.data(), {22, 0});
        packets.emplace(cutIntoPackets(
            bytes, randomPacketSizes(bytes.size(), 1, kMaxVideoPacket, 7), kMaxVideoPacket));
    }
    std::vector<uint8_t> bytes;
    std::optional<PacketList> packets;
};

const VideoStream &videoStream() {
    static const VideoStream stream;
    return stream;
}

void BM_ParseVideoFrame(benchmark::State &state) {
    const VideoStream &stream = videoStream();
    const PacketList &packets = *stream.packets;
    DevicePtr device = makeDevice();
    auto parseFrame = [&] {
        for (size_t j = 0; j < packets.size(); ++j)
            packet_parse_video(device.get(), packets.frame(j), packets.data(j));
    };
    // From the second pass on, every pass completes a frame.
    parseFrame();
    for (auto _ : state) {
        parseFrame();
        benchmark::ClobberMemory();
    }
    if (device->frames_pending == 0)
        state.SkipWithError("no frame completed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.bytes.size()));
}
BENCHMARK(BM_ParseVideoFrame);

void BM_MemcpyVideoFrame(benchmark::State &state) {
    const std::vector<uint8_t> &bytes = videoStream().bytes;
    std::vector<uint8_t> out(bytes.size());
    for (auto _ : state) {
        memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_MemcpyVideoFrame);
SUITE_BENCH_RATIO("BM_ParseVideoFrame", "BM_MemcpyVideoFrame");

// Publication: the blend of 479 rows and the rotation, under the lock.
void BM_PublishFrame(benchmark::State &state) {
    DevicePtr device = makeDevice();
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(device->frame_lock);
            device->frames_pending = 1;
        }
        unsigned long index = 0;
        device->getFrame(&index);
        benchmark::DoNotOptimize(index);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PublishFrame);

void BM_MemcpyBlendedRows(benchmark::State &state) {
    const size_t bytes = (Device::kFrameHeight - 1) * Device::kFrameRowBytes;
    std::vector<uint8_t> in(bytes, 0x80), out(bytes);
    for (auto _ : state) {
        memcpy(out.data(), in.data(), bytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyBlendedRows);
SUITE_BENCH_RATIO("BM_PublishFrame", "BM_MemcpyBlendedRows");

} // namespace
