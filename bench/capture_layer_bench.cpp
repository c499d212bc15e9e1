// The capture layer's cost in a recording of the system-driver path: CPU
// seconds per second of 640 x 480 capture, in real time, from the scripted
// V4L2 node (YUYV at 29.97 pictures a second) and 48 kHz stereo sound of
// virtual audio hardware, through a capture session and its movie file
// output into the recording page's MP4Writer (to be read beside
// BM_AssetWriter640x480Noisy, the writer alone as fast as it goes).
// Counters:
// - cpu_seconds_per_second: the whole process;
// - layer_cpu_seconds_per_second: the capture layer's own threads (the
//   V4L2 streaming thread and the output's delivery thread), less what
//   they spend inside the scripted kernel (its picture copy stands for the
//   device's DMA) and inside the writer, plus the whole of every sound
//   cycle (the virtual device's tone included, so an upper bound);
// - capture_share_percent: the second as a share of the first;
// - video_ms, delivery_ms, sound_ms: the layer's part of each of those
//   threads over the run, and kernel_ms, writer_ms, tone_ms what was left
//   out of them (the scripted kernel, the writer, the virtual tone).

#include "Platform/audio/virtual_audio_hardware.h"
#include "Platform/capture/movie_file_output.h"
#include "Platform/capture/scripted_v4l2_device.h"
#include "Platform/capture/system_capture_backend.h"
#include "Tavrel/AV/MP4Writer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace platform;
using Steady = std::chrono::steady_clock;

constexpr double kSeconds = 10.0;
constexpr const char *kUsbDevice = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";

int64_t cpuNanoseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// CPU time of the calling thread spent in a scope, added to a total.
class ThreadCpuScope {
public:
    explicit ThreadCpuScope(std::atomic<int64_t> &total)
        : mTotal(total), mStart(cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID)) {}
    ~ThreadCpuScope() { mTotal += cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID) - mStart; }

private:
    std::atomic<int64_t> &mTotal;
    const int64_t mStart;
};

std::atomic<clockid_t> *rememberThread(std::atomic<clockid_t> &clock) {
    if (clock.load() == 0) {
        clockid_t id;
        if (pthread_getcpuclockid(pthread_self(), &id) == 0)
            clock.store(id);
    }
    return &clock;
}

// The scripted node, with the time spent inside it counted, and the
// streaming thread (the one that polls) noted.
class MeasuredKernel final : public V4l2Kernel {
public:
    explicit MeasuredKernel(ScriptedV4l2Device &device) : mDevice(device) {}
    int open(const char *path, int flags) override { return mDevice.open(path, flags); }
    int close(int fd) override { return mDevice.close(fd); }
    int ioctl(int fd, unsigned long request, void *argument) override {
        ThreadCpuScope scope(inside);
        return mDevice.ioctl(fd, request, argument);
    }
    void *mmap(void *address, size_t length, int protection, int flags, int fd,
               off_t offset) override {
        return mDevice.mmap(address, length, protection, flags, fd, offset);
    }
    int munmap(void *address, size_t length) override { return mDevice.munmap(address, length); }
    int poll(struct pollfd *fds, unsigned long count, int timeout) override {
        rememberThread(streamingThread);
        ThreadCpuScope scope(inside);
        return mDevice.poll(fds, count, timeout);
    }

    std::atomic<int64_t> inside{0};
    std::atomic<clockid_t> streamingThread{0};

private:
    ScriptedV4l2Device &mDevice;
};

// Hands the samples on as the recording page does, with the time spent in
// the writer counted.
struct PageFeed : CaptureSampleBufferDelegate {
    explicit PageFeed(MP4Writer &target) : writer(target) {}
    void captureOutputDidOutputSampleBuffer(CaptureMovieFileOutput *, const SampleBufferRef &sample,
                                            const CaptureConnectionRef &) override {
        rememberThread(deliveryThread);
        ThreadCpuScope scope(inWriter);
        if (sample->mediaType() == MediaType::Video) {
            writer.setVideoFormatDescriptionRef(sample->videoFormatDescription());
            writer.addVideoSample(sample);
        } else {
            writer.setAudioFormatDescriptionRef(sample->audioFormatDescription());
            writer.addAudioSample(sample);
        }
    }
    MP4Writer &writer;
    std::atomic<int64_t> inWriter{0};
    std::atomic<clockid_t> deliveryThread{0};
};

