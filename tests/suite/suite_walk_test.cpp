// The suite walked from Portiq as a user walks it, in six steps: Tavrel
// recording on the TQ500 and playing the recording back; Sondel recording
// the sine source to MP3; both programs on the one TQ500; Tavrel recording
// through the capture layer (the LM52); the shared settings; SIGTERM while
// each records. Every page and window of the walk is kept as a screenshot
// in the build tree's screens/ (walk_*.png).

#include "tests/suite/suite_walk.h"

#include "tests/support/tone_frequency.h"

#include <gmock/gmock.h>

#include <csignal>
#include <iostream>
#include <thread>

namespace suite_walk {
namespace {

using testing::Contains;
using testing_support::AlertState;
using testing_support::WidgetState;

bool shown(const WidgetState &widget) {
    return widget.visible;
}

// --- Step 1 ---

TEST_F(SuiteWalk, Step1_TavrelFromPortiqRecordsFiveSecondsOnTheTQ500AndPlaysThemBack) {
    // The simulated TQ500 flashes with a click once a second.
    ProgramOptions marked = options();
    marked.environment.push_back("TQ500_SIMULATOR=sync-marks");
    const auto tavrel = openFromPortiq("Tavrel", marked);
    ASSERT_TRUE(tavrel);
    ASSERT_TRUE(walkTo(*tavrel, "6", true));
    ASSERT_TRUE(readyToRecord(*tavrel));
    // Before recording: the status at zero against the hour's limit.
    EXPECT_EQ(tavrel->text("mTimeText", kWindow),
              text("tavrel", "Title_5") + " 00:00:00 / 01:00:00");
    EXPECT_EQ(tavrel->text("mPercentText", kWindow), "00%");
    // Record comes with the third second's white sync flash: the picture
    // is shown a few frames later.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(tavrel->saveScreenshot("walk_tavrel_page6_tq500", {}, kWindow));

    ASSERT_TRUE(startRecording(*tavrel));
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(tavrel->saveScreenshot("walk_tavrel_page6_recording", {}, kWindow));
    std::this_thread::sleep_for(2300ms);
    ASSERT_TRUE(stopRecording(*tavrel));
    EXPECT_TRUE(tavrel->saveScreenshot("walk_tavrel_page8_playback", {}, kWindow));
    EXPECT_TRUE(playsBack(*tavrel, "walk_tavrel_page8_playing"));
    ASSERT_TRUE(finish(*tavrel, End::FinishAsks));

    const std::filesystem::path film = onlyFileIn(videosFolder(), ".mp4");
    ASSERT_FALSE(film.empty());
    const testing_support::ProbedFile probed = expectVideoRecording(film, 4.0, 6.0);
    ASSERT_TRUE(probed.video && probed.audio);
    // The TQ500's flash starts at its click's instant.
    expectFlashesWithTheirClicks(probed, 0.0);
}

// --- Step 2 ---

TEST_F(SuiteWalk, Step2_SondelFromPortiqRecordsTheSineSourceToAnMp3At997Hz) {
    ASSERT_TRUE(addLm52Source());
    const auto sondel = openFromPortiq("Sondel");
    ASSERT_TRUE(sondel);
    // At first Sondel takes the input whose name holds "ZAVRIK"; the user
    // chooses the sine.
    ASSERT_TRUE(listensTo(*sondel, "ZAVRIK LM52"));
    const auto inputs = sondel->find("audioCombo", kWindow);
    ASSERT_TRUE(inputs) << sondel->lastError();
    EXPECT_THAT(inputs->items, Contains("Sine 997 Hz"));
    ASSERT_TRUE(sondel->chooseItem("audioCombo", "Sine 997 Hz", kWindow));
    ASSERT_TRUE(listensTo(*sondel, "Sine 997 Hz"));
    ASSERT_TRUE(metersMove(*sondel));

    ASSERT_TRUE(startSondelRecording(*sondel));
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(sondel->saveScreenshot("walk_sondel_recording", {}, kWindow));
    std::this_thread::sleep_for(1900ms);
    ASSERT_TRUE(stopSondelRecording(*sondel));

    const std::filesystem::path song = onlyFileIn(musicFolder(), ".mp3");
    ASSERT_FALSE(song.empty());
    EXPECT_EQ(sondel->state("lastRecording"), song.string());
    const auto table = sondel->waitFor(
        "tableView", [](const WidgetState &t) { return t.rows.size() == 1; }, 10s, kWindow);
    ASSERT_TRUE(table) << "waited for one row in tableView: " << sondel->lastError();
    ASSERT_EQ(table->rows[0].size(), 3u);
    EXPECT_EQ(table->rows[0][0], song.filename().string());
    EXPECT_EQ(table->rows[0][2], "00:00:03");
    EXPECT_TRUE(sondel->saveScreenshot("walk_sondel_window", {}, kWindow));

    // The settings dialog, modal over the window.
    ASSERT_TRUE(sondel->click("btnAudioSetting", kWindow));
    ASSERT_TRUE(sondel->waitFor("SettingWindow", shown, 10s, testing_support::kModal))
        << "waited for the modal SettingWindow: " << sondel->lastError();
    EXPECT_TRUE(sondel->saveScreenshot("walk_sondel_settings", {}, testing_support::kModal));
    ASSERT_TRUE(sondel->click("btnOK", "SettingWindow"));
    ASSERT_TRUE(sondel->waitFor("window", [](const WidgetState &w) { return !w.modal; }))
        << sondel->lastError();
    ASSERT_TRUE(quitSondel(*sondel));

    const testing_support::ProbedStream sound = expectMp3Recording(song);
    EXPECT_NEAR(sound.durationSeconds, 3.4, 0.6);
    EXPECT_NEAR(
        testing_support::strongestFrequency(sound.channel0, 1, sound.sampleRate, 900, 1100, 0.25),
        997.0, 2.0);
}

// --- Step 3 ---

// Both programs on the one simulated TQ500: whichever opens it second is
// told it is busy, and gets it once the first has let it go.
TEST_F(SuiteWalk, Step3_TavrelAndSondelShareTheTQ500OneAtATime) {
    const auto sondel = openFromPortiq("Sondel");
    ASSERT_TRUE(sondel);
    ASSERT_TRUE(sondel->waitFor(
        "audioCombo",
        [](const WidgetState &c) {
            return c.visible && std::count(c.items.begin(), c.items.end(), "ZAVRIK TQ500") == 1;
        },
        30s, kWindow))
        << "waited for ZAVRIK TQ500 in audioCombo: " << sondel->lastError();
    ASSERT_TRUE(sondel->chooseItem("audioCombo", "ZAVRIK TQ500", kWindow));
    ASSERT_TRUE(listensTo(*sondel, "ZAVRIK TQ500"));
    ASSERT_TRUE(metersMove(*sondel));

    {
        SCOPED_TRACE("Tavrel second: the recording page finds the device busy");
        // Sondel records the TQ500's tone all the while.
        ASSERT_TRUE(startSondelRecording(*sondel));
        const auto started = std::chrono::steady_clock::now();
        const auto tavrel = openFromPortiq("Tavrel");
        ASSERT_TRUE(tavrel);
        ASSERT_TRUE(walkTo(*tavrel, "3"));
        EXPECT_TRUE(tavrel->saveScreenshot("walk_tavrel_page3_no_device", {}, kWindow));
        ASSERT_TRUE(finish(*tavrel, End::FinishAtOnce));

        ASSERT_TRUE(stopSondelRecording(*sondel));
        const double recorded =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::filesystem::path song = onlyFileIn(musicFolder(), ".mp3");
        ASSERT_FALSE(song.empty());
        const testing_support::ProbedStream sound = expectMp3Recording(song);
        if (kKeepsUpWithRealTime) {
            EXPECT_GT(sound.durationSeconds, recorded - 1.0) << "Sondel's recording of the TQ500";
        }
        // The simulated TQ500's 1 kHz tone.
        EXPECT_NEAR(testing_support::strongestFrequency(sound.channel0, 1, sound.sampleRate, 900,
                                                        1100, 0.25),
                    1000.0, 2.0);
    }

    // Sondel lets go; Tavrel now gets the device.
    ASSERT_TRUE(sondel->chooseItem("audioCombo", "Sine 997 Hz", kWindow));
    ASSERT_TRUE(listensTo(*sondel, "Sine 997 Hz"));
    const auto tavrel = openFromPortiq("Tavrel");
    ASSERT_TRUE(tavrel);
    ASSERT_TRUE(walkTo(*tavrel, "6"));
    ASSERT_TRUE(readyToRecord(*tavrel));

    {
        SCOPED_TRACE("Sondel second: told that the TQ500 is in use");
        ASSERT_TRUE(sondel->chooseItem("audioCombo", "ZAVRIK TQ500", kWindow));
        const std::optional<AlertState> busy = sondel->waitForAlert(15s);
        ASSERT_TRUE(busy) << "waited for the alert MSG_TQ500_IN_USE: " << sondel->lastError();
        EXPECT_EQ(busy->text, text("sondel", "MSG_TQ500_IN_USE"));
        ASSERT_TRUE(sondel->answerAlert(true)) << sondel->lastError();
        EXPECT_EQ(tavrel->state("page"), "6") << "Tavrel keeps the device";
        EXPECT_TRUE(readyToRecord(*tavrel, 1s));
    }

    // Tavrel leaves its recording page (which lets the device go); Sondel
    // chooses the TQ500 again and hears it.
    ASSERT_TRUE(tavrel->click("mGobackBtn", kWindow));
    ASSERT_TRUE(onPage(*tavrel, "4"));
    ASSERT_TRUE(sondel->chooseItem("audioCombo", "Sine 997 Hz", kWindow));
    ASSERT_TRUE(listensTo(*sondel, "Sine 997 Hz"));
    ASSERT_TRUE(sondel->chooseItem("audioCombo", "ZAVRIK TQ500", kWindow));
    ASSERT_TRUE(listensTo(*sondel, "ZAVRIK TQ500"));
    ASSERT_TRUE(metersMove(*sondel));
    EXPECT_FALSE(sondel->waitForAlert(1500ms)) << "Sondel was told the device is busy";

    ASSERT_TRUE(finish(*tavrel, End::CloseWindow));
    ASSERT_TRUE(quitSondel(*sondel));
}

// --- Step 4 ---

TEST_F(SuiteWalk, Step4_TavrelRecordsTheLM52ThroughTheCaptureLayerAndPlaysItBack) {
    {
        SCOPED_TRACE("the LM52's sound input without its video driver");
        ASSERT_TRUE(addLm52Source());
        const auto tavrel = openFromPortiq("Tavrel");
        ASSERT_TRUE(tavrel);
        ASSERT_TRUE(walkTo(*tavrel, "5"));
        EXPECT_TRUE(tavrel->find("mInstall", kWindow)) << tavrel->lastError();
        EXPECT_TRUE(tavrel->saveScreenshot("walk_tavrel_page5_driver_missing", {}, kWindow));
        ASSERT_TRUE(finish(*tavrel, End::FinishAtOnce));
    }

    // The capture layer's made-up LM52: a moving picture and a tone, with a
    // flash and a click together once a second.
    const auto tavrel = openFromPortiq("Tavrel", options("virtual"));
    ASSERT_TRUE(tavrel);
    ASSERT_TRUE(walkTo(*tavrel, "7"));
    ASSERT_TRUE(readyToRecord(*tavrel, 30s));
    EXPECT_TRUE(tavrel->saveScreenshot("walk_tavrel_page7_capture", {}, kWindow));
    ASSERT_TRUE(startRecording(*tavrel));
    std::this_thread::sleep_for(4800ms);
    ASSERT_TRUE(stopRecording(*tavrel));
    EXPECT_TRUE(playsBack(*tavrel, "walk_tavrel_page8_capture_playing"));
    ASSERT_TRUE(finish(*tavrel, End::FinishAsks));

    const std::filesystem::path film = onlyFileIn(videosFolder(), ".mp4");
    ASSERT_FALSE(film.empty());
    const testing_support::ProbedFile probed = expectVideoRecording(film, 4.0, 6.0);
    ASSERT_TRUE(probed.video && probed.audio);
    // The made-up device's flash is the picture whose time span holds its
    // click's instant: it starts up to a frame before the click.
    expectFlashesWithTheirClicks(probed, kFrameSeconds);
}

// --- Step 5 ---

// Tavrel's keys and Sondel's share one settings file, each program leaving
// the other's alone.
TEST_F(SuiteWalk, Step5_TavrelsSettingsReachTheNextTavrelAndSondelsKeysLiveBesideThem) {
    const std::filesystem::path films = home->home() / "Walk Films";
    std::filesystem::create_directories(films);
    const std::vector<const char *> tavrelKeys = {"RecordingFolder", "SpeakerVolume",
                                                  "RecordingTime"};
    {
        SCOPED_TRACE("the first Tavrel: another folder, the volume at 4");
        const auto tavrel = openFromPortiq("Tavrel");
        ASSERT_TRUE(tavrel);
        ASSERT_TRUE(walkTo(*tavrel, "4"));
        ASSERT_TRUE(tavrel->click("mSetFolderBtn", kWindow));
        ASSERT_TRUE(tavrel->waitFor("fileNameEdit", shown, 10s, testing_support::kModal))
            << "waited for the folder chooser's fileNameEdit: " << tavrel->lastError();
        ASSERT_TRUE(tavrel->type("fileNameEdit", films.string(), testing_support::kModal));
        ASSERT_TRUE(tavrel->keys("Return", "fileNameEdit", testing_support::kModal));
        ASSERT_TRUE(tavrel->waitFor(
            "mPathControl",
            [&](const WidgetState &path) {
                return path.text.find("Walk Films") != std::string::npos ||
                       path.toolTip.find("Walk Films") != std::string::npos;
            },
            10s, kWindow))
            << "waited for mPathControl showing Walk Films: " << tavrel->lastError();
        ASSERT_TRUE(next(*tavrel, "6"));
        ASSERT_TRUE(readyToRecord(*tavrel));
        ASSERT_TRUE(tavrel->setValue("mVoulmeSlider", 4000, kWindow));
        EXPECT_TRUE(tavrel->waitFor(
            "mVoulmeText", [](const WidgetState &label) { return label.text == "6"; }, 5s, kWindow))
            << "waited for mVoulmeText 6: " << tavrel->lastError();
        ASSERT_TRUE(finish(*tavrel, End::CloseWindow));
    }
    const auto written = settingsIn(settingsFile());
    ASSERT_EQ(written.count("SpeakerVolume"), 1u) << testing_support::readFile(settingsFile());
    EXPECT_EQ(std::stod(written.at("SpeakerVolume")), 4.0);
    ASSERT_EQ(written.count("RecordingFolder"), 1u);
    EXPECT_NE(written.at("RecordingFolder").find("Walk Films"), std::string::npos);

    {
        SCOPED_TRACE("Sondel between: its input chosen");
        const auto sondel = openFromPortiq("Sondel");
        ASSERT_TRUE(sondel);
        ASSERT_TRUE(sondel->waitFor("audioCombo", shown, 30s, kWindow)) << sondel->lastError();
        ASSERT_TRUE(sondel->chooseItem("audioCombo", "Sine 997 Hz", kWindow));
        ASSERT_TRUE(listensTo(*sondel, "Sine 997 Hz"));
        ASSERT_TRUE(quitSondel(*sondel));
    }
    const auto afterSondel = settingsIn(settingsFile());
    for (const char *key : tavrelKeys)
        EXPECT_EQ(afterSondel.count(key) ? afterSondel.at(key) : "(none)",
                  written.count(key) ? written.at(key) : "(none)")
            << key << " after Sondel";
    EXPECT_EQ(afterSondel.count("AudioDeviceName") ? afterSondel.at("AudioDeviceName") : "",
              "Sine 997 Hz");
    EXPECT_EQ(afterSondel.count("AudioRecordFolder"), 1u);

    {
        SCOPED_TRACE("the next Tavrel: the folder and the volume read back");
        const auto tavrel = openFromPortiq("Tavrel");
        ASSERT_TRUE(tavrel);
        ASSERT_TRUE(walkTo(*tavrel, "4"));
        const auto path = tavrel->find("mPathControl", kWindow);
        ASSERT_TRUE(path) << tavrel->lastError();
        EXPECT_TRUE(path->text.find("Walk Films") != std::string::npos ||
                    path->toolTip.find("Walk Films") != std::string::npos)
            << path->text;
        ASSERT_TRUE(next(*tavrel, "6"));
        ASSERT_TRUE(readyToRecord(*tavrel));
        const auto volume = tavrel->find("mVoulmeSlider", kWindow);
        ASSERT_TRUE(volume && volume->value) << tavrel->lastError();
        EXPECT_EQ(*volume->value, 4000.0);
        EXPECT_EQ(tavrel->text("mVoulmeText", kWindow), "6");
        ASSERT_TRUE(finish(*tavrel, End::CloseWindow));
    }
    const auto afterTavrel = settingsIn(settingsFile());
    for (const auto &[key, value] : afterSondel)
        EXPECT_EQ(afterTavrel.count(key) ? afterTavrel.at(key) : "(none)", value)
            << key << " after the next Tavrel";
}

// --- Step 6 ---

// SIGTERM (a shutdown, a kill) while both programs record, Tavrel on the
// TQ500 and Sondel on the sine: each ends with status 0 and leaves a whole
// file.
TEST_F(SuiteWalk, Step6_SigtermWhileRecordingLeavesCompleteFilesThatPlay) {
    const auto tavrel = openFromPortiq("Tavrel");
    ASSERT_TRUE(tavrel);
    const auto sondel = openFromPortiq("Sondel");
    ASSERT_TRUE(sondel);
    ASSERT_TRUE(walkTo(*tavrel, "6"));
    ASSERT_TRUE(sondel->waitFor("audioCombo", shown, 30s, kWindow)) << sondel->lastError();
    ASSERT_TRUE(sondel->chooseItem("audioCombo", "Sine 997 Hz", kWindow));
    ASSERT_TRUE(listensTo(*sondel, "Sine 997 Hz"));
    ASSERT_TRUE(metersMove(*sondel));
    ASSERT_TRUE(readyToRecord(*tavrel));

    ASSERT_TRUE(startRecording(*tavrel));
    ASSERT_TRUE(startSondelRecording(*sondel));
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(kill(tavrel->pid(), SIGTERM), 0);
    ASSERT_EQ(kill(sondel->pid(), SIGTERM), 0);
    EXPECT_EQ(tavrel->waitForExit(30s), 0) << "Tavrel after SIGTERM";
    EXPECT_EQ(sondel->waitForExit(30s), 0) << "Sondel after SIGTERM";

    const std::filesystem::path film = onlyFileIn(videosFolder(), ".mp4");
    ASSERT_FALSE(film.empty());
    expectVideoRecording(film, 2.0, 4.5);
    const std::filesystem::path song = onlyFileIn(musicFolder(), ".mp3");
    ASSERT_FALSE(song.empty());
    const testing_support::ProbedStream sound = expectMp3Recording(song);
    if (kKeepsUpWithRealTime) {
        EXPECT_GT(sound.durationSeconds, 2.0);
    }
    EXPECT_NEAR(
        testing_support::strongestFrequency(sound.channel0, 1, sound.sampleRate, 900, 1100, 0.25),
        997.0, 2.0);
}

} // namespace
} // namespace suite_walk
