// The capture layer's cost against the recording it feeds: CPU seconds (the
// whole process) per second of 640 x 480 capture, in real time.
// - BM_CaptureSession640x480IntoMP4Writer: the scripted V4L2 node (YUYV at
//   29.97 pictures a second) and 48 kHz stereo sound from virtual audio
//   hardware, through a capture session and its movie file output into the
//   recording page's MP4Writer;
// - BM_MP4Writer640x480Alone: the same pictures and sound handed to an
//   MP4Writer straight from the benchmark's thread, at the same pace.
// The ratio of the two is printed; the capture layer's own share is
// (ratio - 1) / ratio, also given as the counter capture_share_percent of
// the first once the second has run (run them together). To be read beside
// BM_AssetWriter640x480Noisy, the writer alone as fast as it goes.

#include "Platform/audio/virtual_audio_hardware.h"
#include "Platform/capture/movie_file_output.h"
#include "Platform/capture/scripted_v4l2_device.h"
#include "Platform/capture/system_capture_backend.h"
#include "Tavrel/AV/MP4Writer.h"
#include "bench/ratio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

using namespace platform;
using Steady = std::chrono::steady_clock;

constexpr double kSeconds = 10.0;
constexpr const char *kUsbDevice = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

std::filesystem::path benchFile(const char *name) {
    return std::filesystem::temp_directory_path() /
           ("suite-bench-" + std::to_string(getpid()) + "-" + name + ".mp4");
}

double gWriterAloneCpuPerSecond = 0.0;

// Hands the samples on as the recording page does.
struct PageFeed : CaptureSampleBufferDelegate {
    explicit PageFeed(MP4Writer &target) : writer(target) {}
    void captureOutputDidOutputSampleBuffer(CaptureMovieFileOutput *, const SampleBufferRef &sample,
                                            const CaptureConnectionRef &) override {
        if (sample->mediaType() == MediaType::Video) {
            writer.setVideoFormatDescriptionRef(sample->videoFormatDescription());
            writer.addVideoSample(sample);
        } else {
            writer.setAudioFormatDescriptionRef(sample->audioFormatDescription());
            writer.addAudioSample(sample);
        }
    }
    MP4Writer &writer;
};

void BM_CaptureSession640x480IntoMP4Writer(benchmark::State &state) {
    ScriptedV4l2Device kernel;
    ScriptedV4l2NodeSettings node;
    node.usbDevice = kUsbDevice;
    node.formats = {{V4L2_PIX_FMT_YUYV, {{640, 480}}, std::nullopt}};
    kernel.addNode(node);
    VirtualAudioHardware audio;
    VirtualDeviceSettings sound;
    sound.name = "ZAVRIK LM52";
    sound.uid = "lm52";
    sound.direction = AudioDirection::Input;
    sound.registryPath = std::string(kUsbDevice) + "/sound";
    sound.runsOwnIOThread = true;
    audio.addDevice(sound);
    SystemCaptureBackend backend(kernel, kernel, audio);
    const auto devices = backend.devicesWithMediaType(CaptureMediaType::Muxed);
    if (devices.empty()) {
        state.SkipWithError("no device");
        return;
    }
    const auto path = benchFile("capture");
    double cpu = 0.0;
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
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the formats arrive
        if (writer.startRecordingToPath(path.string()) != 0)
            state.SkipWithError("the writer did not start");
        const double before = processSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
        cpu = processSeconds() - before;
        writer.stopRecording();
        session.stopRunning();
        output->setSampleBufferDelegate(nullptr);
    }
    std::filesystem::remove(path);
    state.counters["cpu_seconds_per_second"] = cpu / kSeconds;
    if (gWriterAloneCpuPerSecond > 0.0)
        state.counters["capture_share_percent"] =
            100.0 * (cpu / kSeconds - gWriterAloneCpuPerSecond) / (cpu / kSeconds);
}

void BM_MP4Writer640x480Alone(benchmark::State &state) {
    // The scripted node's pictures, as the capture layer hands them.
    std::vector<PixelBufferRef> pictures;
    for (int k = 0; k < 16; ++k) {
        PixelBufferRef picture;
        PixelBuffer::create(640, 480, kCVPixelFormatType_422YpCbCr8_yuvs, &picture);
        for (size_t y = 0; y < 480; ++y)
            for (size_t x = 0; x < 640; ++x) {
                uint8_t *p = picture->baseAddress() + y * picture->bytesPerRow() + x * 2;
                p[0] = (x >= size_t(k) * 40 && x < size_t(k) * 40 + 40) ? 210 : 90;
                p[1] = 128;
            }
        pictures.push_back(picture);
    }
    const auto video = makeVideoFormatDescription(kCVPixelFormatType_422YpCbCr8_yuvs, 640, 480);
    const auto sound = makeAudioFormatDescription(floatInterleavedDescription(48000, 2), nullptr);
    auto silence = std::make_shared<const std::vector<uint8_t>>(480 * 8, 0);
    const auto path = benchFile("alone");
    double cpu = 0.0;
    for (auto _ : state) {
        std::filesystem::remove(path);
        MP4Writer writer;
        writer.setVideoFormatDescriptionRef(video);
        writer.setAudioFormatDescriptionRef(sound);
        if (writer.startRecordingToPath(path.string()) != 0)
            state.SkipWithError("the writer did not start");
        const double before = processSeconds();
        const auto start = Steady::now();
        const int64_t origin =
            std::chrono::duration_cast<std::chrono::microseconds>(start.time_since_epoch()).count();
        int64_t blocks = 0;
        for (int64_t n = 0; n < int64_t(kSeconds * 30000 / 1001); ++n) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(n * 1001000 / 30));
            for (; blocks * 480 * 30000 < (n + 1) * 1001 * 48000; ++blocks)
                writer.addAudioSample(SampleBuffer::createForAudio(
                    silence, sound, 480,
                    {{makeMediaTime(1, 48000),
                      makeMediaTime(origin * 48 / 1000 + blocks * 480, 48000),
                      kMediaTimeInvalid}}));
            writer.addVideoSample(SampleBuffer::createForImageBuffer(
                pictures[size_t(n % 16)], video,
                {makeMediaTime(1001, 30000), makeMediaTime(origin + n * 1001000 / 30, 1000000),
                 kMediaTimeInvalid}));
        }
        cpu = processSeconds() - before;
        writer.stopRecording();
    }
    std::filesystem::remove(path);
    gWriterAloneCpuPerSecond = cpu / kSeconds;
    state.counters["cpu_seconds_per_second"] = cpu / kSeconds;
}

// The reference first, so the capture's share can be given.
BENCHMARK(BM_MP4Writer640x480Alone)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_CaptureSession640x480IntoMP4Writer)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
SUITE_BENCH_RATIO("BM_CaptureSession640x480IntoMP4Writer/iterations:1/process_time/real_time",
                  "BM_MP4Writer640x480Alone/iterations:1/process_time/real_time");

} // namespace