void BM_CaptureSession640x480IntoMP4Writer(benchmark::State &state) {
    ScriptedV4l2Device device;
    ScriptedV4l2NodeSettings node;
    node.usbDevice = kUsbDevice;
    node.formats = {{V4L2_PIX_FMT_YUYV, {{640, 480}}, std::nullopt}};
    device.addNode(node);
    MeasuredKernel kernel(device);
    VirtualAudioHardware audio;
    VirtualDeviceSettings sound;
    sound.name = "ZAVRIK LM52";
    sound.uid = "lm52";
    sound.direction = AudioDirection::Input;
    sound.registryPath = std::string(kUsbDevice) + "/sound";
    const AudioDeviceID soundDevice = audio.addDevice(sound);
    SystemCaptureBackend backend(kernel, device, audio);
    const auto devices = backend.devicesWithMediaType(CaptureMediaType::Muxed);
    if (devices.empty()) {
        state.SkipWithError("no device");
        return;
    }
    // What one sound cycle costs the virtual device itself (its tone), to be
    // left out of the layer's share.
    double deviceCycleNanoseconds = 0.0;
    {
        AudioDeviceIOProcID proc = 0;
        audio.createIOProcID(
            soundDevice,
            [](AudioDeviceID, const AudioBufferList *, const AudioTimeStamp *, AudioBufferList *,
               const AudioTimeStamp *, void *) {},
            nullptr, proc);
        audio.startDevice(soundDevice, proc);
        // Paced as in the run, so its caches are as cold.
        std::atomic<int64_t> spent{0};
        auto due = Steady::now();
        for (int i = 0; i < 100; ++i, due += std::chrono::milliseconds(10)) {
            std::this_thread::sleep_until(due);
            ThreadCpuScope scope(spent);
            audio.runIOCycles(soundDevice, 1);
        }
        audio.destroyIOProcID(soundDevice, proc);
        deviceCycleNanoseconds = double(spent) / 100.0;
    }
    const auto path = std::filesystem::temp_directory_path() /
                      ("suite-bench-capture-" + std::to_string(getpid()) + ".mp4");
    double process = 0.0, layer = 0.0;
    for (auto _ : state) {
        std::filesystem::remove(path);
        auto input = CaptureDeviceInput::create(devices.front(), nullptr);
        CaptureSession session;
        auto output = std::make_shared<CaptureMovieFileOutput>();
        MP4Writer writer;
        PageFeed feed(writer);
        output->setSampleBufferDelegate(&feed);
        session.setSessionPreset(CaptureSessionPreset::Preset640x480);
        session.addInput(input);
        session.addOutput(output);
        session.startRunning();
        // The sound's IO cycles, every 10 ms on a thread of the bench's own.
        std::atomic<bool> stop{false};
        std::atomic<int64_t> inSound{0};
        std::atomic<int64_t> cyclesRun{0};
        std::thread cycles([&] {
            for (auto due = Steady::now(); !stop; due += std::chrono::milliseconds(10)) {
                std::this_thread::sleep_until(due);
                ThreadCpuScope scope(inSound);
                audio.runIOCycles(soundDevice, 1);
                ++cyclesRun;
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the formats arrive
        if (writer.startRecordingToPath(path.string()) != 0)
            state.SkipWithError("the writer did not start");
        auto threads = [&] {
            return cpuNanoseconds(kernel.streamingThread) - kernel.inside +
                   cpuNanoseconds(feed.deliveryThread) - feed.inWriter + inSound -
                   int64_t(deviceCycleNanoseconds * double(cyclesRun));
        };
        const int64_t processBefore = cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID);
        const int64_t layerBefore = threads();
        std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
        layer = double(threads() - layerBefore) * 1e-9;
        state.counters["video_ms"] =
            double(cpuNanoseconds(kernel.streamingThread) - kernel.inside) * 1e-6;
        state.counters["kernel_ms"] = double(kernel.inside) * 1e-6;
        state.counters["delivery_ms"] =
            double(cpuNanoseconds(feed.deliveryThread) - feed.inWriter) * 1e-6;
        state.counters["writer_ms"] = double(feed.inWriter) * 1e-6;
        state.counters["sound_ms"] = double(inSound) * 1e-6;
        state.counters["tone_ms"] = deviceCycleNanoseconds * double(cyclesRun) * 1e-6;
        process = double(cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore) * 1e-9;
        stop = true;
        cycles.join();
        writer.stopRecording();
        session.stopRunning();
        output->setSampleBufferDelegate(nullptr);
    }
    std::filesystem::remove(path);
    state.counters["cpu_seconds_per_second"] = process / kSeconds;
    state.counters["layer_cpu_seconds_per_second"] = layer / kSeconds;
    state.counters["capture_share_percent"] = 100.0 * layer / process;
}
BENCHMARK(BM_CaptureSession640x480IntoMP4Writer)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

} // namespace
