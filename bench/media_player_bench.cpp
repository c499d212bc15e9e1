// The player against FFmpeg's own decoder: CPU seconds spent per second of
// a 640 x 480 recording (written by the asset writer, with tape noise)
// played in real time to an
// output paced by its own IO thread, with every picture converted for the
// preview, beside "ffmpeg -i FILE -f null -" decoding the same file in the
// same run. Counters: each one's CPU seconds per second and their ratio.

#include "Platform/app/notification_center.h"
#include "Platform/audio/virtual_audio_hardware.h"
#include "Platform/media/media_player.h"
#include "tests/support/marked_recording.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
    // Ten seconds with tape noise, as the TQ500 path records them.
    testing_support::MarkedRecording recording;
    recording.pictures = kPictures;
    recording.noise = 24;
    std::string error;
    if (!recording.write(path, &error)) {
        state.SkipWithError(("the recording could not be written: " + error).c_str());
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
