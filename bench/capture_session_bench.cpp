// One second of capture through the whole engine on the simulated TQ500's
// virtual bus clock: a session started, both readers parsing into the frame
// ring and the audio hook until a second of sound (120 blocks) has arrived,
// then stopped. Measured in real time (the work is on the engine's
// threads), to be read beside the bare read of the same second on two
// reader threads (BM_SimulatedCaptureSecond); "seconds_per_second" is the
// sound captured per second of run time.
#include "Platform/usb/simulated_tq500.h"
#include "Tavrel/Device/TQ500/Device.h"
#include "Tavrel/Device/TQ500/hw.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace {

constexpr int kBlocksPerSecond = 48000 / 400;

// Counts audio blocks and wakes the waiter at a second's worth.
struct SecondOfSound {
    static void hook(void *ctx, void *, const short *, unsigned long, unsigned long) {
        auto *self = static_cast<SecondOfSound *>(ctx);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (++self->blocks == kBlocksPerSecond)
            self->arrived.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait(lock, [&] { return blocks >= kBlocksPerSecond; });
    }
    std::mutex mutex;
    std::condition_variable arrived;
    int blocks = 0;
};

void BM_EngineCaptureSecond(benchmark::State &state) {
    // The driver's log lines stay out of the user's log.
    std::optional<std::string> home;
    if (const char *value = getenv("HOME"))
        home = value;
    unsetenv("HOME");
    platform::SimulatedTq500 sim;
    ScopedUsbHost host(sim);
    UsbServiceRef service;
    UsbDeviceRef device;
    usb_find(kTQ500VendorID, kTQ500ProductID, &service);
    usb_device_get(service, &device);
    Device *engine = new Device;
    engine->init(device);
    unsigned long frames = 0;
    for (auto _ : state) {
        SecondOfSound sound;
        engine->setAudioHook(SecondOfSound::hook, &sound);
        engine->startPlayback();
        sound.wait();
        engine->stopPlayback();
        unsigned long index = 0;
        engine->getFrame(&index);
        benchmark::DoNotOptimize(frames += index);
    }
    engine->release();
    state.counters["seconds_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (home)
        setenv("HOME", home->c_str(), 1);
}
BENCHMARK(BM_EngineCaptureSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
