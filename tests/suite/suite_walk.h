#pragma once

// The suite walked as a user walks it: Portiq started with a home, a sound
// server and a runtime folder of the walk's own (the simulated TQ500's lock
// lives in the runtime folder, so only the walk's programs share that
// device), its button pressed, and the program it opens driven through its
// test hook by the objectNames of its widgets.
//
// The sound server offers a null sink as the default output and a 997 Hz
// sine source ("Sine 997 Hz"); a test adds the null source described
// "ZAVRIK LM52" when it wants the LM52's sound input. Every program's
// standard error goes to one file; at the end of each test it is read for
// sanitizer reports (sanitizer_reports.h): a ThreadSanitizer report naming
// our code, or any other sanitizer's report, fails the test; reports naming
// only the libraries are printed in brief and kept whole in the build
// tree's sanitizer-reports/<test>.txt.
//
// Each helper that waits says, when it fails, which widget or state it
// waited for and what it saw last.
//
// One thread (the test's).

#include "tests/support/media_probe.h"
#include "tests/support/private_pulse_server.h"
#include "tests/support/programs/program_driver.h"
#include "tests/support/programs/program_texts.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace suite_walk {

using namespace std::chrono_literals;
using testing_support::ProgramDriver;
using testing_support::ProgramOptions;
using Limit = testing_support::HookClient::Limit;

inline constexpr const char *kWindow = "window";
// One picture of the recordings, 1001/30000 s.
inline constexpr double kFrameSeconds = 1001.0 / 30000.0;

// Under ThreadSanitizer the programs run several times slower than real
// time: what depends on keeping up with it is checked only without.
#ifdef __SANITIZE_THREAD__
inline constexpr bool kKeepsUpWithRealTime = false;
#else
inline constexpr bool kKeepsUpWithRealTime = true;
#endif

inline std::string text(const char *program, const char *key) {
    return testing_support::programText(program, key);
}

// The "key=value" lines of the settings file's [General] group.
std::map<std::string, std::string> settingsIn(const std::filesystem::path &file);

// The files with the extension (".mp4") in the folder, oldest name first.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path &folder,
                                           const std::string &extension);
// The one file with the extension in the folder; "" (with a failure added)
// when there are none or several.
std::filesystem::path onlyFileIn(const std::filesystem::path &folder, const std::string &extension);

class SuiteWalk : public testing::Test {
protected:
    SuiteWalk();
    ~SuiteWalk() override;
    // The sound server's null sink and sine source.
    void SetUp() override;
    // The programs' standard error read for sanitizer reports.
    void TearDown() override;

    // The walk's programs' options: the shared home, the simulated TQ500,
    // the sound server, the runtime folder, the error file; the capture
    // devices of the system (PulseAudio and V4L2) unless `captureBackend`
    // names another ("virtual").
    ProgramOptions options(const std::string &captureBackend = {}) const;
    // Adds the null source described "ZAVRIK LM52".
    testing::AssertionResult addLm52Source();

    // Portiq started, its window and three buttons shown, the program's
    // button ("btnTavrel", "btnSondel") pressed, Portiq gone with status 0:
    // the program it opened, its hook answering; null (with the failure
    // added) when any of that fails. The first Portiq of a test leaves its
    // screenshot "walk_portiq".
    std::unique_ptr<ProgramDriver> openFromPortiq(const std::string &program,
                                                  const ProgramOptions &programOptions);
    std::unique_ptr<ProgramDriver> openFromPortiq(const std::string &program) {
        return openFromPortiq(program, options());
    }

