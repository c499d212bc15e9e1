// Capture sessions on the simulated TQ500 with its chips' register model and
// the audio processor's program in place, the driver's own waits on a
// virtual clock:
// - BM_ChipStackBringUp: one bring-up of the chip stack and its teardown
//   (about 5,000 control requests, the program upload among them);
// - BM_EngineCaptureSecond: one second of capture through the whole engine
//   on the virtual bus clock: a session started (bring-up included), both
//   readers parsing into the frame ring and the audio hook until a second
//   of sound (120 blocks) has arrived, then stopped. To be read beside the
//   bare read of the same second on two reader threads
//   (BM_SimulatedCaptureSecond); "seconds_per_second" is the sound captured
//   per second of run time.
// Both are measured in real time (the work is on the engine's threads or
// behind control requests).
#include "Platform/app/clock.h"
#include "Platform/usb/simulated_chip_registers.h"
#include "Platform/usb/simulated_tq500.h"
#include "Tavrel/Device/TQ500/Device.h"
#include "Tavrel/Device/TQ500/chip_stack.h"
#include "Tavrel/Device/TQ500/hw.h"
#include "tests/support/audio_firmware_image.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace {

constexpr int kBlocksPerSecond = 48000 / 400;

// An environment variable set (or unset) for the lifetime of the object.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const char *value) : mName(name) {
        if (const char *old = getenv(name))
            mOld = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (mOld)
            setenv(mName, mOld->c_str(), 1);
        else
            unsetenv(mName);
    }

private:
    const char *mName;
    std::optional<std::string> mOld;
};

// The simulated device, its chips, the program image in a temporary data
// home and a virtual clock for the driver's waits; the driver's log lines
// stay out of the user's log.
class BenchSession {
public:
    BenchSession() {
        char pattern[] = "/tmp/suite_bench_XXXXXX";
        mDataHome = mkdtemp(pattern);
        mDataHomeVariable.emplace("XDG_DATA_HOME", mDataHome.c_str());
        testing_support::writeAudioFirmwareImage(mDataHome);
        sim.addControlRequestHandler(chips);
        UsbServiceRef service;
        usb_find(kTQ500VendorID, kTQ500ProductID, &service);
        usb_device_get(service, &device);
    }
    ~BenchSession() { std::filesystem::remove_all(mDataHome); }
    // The simulator and the chips keep every request: let them go.
    void clearRecords() {
        sim.clearControlRequests();
        chips->clearTranscript();
    }

    ScopedVariable home{"HOME", nullptr};
    platform::SimulatedTq500 sim;
    std::shared_ptr<platform::SimulatedChipRegisters> chips =
        std::make_shared<platform::SimulatedChipRegisters>();
    ScopedUsbHost host{sim};
    platform::VirtualClock clock;
    platform::ScopedClock driverClock{clock};
    UsbDeviceRef device;

private:
    std::filesystem::path mDataHome;
    std::optional<ScopedVariable> mDataHomeVariable;
};

void BM_ChipStackBringUp(benchmark::State &state) {
    BenchSession session;
    UsbInterfaceRef video;
    session.device->open();
    usbd_interface_open(session.device.get(), platform::SimulatedTq500::kVideoInterface, &video);
    Device *owner = new Device;
    owner->init();
    size_t requests = 0;
    for (auto _ : state) {
        ChipStack *stack = nullptr;
        Varnel *decoder = nullptr;
        if (chip_stack_bring_up(owner, video.get(), &stack, &decoder) != kIOReturnSuccess)
            state.SkipWithError("bring-up failed");
        chip_stack_tear_down(&stack);
        requests = session.sim.controlRequests().size();
        session.clearRecords();
    }
    state.counters["requests"] = static_cast<double>(requests);
    owner->release();
    video->close();
    session.device->close();
}
BENCHMARK(BM_ChipStackBringUp)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    BenchSession session;
    Device *engine = new Device;
    engine->init(session.device);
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
        session.clearRecords();
    }
    engine->release();
    state.counters["seconds_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineCaptureSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
