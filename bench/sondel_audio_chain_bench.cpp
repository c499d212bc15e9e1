// The recorder's two processing stages on an hour of 48 kHz stereo float in
// 512-frame buffers, as the input delivers it, and the controller's whole
// chain (analyzer, noise reduction on, monitoring pipe, MP3 encoder) while
// it records. The counter "x_realtime" is the hour's length divided by the
// CPU time spent: multiples of real time on one core; "core_percent" the
// share of one core the chain takes at real time.

#include "Platform/app/clock.h"
#include "Platform/app/preferences.h"
#include "Platform/audio/virtual_audio_hardware.h"
#include "Sondel/Controller/SondelController.h"
#include "Sondel/NoiseReduction.h"
#include "Sondel/Sondel/AudioPreview/AudioAnalyzer.h"
#include "bench/ratio.h"
#include "tests/support/audio_buffers.h"

#include <filesystem>
#include <time.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kChannels = 2;
constexpr int kBufferFrames = 512;
constexpr double kAudioSeconds = 3600.0;
// 3600 s at 48,000 frames a second is 172,800,000 frames, exactly 337,500 buffers of 512. With a
// buffer size that does not divide the hour, the integer division would drop the rest while the
// counter still credited 3600 s.
constexpr size_t kBuffersPerHour = static_cast<size_t>(kAudioSeconds * kRate) / kBufferFrames;
// Ten seconds of programme (a tone over quiet noise), played round and round.
constexpr size_t kSourceFrames = 10 * 48000;

// Built on the first call and shared from then on. The seed is fixed, so runs of one build process
// the same samples; both channels carry the same tone but draw their own noise.
const std::vector<float> &source() {
    static const std::vector<float> samples = [] {
        std::mt19937 rng(2024);
        std::normal_distribution<float> noise(0.0f, 0.003f);
        std::vector<float> s(kSourceFrames * kChannels);
        for (size_t f = 0; f < kSourceFrames; ++f) {
            const double tone = 0.4 * std::sin(2.0 * std::numbers::pi * 440.0 * f / kRate);
            for (int c = 0; c < kChannels; ++c)
                s[f * kChannels + c] = static_cast<float>(tone) + noise(rng);
        }
        return s;
    }();
    return samples;
}

// Copies buffer `index` of the endless source into `buffer`.
void nextBuffer(size_t index, std::vector<float> &buffer) {
    const std::vector<float> &s = source();
    // 480,000 / 512 is 937.5, so 937 whole buffers are played and the last 256 source frames are
    // never reached. Buffer 937 starts again at frame 0, which keeps the copy inside the source.
    const size_t buffersInSource = kSourceFrames / kBufferFrames;
    const size_t at = (index % buffersInSource) * kBufferFrames * kChannels;
    std::memcpy(buffer.data(), s.data() + at, buffer.size() * sizeof(float));
}

