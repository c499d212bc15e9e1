// One second of the simulated TQ500's stream read through the driver's
// frame lists (usbi_pipe_read, usb_frame_wait) on the virtual bus clock:
// the video pipe alone, and video and audio on two reader threads as in a
// capture session. The video pipe against copying the same video bytes; the
// counter "seconds_per_second" is the stream time read per second of run time.
#include "bench/ratio.h"

#include "Platform/usb/simulated_tq500.h"
#include "Tavrel/Device/TQ500/hw.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::IsocFrame;
using platform::SimulatedTq500;

constexpr unsigned kPackets = 256;
constexpr int kListsPerSecond = 8000 / kPackets; // 31.25: 31 lists of 32 ms

// Keeps the driver's log lines out of the user's log.
struct NoLog {
    NoLog() {
        if (const char *value = getenv("HOME"))
            home = value;
        unsetenv("HOME");
    }
    ~NoLog() {
        if (home)
            setenv("HOME", home->c_str(), 1);
    }
    std::optional<std::string> home;
};

// Reads `lists` frame lists on a pipe the way the capture engine's readers
// do; returns the bytes received.
size_t readLists(platform::UsbInterface *interface, unsigned char pipe, unsigned long long margin,
                 int lists) {
    IsocFrame *frames[2] = {};
    unsigned char *data[2] = {};
    RunLoopSourceRef sources[2];
    unsigned short maxPacket = 0;
    usbi_pipe_max_packet_size(interface, pipe, &maxPacket);
    for (int k = 0; k < 2; ++k)
        usbi_framelist_create(interface, pipe, kPackets, &frames[k], &data[k], &sources[k]);
    unsigned long long frame = 0;
    size_t bytes = 0;
    for (int pass = 0, k = 0; pass < lists + 2; ++pass, k = 1 - k) {
        for (unsigned j = 0; j < kPackets; ++j) {
            const IsocFrame *packet = usb_frame_wait(&frames[k][j]);
            if (packet->status() == kIOReturnSuccess || packet->status() == kIOReturnUnderrun)
                bytes += packet->frActCount;
        }
        benchmark::DoNotOptimize(data[k]);
        if (frame == 0) {
            usbi_get_bus_frame_number(interface, &frame);
            frame += margin;
        }
        usbi_pipe_read(interface, pipe, frames[k], data[k], kPackets, &frame);
    }
    for (int k = 0; k < 2; ++k)
        usbi_framelist_destroy(interface, &frames[k], &data[k], kPackets, &sources[k]);
    return bytes;
}

struct Session {
    Session() : host(sim) {
        UsbServiceRef service;
        usb_find(kTQ500VendorID, kTQ500ProductID, &service);
        usb_device_get(service, &device);
        device->open();
        usbd_interface_open(device.get(), 3, &video);
        usbi_set_alt_interface(video.get(), 3);
    }
    NoLog noLog;
    SimulatedTq500 sim;
    ScopedUsbHost host;
    UsbDeviceRef device;
    UsbInterfaceRef video;
};

void countStreamTime(benchmark::State &state) {
    state.counters["seconds_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SimulatedVideoSecond(benchmark::State &state) {
    for (auto _ : state) {
        Session session;
        benchmark::DoNotOptimize(readLists(session.video.get(), 1, 100, kListsPerSecond));
    }
    countStreamTime(state);
}
BENCHMARK(BM_SimulatedVideoSecond)->Unit(benchmark::kMillisecond);

void BM_SimulatedCaptureSecond(benchmark::State &state) {
    for (auto _ : state) {
        Session session;
        std::thread audio([&] {
            UsbInterfaceRef interface;
            unsigned char pipe = 0;
            usbd_find_pipe(session.device.get(), 2, 1, platform::kUsbIsochronous, platform::kUsbIn,
                           &interface, &pipe);
            benchmark::DoNotOptimize(readLists(interface.get(), pipe, 0, kListsPerSecond));
        });
        benchmark::DoNotOptimize(readLists(session.video.get(), 1, 100, kListsPerSecond));
        audio.join();
    }
    countStreamTime(state);
}
BENCHMARK(BM_SimulatedCaptureSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

// Copying one second of video bytes (30000/1001 frames of 480 lines of
// 1,444 bytes) in packet-sized pieces.
void BM_CopyVideoSecond(benchmark::State &state) {
    const size_t bytes = static_cast<size_t>(480.0 * 1444 * 30000 / 1001);
    std::vector<unsigned char> from(bytes, 0x10), to(3072 * kPackets);
    for (auto _ : state) {
        for (size_t offset = 0; offset < bytes; offset += 3072) {
            const size_t n = std::min<size_t>(3072, bytes - offset);
            std::memcpy(to.data() + offset % to.size(), from.data() + offset, n);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyVideoSecond)->Unit(benchmark::kMillisecond);

SUITE_BENCH_RATIO("BM_SimulatedVideoSecond", "BM_CopyVideoSecond");

} // namespace
