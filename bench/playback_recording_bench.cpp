// A minute of the TQ500 path recorded through the playback controller as
// fast as the writer takes it: the simulator's synthetic picture and a tone,
// handed over as the device hands them (each picture painted into a ring of
// four frames and given to the picture hook as it completes, 400-frame
// audio blocks on the audio hook), the video thread paced by the audio
// clock, each picture and its sound handed over once the writer is ready,
// so nothing is dropped.
// Counters: how many times real time the recording runs, and the process's
// CPU time (every thread: controller, encoders, muxer) per recorded second.
// The USB engine's own cost is BM_EngineCaptureSecond's.

#include "Platform/app/clock.h"
#include "Platform/audio/virtual_audio_hardware.h"
#include "Platform/usb/simulated_stream.h"
#include "Tavrel/AV/RKPlaybackController.h"
#include "Tavrel/Device/RKDevice.h"
#include "Tavrel/Device/TQ500/AudioHook.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned long kFrameBytes = 640 * 480 * 2;
constexpr uint64_t kMinuteOfFrames = 1798; // 60 s at 30000/1001 frames a second

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec * 1e-9;
}

// The simulator's picture in a four-frame ring (frame n painted into the
// buffer getFrame names for it) and its tone pushed on the hook.
class SimulatedInput final : public RKDevice {
public:
    SimulatedInput() : mRing(4 * kFrameBytes) {}

    int startPlayback() override { return 0; }
    int stopPlayback() override { return 0; }
    int setFormat(int) override { return 0; }
    int getResolutionX(unsigned long *x, unsigned long *y) override {
        *x = 640;
        *y = 480;
        return 0;
    }
    int getBufs(unsigned char **bufs, unsigned long *size, unsigned long *count) override {
        *bufs = mRing.data();
        *size = kFrameBytes;
        *count = 4;
        return 0;
    }
    int getFrame(unsigned long *index) override {
        *index = mCompleted.load() % 4;
        return 0;
    }
    void setAudioHook(AudioHook fn, void *ctx) override { mHook.set(fn, ctx); }
    void setPictureHook(PictureHook fn, void *ctx) override { mPictureHook.set(fn, ctx); }
    bool sessionEnded(IOReturn *) override { return false; }

    // Picture n (the next) painted into its ring buffer and completed.
    void completePicture(uint64_t n) {
        class Picture final : public RKPicture {
        public:
            Picture(uint64_t position, const uint8_t *frame) : RKPicture(position), mFrame(frame) {}
            void copyTo(uint8_t *dst, size_t bytesPerRow) const override {
                for (size_t row = 0; row < 480; ++row)
                    std::copy(mFrame + row * 1280, mFrame + (row + 1) * 1280,
                              dst + row * bytesPerRow);
            }

        private:
            const uint8_t *mFrame;
        };
        uint8_t line[platform::kVideoLineBytes];
        uint8_t *frame = mRing.data() + n % 4 * kFrameBytes;
        for (int row = 0; row < 480; ++row) {
            mPicture.fillLine(n, row, line);
            std::copy(line + 80, line + 80 + 1280, frame + row * 1280);
        }
        mPictureHook.call(this, Picture(platform::SyncMarks::firstAudioFrameOf(n), frame));
        mCompleted = n + 1;
    }
    uint64_t completed() const { return mCompleted.load(); }

    // The sound up to audio frame `due`, in 400-frame blocks.
    void pushSoundUpTo(uint64_t due) {
        short samples[800];
        while (mPushed < due) {
            const size_t frames = std::min<uint64_t>(400, due - mPushed);
            mTone.fillFrames(mPushed, frames, samples);
            mHook.call(this, samples, frames, 2);
            mPushed += frames;
        }
    }

private:
    std::vector<uint8_t> mRing;
    platform::SyntheticPicture mPicture;
    platform::ToneAudio mTone{1000.0, 0.25};
    AudioHookSlot mHook;
    PictureHookSlot mPictureHook;
    uint64_t mPushed = 0;
    std::atomic<uint64_t> mCompleted{0};
};