void setRealTimeCounter(benchmark::State &state) {
    state.counters["x_realtime"] = benchmark::Counter(
        kAudioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The list points at the vector's own samples, so it must not outlive the vector or a resize of
// it. Both channels are interleaved in one buffer: 512 frames of 2 floats make 4,096 bytes.
AudioBufferList listOver(std::vector<float> &buffer) {
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {kChannels, static_cast<uint32_t>(buffer.size() * sizeof(float)),
                        buffer.data()};
    return list;
}

// The source is built before the loop, so generating it is not timed. Setting up the analyzer and
// copying in each buffer are.
void BM_AudioAnalyzerHour(benchmark::State &state) {
    (void)source();
    std::vector<float> buffer(kBufferFrames * kChannels);
    for (auto _ : state) {
        AudioAnalyzer analyzer;
        analyzer.SetAnalysisFormat(2000, testing_support::floatStreamFormat(kChannels, kRate));
        analyzer.SetInputGain(true, 1.0f);
        AudioLevelFrame frame;
        for (size_t b = 0; b < kBuffersPerHour; ++b) {
            nextBuffer(b, buffer);
            AudioBufferList list = listOver(buffer);
            analyzer.DoAnalyze(list, nullptr);
            // 14 buffers of 512 frames last 7,168 / 48,000 s, about 0.149 s.
            if (b % 14 == 0) // the meters' 0.15 s tick
                analyzer.GetLevelFrame(frame);
        }
        benchmark::DoNotOptimize(frame);
    }
    setRealTimeCounter(state);
}
BENCHMARK(BM_AudioAnalyzerHour)->Unit(benchmark::kSecond)->Iterations(1);

// The same list is handed in and then offered for the output, so whatever the stage leaves in the
// buffer is overwritten by the next nextBuffer call. The sum of the results is kept alive so that
// the calls cannot be optimised away.
void BM_NoiseReductionHour(benchmark::State &state) {
    (void)source();
    std::vector<float> buffer(kBufferFrames * kChannels);
    for (auto _ : state) {
        CNoiseReduction stage;
        stage.SetReductionLevel(0.0f);
        stage.StartReduction();
        size_t passed = 0;
        for (size_t b = 0; b < kBuffersPerHour; ++b) {
            nextBuffer(b, buffer);
            AudioBufferList list = listOver(buffer);
            stage.PutAudioBufferList(list);
            passed += stage.GetAudioBufferList(list);
        }
        benchmark::DoNotOptimize(passed);
    }
    setRealTimeCounter(state);
}
// One iteration already covers an hour of audio, so the library is kept from repeating it.
BENCHMARK(BM_NoiseReductionHour)->Unit(benchmark::kSecond)->Iterations(1);

// What the controller needs beside the audio: nothing happens on its timers
// or alerts during the hour.
class IdleScheduler final : public platform::Scheduler {
public:
    TimerID scheduleAfter(std::chrono::nanoseconds, Callback) override { return ++mNext; }
    TimerID scheduleEvery(std::chrono::nanoseconds, Callback) override { return ++mNext; }
    void cancel(TimerID) override {}

private:
    TimerID mNext = 0;
};

class PlentyOfSpace final : public ui::FreeSpace {
public:
    uint64_t freeSpaceFromFileOnDrive(const std::string &) const override { return 1ull << 40; }
};

class SilentAlerts final : public ui::Alerts {
public:
    ui::AlertAnswer ask(const std::string &, bool) override { return {}; }
    bool dismissOpenAlert(int) override { return false; }
    int openAlertCount() const override { return 0; }
};

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The controller recording an hour from a 48 kHz stereo input with noise
// reduction on, fed and drained as the devices would: each input buffer
// through the chain, then an output request of the same length.
void BM_SondelChainHour(benchmark::State &state) {
    (void)source();
    platform::VirtualAudioHardware hardware;
    platform::ScopedAudioHardware installed(hardware);
    for (auto direction : {platform::AudioDirection::Input, platform::AudioDirection::Output}) {
        platform::VirtualDeviceSettings settings;
        settings.name = direction == platform::AudioDirection::Input ? "Bench In" : "Bench Out";
        settings.direction = direction;
        settings.keepsOutput = false;
        hardware.addDevice(settings);
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "sondel_chain_bench";
    std::filesystem::create_directories(folder);
    platform::MemoryPreferenceDomain prefs;
    platform::ScopedPreferenceDomain domain(platform::SharedSuiteName, prefs);
    prefs.setString("AudioRecordFolder", folder.string());
    prefs.setInteger("bNosieReduction", 1);

    std::vector<float> buffer(kBufferFrames * kChannels);
    std::vector<float> output(kBufferFrames * kChannels);
    double cpu = 0.0;
    for (auto _ : state) {
        IdleScheduler scheduler;
        SilentAlerts alerts;
        PlentyOfSpace freeSpace;
        AudioAnalyzer analyzer;
        CEncoder encoder;
        CNoiseReduction reduction;
        sondel::SondelControllerServices services{scheduler, platform::systemClock(), alerts,
                                                  freeSpace};
        services.runOnMainThread = [](std::function<void()>) {};
        services.processing = {&analyzer, &encoder, &reduction};
        sondel::SondelController controller(services);
        controller.setUp();
        controller.onClickStartRecord(0, 0, 0);
        if (!controller.isRecording()) {
            state.SkipWithError("cannot open the recording");
            break;
        }
        const double started = threadCpuSeconds();
        AudioTimeStamp time;
        for (size_t b = 0; b < kBuffersPerHour; ++b) {
            nextBuffer(b, buffer);
            AudioBufferList in = listOver(buffer);
            controller.audioInputDidReceiveBufferList(nullptr, &in, &time);
            AudioBufferList out = listOver(output);
            controller.audioOutputDidRequestBufferList(nullptr, &out, &time);
        }
        controller.stopRecording();
        cpu += threadCpuSeconds() - started;
        controller.releaseAudioController();
    }
    std::filesystem::remove_all(folder);
    setRealTimeCounter(state);
    const double perRecordedSecond =
        cpu / (kAudioSeconds * static_cast<double>(state.iterations()));
    state.counters["cpu_s_per_recorded_s"] = perRecordedSecond;
    state.counters["core_percent"] = 100.0 * perRecordedSecond;
}
BENCHMARK(BM_SondelChainHour)->Unit(benchmark::kSecond)->Iterations(1);
SUITE_BENCH_RATIO("BM_SondelChainHour/iterations:1", "BM_CEncoderHour/iterations:1");

} // namespace
