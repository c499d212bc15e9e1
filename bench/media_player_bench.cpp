// The player against FFmpeg's own decoder: CPU seconds spent per second of
// a 640 x 480 recording (noisy, as from tape) played in real time to an
// output paced by its own IO thread, with every picture converted for the
// preview, beside "ffmpeg -i FILE -f null -" decoding the same file in the
// same run. Counters: each one's CPU seconds per second and their ratio.

#include "Platform/app/notification_center.h"
#include "Platform/audio/virtual_audio_hardware.h"
#include "Platform/media/asset_writer.h"
#include "Platform/media/media_player.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

using namespace platform;

constexpr int kPictures = 300; // 10 s at 29.97 pictures a second

double cpuSeconds(const rusage &usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool waitUntilReady(const AssetWriterInput &input) {
    for (int i = 0; i < 100000 && !input.isReadyForMoreMediaData(); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return input.isReadyForMoreMediaData();
}

// Ten seconds of noisy pictures and a tone, as the TQ500 path records them.
bool writeRecording(const std::filesystem::path &path) {
    std::mt19937 random(1);
    std::vector<std::vector<uint8_t>> pictures(8, std::vector<uint8_t>(640 * 480 * 2));
    for (auto &picture : pictures)
        for (size_t i = 0; i < picture.size(); ++i)
            picture[i] = uint8_t((i % 2 ? 128 : 110) + int(random() % 24));
    AudioStreamBasicDescription description{48000, kAudioFormatLinearPCM, 9, 8, 1, 8, 2, 32, 0};
    auto audioFormat = makeAudioFormatDescription(description, nullptr);
    auto writer = AssetWriter::create(path.string(), AssetFileType::MPEG4);
    auto video = AssetWriterInput::createVideo({640, 480, 4194304, PixelAspectRatio{100, 100}});
    AudioSettings audioSettings;
    audioSettings.bitRate = 131072;
    audioSettings.sampleRate = 48000;
    audioSettings.numberOfChannels = 2;
    auto audio = AssetWriterInput::createAudio(audioSettings);
    if (!writer || !video || !audio)
        return false;
    auto adaptor = PixelBufferAdaptor::create(video, {640, 480, kCVPixelFormatType_422YpCbCr8});
    writer->addInput(video);
    writer->addInput(audio);
    writer->startWriting();
    writer->startSessionAtSourceTime(kMediaTimeZero);
    int64_t audioFrames = 0;
    for (int n = 0; n < kPictures; ++n) {
        for (; audioFrames * 30000 < int64_t(n + 1) * 1001 * 48000; audioFrames += 400) {
            auto tone = std::make_shared<std::vector<uint8_t>>(400 * 8);
            auto *samples = reinterpret_cast<float *>(tone->data());
            for (int i = 0; i < 400; ++i)
                samples[2 * i] = samples[2 * i + 1] =
                    0.25f * float(std::sin(2 * M_PI * 440.0 * double(audioFrames + i) / 48000.0));
            waitUntilReady(*audio);
            audio->appendSampleBuffer(SampleBuffer::createForAudio(
                tone, audioFormat, 400,
                {{makeMediaTime(1, 48000), makeMediaTime(audioFrames, 48000), kMediaTimeInvalid}}));
        }
        waitUntilReady(*video);
        PixelBufferRef buffer;
        adaptor->pixelBufferPool()->createPixelBuffer(&buffer);
        const auto &picture = pictures[size_t(n) % pictures.size()];
        for (size_t y = 0; y < 480; ++y)
            std::memcpy(buffer->baseAddress() + y * buffer->bytesPerRow(),
                        picture.data() + y * 1280, 1280);
        adaptor->appendPixelBuffer(buffer, makeMediaTime(1001 * int64_t(n), 30000));
    }
    writer->finishWriting();
    return writer->status() == AssetWriterStatus::Completed;
}

// CPU seconds of "ffmpeg -i path -f null -", or a negative number.
double ffmpegDecodeSeconds(const std::filesystem::path &path) {
    const std::string file = path.string();
    const char *argv[] = {"ffmpeg",     "-nostdin", "-v",   "error", "-i",
                          file.c_str(), "-f",       "null", "-",     nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "ffmpeg", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return -1.0;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    return cpuSeconds(usage);
}

// What the playback page's view asks for: every picture at 640 x 480.
class PreviewSizedSink final : public PlayerFrameSink {
public:
    PictureSize pictureSize() override { return {640, 480}; }
    void displayPicture(const PlayerPicture &) override { ++pictures; }
    std::atomic<int> pictures{0};
};

void BM_MediaPlayerPlaying640x480(benchmark::State &state) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("suite-bench-player-" + std::to_string(getpid()) + ".mp4");
    std::filesystem::remove(path);
    if (!writeRecording(path)) {
        state.SkipWithError("the recording could not be written");
        return;
    }
    VirtualAudioHardware hardware;
    VirtualDeviceSettings settings;
    settings.name = "Speakers";
    settings.uid = "speakers";
    settings.direction = AudioDirection::Output;
    settings.sampleRate = 48000;
    settings.runsOwnIOThread = true;
    hardware.addDevice(settings);
    ScopedAudioHardware installed(hardware);

    double playerPerSecond = 0.0, ffmpegPerSecond = 0.0, seconds = 0.0;
    for (auto _ : state) {
        const double ffmpeg = ffmpegDecodeSeconds(path);
        if (ffmpeg < 0.0) {
            state.SkipWithError("ffmpeg did not decode the recording");
            break;
        }
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        std::atomic<bool> ended{false};
        ObserverRegistration end(NotificationCenter::defaultCenter(),
                                 MediaPlayerItemDidPlayToEndTimeNotification, nullptr,
                                 [&](const Notification &) { ended = true; });
        PreviewSizedSink sink;
        {
            MediaPlayerRef player = MediaPlayer::createWithPath(path.string());
            if (!player) {
                state.SkipWithError("the player did not open the recording");
                break;
            }
            seconds = platform::seconds(player->currentItem()->duration());
            player->setFrameSink(&sink);
            player->play();
            while (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            player->setFrameSink(nullptr);
        }
        getrusage(RUSAGE_SELF, &after);
        playerPerSecond = (cpuSeconds(after) - cpuSeconds(before)) / seconds;
        ffmpegPerSecond = ffmpeg / seconds;
        state.counters["pictures_shown"] = double(sink.pictures.load());
    }
    std::filesystem::remove(path);
    if (ffmpegPerSecond > 0.0) {
        state.counters["player_cpu_s_per_s"] = playerPerSecond;
        state.counters["ffmpeg_cpu_s_per_s"] = ffmpegPerSecond;
        state.counters["ratio"] = playerPerSecond / ffmpegPerSecond;
        std::printf("player %.4f CPU s per s, ffmpeg decode %.4f CPU s per s: ratio %.3f\n",
                    playerPerSecond, ffmpegPerSecond, playerPerSecond / ffmpegPerSecond);
    }
}
BENCHMARK(BM_MediaPlayerPlaying640x480)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
