// The built Sondel recording as a user records, driven through its test
// hook on the test run's X server: its saved input (the test services'
// PulseAudio with a 997 Hz sine source of the test's own, or the simulated
// TQ500), its meters moving, Record and Stop with the question answered,
// the row the recording makes, and SIGTERM while it records; the state the
// program publishes (input, recording, rows, last recording) follows. The
// program ends with status 0, leaving a complete MP3 of the tone and its
// settings saved; with the TQ500 its capture session has ended, with the
// session's end line in the log.
//
// Nothing else runs beside these: they load sound devices and hold the
// simulated TQ500.

#include "tests/support/media_probe.h"
#include "tests/support/programs/program_driver.h"
#include "tests/support/pulse_server.h"
#include "tests/support/qt_application.h"
#include "tests/support/tone_frequency.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>

namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr const char *kWindow = "window";

struct Recorder {
    std::shared_ptr<ProgramHome> home = std::make_shared<ProgramHome>();
    std::filesystem::path recordings = home->home() / "recordings";

    // Sondel's settings before it starts: the input's name and the folder.
    explicit Recorder(const std::string &device) {
        std::filesystem::create_directories(home->config());
        std::filesystem::create_directories(recordings);
        std::ofstream(home->config() / "ZAVRIKPalindor.conf")
            << "[General]\nAudioDeviceName=" << device
            << "\nAudioRecordFolder=" << recordings.string() << "\n";
    }
    std::string settings() const { return readFile(home->config() / "ZAVRIKPalindor.conf"); }
    std::set<std::filesystem::path> mp3Files() const {
        std::set<std::filesystem::path> found;
        for (const auto &entry : std::filesystem::directory_iterator(recordings))
            if (entry.path().extension() == ".mp3")
                found.insert(entry.path());
        return found;
    }
};

bool shown(const WidgetState &widget) {
    return widget.visible;
}

// Sondel's window is up with the input chosen, and its meters move once
// the sound has faded in.
testing::AssertionResult listensTo(ProgramDriver &sondel, const std::string &input) {
    if (testing::AssertionResult hooked = sondel.waitForHook(); !hooked)
        return hooked;
    if (!sondel.waitFor("audioCombo", shown, 30s, kWindow))
        return testing::AssertionFailure() << "no window: " << sondel.lastError();
    if (const std::string chosen = sondel.text("audioCombo", kWindow); chosen != input)
        return testing::AssertionFailure() << "the input is " << chosen;
    if (const auto published = sondel.state("input"); published != input)
        return testing::AssertionFailure()
               << "the input published is " << published.value_or("none");
    const std::optional<std::string> first = sondel.png("levL", kWindow);
    if (!first)
        return testing::AssertionFailure() << sondel.lastError();
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(100ms);
        if (sondel.png("levL", kWindow) != first)
            return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "the meters stand still";
}

// Record clicked: the stop button shows and the file is there.
testing::AssertionResult startRecording(ProgramDriver &sondel, const Recorder &recorder) {
    const size_t before = recorder.mp3Files().size();
    if (testing::AssertionResult clicked = sondel.click("btnRecord", kWindow); !clicked)
        return clicked;
    if (!sondel.waitFor("btnStop", shown, 5s, kWindow))
        return testing::AssertionFailure() << "no stop button: " << sondel.lastError();
    if (recorder.mp3Files().size() != before + 1)
        return testing::AssertionFailure() << "no new recording";
    if (const auto recording = sondel.state("recording"); recording != "1")
        return testing::AssertionFailure() << "recording is " << recording.value_or("unpublished");
    return testing::AssertionSuccess();
}

// The recording decodes to its end; its sound.
ProbedStream completeRecording(const std::filesystem::path &file) {
    const ProbedFile probed = probeMediaFile(file, true);
    EXPECT_TRUE(probed.opened) << probed.error;
    EXPECT_TRUE(probed.audio.has_value());
    if (!probed.audio)
        return {};
    EXPECT_EQ(probed.audio->codec, "mp3");
    EXPECT_EQ(probed.audio->decodeErrors, 0);
    EXPECT_EQ(ffprobeErrors(file), "");
    return *probed.audio;
}

std::string kilobytes(const std::filesystem::path &file) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f KB",
                  static_cast<double>(std::filesystem::file_size(file)) / 1024.0);
    return text;
}

