// The built Sondel recording as a user records, on the test run's X server:
// its saved input (the test services' PulseAudio with a 997 Hz sine source
// of the test's own, or the simulated TQ500), its meters moving, the record
// button clicked, and SIGTERM while it records. The program ends with
// status 0, leaving a complete MP3 of the tone and its settings saved; with
// the TQ500 its capture session has ended, with its end line in the log.
//
// Nothing else runs beside these: they load sound devices and hold the
// simulated TQ500.

#include "tests/programs/x_session.h"
#include "tests/support/media_probe.h"
#include "tests/support/pulse_server.h"
#include "tests/support/qt_application.h"
#include "tests/support/screens.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tone_frequency.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// The skin's size and the controls the test uses, from its top left.
constexpr int kFrameHeight = 520;
const QRect kLevelMeter(24, 26, 30, 200);
const QPoint kRecordButton(360 + 44, 28 + 44);

struct ProgramRun {
    TempDir home;
    std::filesystem::path config = home.path() / "config";
    std::filesystem::path recordings = home.path() / "recordings";

    // Sondel's settings before it starts: the input's name and the folder.
    void saveSettings(const std::string &device) {
        std::filesystem::create_directories(config);
        std::filesystem::create_directories(recordings);
        std::ofstream(config / "ZAVRIKPalindor.conf")
            << "[General]\nAudioDeviceName=" << device
            << "\nAudioRecordFolder=" << recordings.string() << "\n";
    }
    std::string settings() const { return readFile(config / "ZAVRIKPalindor.conf"); }
    std::vector<std::filesystem::path> mp3Files() const {
        std::vector<std::filesystem::path> found;
        for (const auto &entry : std::filesystem::directory_iterator(recordings))
            if (entry.path().extension() == ".mp3")
                found.push_back(entry.path());
        return found;
    }
};

// Starts Sondel, waits for its window and its meters to move, clicks
// Record, lets it record for `seconds` and sends SIGTERM; the exit status
// (nullopt when something on the way failed).
std::optional<int> recordThenTerminate(ProgramRun &run, const std::vector<std::string> &environment,
                                       const char *screenshot) {
    XServer x;
    EXPECT_TRUE(x.connected()) << "no X server on DISPLAY";
    std::vector<std::string> env = environment;
    env.push_back("XDG_CONFIG_HOME=" + run.config.string());
    const pid_t pid = start(SUITE_SONDEL_PROGRAM, run.home.path().string(), env);
    EXPECT_GT(pid, 0);
    if (pid <= 0)
        return std::nullopt;
    const KillAtEnd ends(pid);

    std::optional<xcb_window_t> window;
    QImage shown;
    for (auto end = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < end && !showsTitleBarOverFrame(shown, 42);
         std::this_thread::sleep_for(50ms)) {
        if (!window)
            window = x.windowOf(pid);
        if (window)
            shown = x.grab(*window);
    }
    EXPECT_TRUE(showsTitleBarOverFrame(shown, 42)) << "no window shown";
    if (!window)
        return std::nullopt;
    const int frameTop = shown.height() - kFrameHeight;

    // The meters move once the sound has faded in.
    const QImage first = shown.copy(kLevelMeter.translated(0, frameTop));
    bool moved = false;
    for (auto end = std::chrono::steady_clock::now() + 15s;
         !moved && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(100ms))
        moved = x.grab(*window).copy(kLevelMeter.translated(0, frameTop)) != first;
    EXPECT_TRUE(moved) << "the meters stand still";

    x.raise(*window);
    x.click(*window, kRecordButton.x(), kRecordButton.y() + frameTop);
    EXPECT_TRUE(waitUntil([&] { return !run.mp3Files().empty(); }, 5000ms)) << "not recording";
    std::this_thread::sleep_for(3s);
    x.grab(*window).save(QString::fromStdString(screenshotPath(screenshot).string()));
    kill(pid, SIGTERM);
    return waitForExit(pid, 30s);
}

// The recording decodes to its end.
ProbedStream completeRecording(const ProgramRun &run) {
    const std::vector<std::filesystem::path> files = run.mp3Files();
    EXPECT_EQ(files.size(), 1u);
    if (files.empty())
        return {};
    const ProbedFile probed = probeMediaFile(files[0], true);
    EXPECT_TRUE(probed.opened) << probed.error;
    EXPECT_TRUE(probed.audio.has_value());
    if (!probed.audio)
        return {};
    EXPECT_EQ(probed.audio->codec, "mp3");
    EXPECT_EQ(probed.audio->decodeErrors, 0);
    EXPECT_EQ(ffprobeErrors(files[0]), "");
    // Three seconds and what the start and the signal's way add.
    EXPECT_GT(probed.audio->durationSeconds, 2.5);
    EXPECT_LT(probed.audio->durationSeconds, 6.0);
    return *probed.audio;
}

TEST(SondelRecording, OnTheSoundServerSigtermWhileRecordingLeavesTheWholeMp3) {
    SKIP_UNDER_THREAD_SANITIZER(); // the program runs Qt's xcb and D-Bus threads
    if (pactl("info").empty())
        GTEST_SKIP() << "no PulseAudio server reachable (scripts/test starts one)";
    LoadedModule sink("module-null-sink sink_name=sondel_program_tone rate=48000");
    LoadedModule tone("module-sine sink=sondel_program_tone frequency=997");
    LoadedModule sine("module-remap-source master=sondel_program_tone.monitor "
                      "source_name=sondel_program_sine "
                      "source_properties=device.description=SondelSine");
    ASSERT_TRUE(sink.loaded() && tone.loaded() && sine.loaded());
    ProgramRun run;
    run.saveSettings("SondelSine");

    EXPECT_EQ(recordThenTerminate(run, {"SUITE_AUDIO_BACKEND="}, "sondel_program_recording"), 0);
    const ProbedStream audio = completeRecording(run);
    EXPECT_NEAR(strongestFrequency(audio.channel0, 1, audio.sampleRate, 900, 1100, 0.25), 997.0,
                2.0);
    EXPECT_NE(run.settings().find("AudioDeviceName=SondelSine"), std::string::npos)
        << run.settings();
}

TEST(SondelRecording, OnTheTQ500SigtermWhileRecordingEndsTheSessionAndLeavesTheWholeMp3) {
    SKIP_UNDER_THREAD_SANITIZER();
    ProgramRun run;
    run.saveSettings("ZAVRIK TQ500");

    EXPECT_EQ(recordThenTerminate(run, {}, "sondel_program_recording_tq500"), 0);
    completeRecording(run);
    // The capture session ended before the program did.
    std::istringstream log(readFile(run.home.path() / "Library" / "Logs" / "ZAVRIK_KTW.log"));
    bool ended = false;
    for (std::string line; std::getline(log, line);)
        ended = ended || line.find("run thread ending") != std::string::npos;
    EXPECT_TRUE(ended) << readFile(run.home.path() / "Library" / "Logs" / "ZAVRIK_KTW.log");
}

} // namespace