std::shared_ptr<SimulatedInput> gInput;

// The video thread's waits play the device: once the writer is ready, the
// sound up to where the next picture ends, and that picture completes.
// Pictures from `last` on wait until allowed.
class WriterPacedClock final : public platform::Clock {
public:
    WriterPacedClock(RKPlaybackController &controller, SimulatedInput &input)
        : mController(controller), mInput(input) {}

    void allowUntil(uint64_t last) {
        std::lock_guard<std::mutex> lock(mMutex);
        mLast = last;
        mChanged.notify_all();
    }
    // Until the video thread waits before frame `last`.
    void waitForLast() {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [&] { return mWaitingBefore >= mLast; });
    }
    // Waits no more.
    void finish() {
        std::lock_guard<std::mutex> lock(mMutex);
        mFinished = true;
        mChanged.notify_all();
    }

    std::chrono::nanoseconds now() const override { return {}; }
    void sleepFor(std::chrono::nanoseconds) override {
        const uint64_t next = mInput.completed();
        {
            std::unique_lock<std::mutex> lock(mMutex);
            if (next >= mLast && !mFinished) {
                mWaitingBefore = next;
                mChanged.notify_all();
                mChanged.wait(lock, [&] { return mFinished || next < mLast; });
            }
            if (mFinished)
                return;
        }
        while (mController.isRecording() && !mController.isReadyForMoreMediaData())
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        mInput.pushSoundUpTo(platform::SyncMarks::firstAudioFrameOf(next + 1));
        mInput.completePicture(next);
    }

private:
    RKPlaybackController &mController;
    SimulatedInput &mInput;
    std::mutex mMutex;
    std::condition_variable mChanged;
    uint64_t mLast = 0;
    uint64_t mWaitingBefore = 0;
    bool mFinished = false;
};

void BM_PlaybackRecordingMinute(benchmark::State &state) {
    // The controller's log lines stay out of the user's log.
    std::optional<std::string> home;
    if (const char *value = getenv("HOME"))
        home = value;
    unsetenv("HOME");
    platform::VirtualAudioHardware hardware; // no output: monitoring is silent
    platform::ScopedAudioHardware installedHardware(hardware);
    gInput = std::make_shared<SimulatedInput>();
    ScopedDeviceClasses classes(
        {{"Simulated", [] { return true; }, [] { return RKDeviceRef(gInput); }}});
    const auto path = std::filesystem::temp_directory_path() /
                      ("suite-bench-playback-" + std::to_string(getpid()) + ".mp4");
    double wall = 0.0;
    double cpu = 0.0;
    {
        RKPlaybackController controller;
        WriterPacedClock clock(controller, *gInput);
        platform::ScopedClock installedClock(clock);
        clock.allowUntil(3);
        controller.startPlaying();
        clock.waitForLast();
        for (auto _ : state) {
            std::filesystem::remove(path);
            controller.setVideoAspectratioH(4, 3);
            const auto started = std::chrono::steady_clock::now();
            const double cpuStarted = processCpuSeconds();
            if (controller.startRecordingToPath(path.string()) != 0) {
                state.SkipWithError("the recording did not start");
                break;
            }
            clock.allowUntil(gInput->completed() + kMinuteOfFrames);
            clock.waitForLast();
            if (controller.stopRecording() != platform::AssetWriterStatus::Completed)
                state.SkipWithError(controller.lastRecordingError().c_str());
            wall +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            cpu += processCpuSeconds() - cpuStarted;
        }
        clock.finish();
        controller.stopPlaying();
    }
    gInput.reset();
    std::filesystem::remove(path);
    if (home)
        setenv("HOME", home->c_str(), 1);
    const double recorded = double(kMinuteOfFrames) * 1001.0 / 30000.0 * double(state.iterations());
    state.counters["times_real_time"] = recorded / wall;
    state.counters["cpu_s_per_recorded_s"] = cpu / recorded;
}
BENCHMARK(BM_PlaybackRecordingMinute)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