TEST(SondelRecording, OnTheSoundServerARecordingBecomesARowAndSigtermLeavesTheWholeMp3) {
    SKIP_UNDER_THREAD_SANITIZER(); // the program runs Qt's xcb and D-Bus threads
    if (pactl("info").empty())
        GTEST_SKIP() << "no PulseAudio server reachable (scripts/test starts one)";
    SineSource sine("sondel_program_sine", 997, "SondelSine");
    ASSERT_TRUE(sine.loaded());
    Recorder recorder("SondelSine");
    ProgramOptions options;
    options.home = recorder.home;
    ProgramDriver sondel(SUITE_SONDEL_PROGRAM, options);
    ASSERT_TRUE(listensTo(sondel, "SondelSine"));
    EXPECT_EQ(sondel.state("recording"), "0");
    EXPECT_EQ(sondel.state("rows"), "0");
    EXPECT_EQ(sondel.state("lastRecording"), "");

    // Three seconds, then Stop and OK to its question: a row.
    ASSERT_TRUE(startRecording(sondel, recorder));
    const std::filesystem::path first = *recorder.mp3Files().begin();
    std::this_thread::sleep_for(3400ms);
    ASSERT_TRUE(sondel.click("btnStop", kWindow));
    const std::optional<AlertState> question = sondel.waitForAlert();
    ASSERT_TRUE(question) << sondel.lastError();
    EXPECT_EQ(question->text, "Do you want to stop recording?");
    ASSERT_TRUE(sondel.answerAlert(true));
    const auto table = sondel.waitFor(
        "tableView", [](const WidgetState &t) { return t.rows.size() == 1; }, 5s, kWindow);
    ASSERT_TRUE(table) << sondel.lastError();
    EXPECT_EQ(table->rows[0],
              (std::vector<std::string>{first.filename().string(), kilobytes(first), "00:00:03"}));
    EXPECT_EQ(sondel.state("rows"), "1");
    EXPECT_EQ(sondel.state("recording"), "0");
    EXPECT_EQ(sondel.state("lastRecording"), first.string());
    EXPECT_TRUE(sondel.saveScreenshot("sondel_program_recorded", {}, kWindow));
    const ProbedStream stopped = completeRecording(first);
    EXPECT_NEAR(strongestFrequency(stopped.channel0, 1, stopped.sampleRate, 900, 1100, 0.25), 997.0,
                2.0);

    // Recording again, ended by SIGTERM.
    ASSERT_TRUE(startRecording(sondel, recorder));
    std::this_thread::sleep_for(2s);
    kill(sondel.pid(), SIGTERM);
    EXPECT_EQ(sondel.waitForExit(), 0);
    std::set<std::filesystem::path> files = recorder.mp3Files();
    files.erase(first);
    ASSERT_EQ(files.size(), 1u);
    const ProbedStream ended = completeRecording(*files.begin());
    EXPECT_GT(ended.durationSeconds, 1.5);
    EXPECT_NEAR(strongestFrequency(ended.channel0, 1, ended.sampleRate, 900, 1100, 0.25), 997.0,
                2.0);
    EXPECT_NE(recorder.settings().find("AudioDeviceName=SondelSine"), std::string::npos)
        << recorder.settings();
}

TEST(SondelRecording, OnTheTQ500SigtermWhileRecordingEndsTheSessionAndLeavesTheWholeMp3) {
    SKIP_UNDER_THREAD_SANITIZER();
    Recorder recorder("ZAVRIK TQ500");
    ProgramOptions options;
    options.home = recorder.home;
    options.tq500Simulator = true;
    options.audioBackend = "virtual"; // the monitoring output
    ProgramDriver sondel(SUITE_SONDEL_PROGRAM, options);
    ASSERT_TRUE(listensTo(sondel, "ZAVRIK TQ500"));

    ASSERT_TRUE(startRecording(sondel, recorder));
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(sondel.saveScreenshot("sondel_program_recording_tq500", {}, kWindow));
    kill(sondel.pid(), SIGTERM);
    EXPECT_EQ(sondel.waitForExit(), 0);
    const ProbedStream audio = completeRecording(*recorder.mp3Files().begin());
    EXPECT_GT(audio.durationSeconds, 2.5);

    // The capture session ended before the program did.
    const std::string log = readFile(recorder.home->home() / "Library" / "Logs" / "ZAVRIK_KTW.log");
    EXPECT_NE(log.find("run thread ending"), std::string::npos) << log;
}

} // namespace