    // --- Tavrel ---
    // The page ("6") is shown, with its header holding the text of `title`
    // (a key of Tavrel's table) when one is given.
    testing::AssertionResult onPage(ProgramDriver &tavrel, const std::string &page,
                                    const char *title = nullptr, Limit limit = 15s);
    // A choice button of pages 0 and 1 ("mVCR") clicked, unless it is the
    // chosen one already (disabled, drawn blue).
    testing::AssertionResult choose(ProgramDriver &tavrel, const char *choice);
    // Next clicked; the page that follows is shown.
    testing::AssertionResult next(ProgramDriver &tavrel, const std::string &page,
                                  Limit limit = 15s);
    // From page 0 (VCR, composite) to `page`: "4", the recording page ("6"
    // or "7"), or the page the device search or the recording page leads to
    // ("5": driver missing, "3": no device or a busy one), with a
    // screenshot of each of pages 0, 1, 2 and 4 on the way when `screens`.
    testing::AssertionResult walkTo(ProgramDriver &tavrel, const std::string &page,
                                    bool screens = false);
    // Record is enabled (the page has its picture and sound).
    testing::AssertionResult readyToRecord(ProgramDriver &tavrel, Limit limit = 20s);
    // Record clicked; Stop enabled and the status running.
    testing::AssertionResult startRecording(ProgramDriver &tavrel);
    // Stop clicked and its question answered OK: page 8.
    testing::AssertionResult stopRecording(ProgramDriver &tavrel);
    // Page 8 shows the recording's length and, after Play, its time runs.
    testing::AssertionResult playsBack(ProgramDriver &tavrel, const std::string &screenshot);
    // How Tavrel is ended: Finish on page 8 or the window's close button
    // (both ask "MSG_EXIT", answered OK), or Finish on pages 3 and 5 (at
    // once).
    enum class End { FinishAsks, FinishAtOnce, CloseWindow };
    // Tavrel ended that way, with status 0.
    testing::AssertionResult finish(ProgramDriver &tavrel, End end);

    // --- Sondel ---
    // The window is up with `input` chosen (waited for).
    testing::AssertionResult listensTo(ProgramDriver &sondel, const std::string &input,
                                       Limit limit = 30s);
    // The left meter's picture changes within the limit.
    testing::AssertionResult metersMove(ProgramDriver &sondel, Limit limit = 15s);
    // Record clicked: Stop shown and the recording under way.
    testing::AssertionResult startSondelRecording(ProgramDriver &sondel);
    // Stop clicked and its question answered OK: the recording finished.
    testing::AssertionResult stopSondelRecording(ProgramDriver &sondel);
    // The window closed: status 0.
    testing::AssertionResult quitSondel(ProgramDriver &sondel);

    // --- Recordings ---
    // Tavrel's recording folder at first (the videos folder's "Palindor").
    std::filesystem::path videosFolder() const { return home->home() / "Videos" / "Palindor"; }
    // Sondel's recording folder at first (the music folder's "ZAVRIK Sondel").
    std::filesystem::path musicFolder() const { return home->home() / "Music" / "ZAVRIK Sondel"; }
    std::filesystem::path settingsFile() const { return home->config() / "ZAVRIKPalindor.conf"; }
    // An MPEG-4 recording of the wizard: H.264 640 x 480 and AAC 48 kHz
    // stereo, decoding without error to its end, picture and sound of one
    // length (within a frame), `lowest` to `highest` seconds long when the
    // programs keep up with real time. The probe, decoded.
    testing_support::ProbedFile expectVideoRecording(const std::filesystem::path &file,
                                                     double lowest, double highest);
    // Each click of the recording's sound with its flash (a white picture,
    // luma over 200): the click lies from the flash's start to
    // `latestClick` seconds into it, within a frame either way (picture and
    // sound within a frame); at least three pairs when the programs keep up
    // with real time. The pairs are printed.
    void expectFlashesWithTheirClicks(const testing_support::ProbedFile &probed,
                                      double latestClick);
    // An MP3 of Sondel decoding without error to its end; its sound.
    testing_support::ProbedStream expectMp3Recording(const std::filesystem::path &file);

    // What the programs wrote to standard error so far.
    std::string errorOutput() const;

    std::shared_ptr<testing_support::ProgramHome> home =
        std::make_shared<testing_support::ProgramHome>();
    testing_support::PrivatePulseServer sound;
    testing_support::TempDir runtime;
    testing_support::TempDir errors;

private:
    bool mPortiqShot = false;
};

} // namespace suite_walk
