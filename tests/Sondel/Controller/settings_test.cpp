// The recorder's nine settings in the shared preference domain.

#include "tests/Sondel/Controller/controller_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using testing_support::ControllerTest;

// With no stored folder, the controller has to pick the default under $HOME/Music, create it on
// disk and write it back to the domain.
TEST_F(ControllerTest, AFreshDomainGetsTheNineDefaultsAndTheMusicFolder) {
    prefs.remove("AudioRecordFolder");
    addInput("Studio Mic");
    makeController();
    const std::filesystem::path folder =
        std::filesystem::path(std::getenv("HOME")) / "Music" / "ZAVRIK Sondel";
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << "made";
    EXPECT_EQ(controller->getRecordingFolder(), folder.string());
    EXPECT_EQ(prefs.stringForKey("AudioRecordFolder"), folder.string());
    EXPECT_EQ(prefs.integerForKey("AudioRecordTime"), 0);
    // The name comes from the one input device, so that device has to be added before
    // makeController().
    EXPECT_EQ(prefs.stringForKey("AudioDeviceName"), "Studio Mic");
    EXPECT_EQ(prefs.floatForKey("AudioAmplify"), 1.0f);
    EXPECT_EQ(prefs.integerForKey("bNosieReduction"), 0);
    EXPECT_EQ(prefs.integerForKey("NosieReductionLevel"), 0);
    EXPECT_EQ(prefs.integerForKey("mp3Channel"), 1);
    EXPECT_EQ(prefs.integerForKey("mp3Samplerate"), 1);
    EXPECT_EQ(prefs.integerForKey("mp3Bitrate"), 3);
    // A stored time of 0 sets no limit of its own, so the total falls back to the day limit.
    EXPECT_EQ(controller->totalRecordingTime(), sondel::kDayLimitSeconds);
}

TEST_F(ControllerTest, TheMusicFolderIsTheUsersOwn) {
    prefs.remove("AudioRecordFolder");
    const std::filesystem::path config = std::getenv("XDG_CONFIG_HOME");
    // The file has to be in place before makeController() looks up the music folder; its $HOME is
    // expanded, so the result lies in Tunes and not in Music.
    std::ofstream(config / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n";
    makeController();
    EXPECT_EQ(controller->getRecordingFolder(),
              (std::filesystem::path(std::getenv("HOME")) / "Tunes" / "ZAVRIK Sondel").string());
}

TEST_F(ControllerTest, StoredIndicesAreKeptWithinTheirTables) {
    struct Case {
        int64_t stored;
        int32_t channel, samplerate, bitrate;
    };
    // Channel and sample rate are clamped to 0 and 1, so 1000 gives 1 and -1 gives 0. A bit rate
    // outside 0 to 8 goes to the default 3 instead, so 9 does not become 8.
    const Case cases[] = {
        {0, 0, 0, 0}, {1, 1, 1, 1}, {8, 1, 1, 8}, {9, 1, 1, 3}, {-1, 0, 0, 3}, {1000, 1, 1, 3},
    };
    for (const Case &c : cases) {
        prefs.setInteger("mp3Channel", c.stored);
        prefs.setInteger("mp3Samplerate", c.stored);
        prefs.setInteger("mp3Bitrate", c.stored);
        // A new controller per case reads the indices through loadUserData(), so nothing carries
        // over from the case before.
        sondel::SondelController reader(services());
        reader.loadUserData();
        EXPECT_EQ(reader.getMp3Channel(), c.channel) << c.stored;
        EXPECT_EQ(reader.getMp3Samplerate(), c.samplerate) << c.stored;
        EXPECT_EQ(reader.getMp3Bitrate(), c.bitrate) << c.stored;
    }
}

TEST_F(ControllerTest, AFolderThatCannotBeMadeGivesWayToTheDefault) {
    // A regular file as the parent makes creating the folder fail, whatever the user's permissions
    // are.
    const std::filesystem::path file = recordings.path() / "not a folder";
    std::ofstream(file) << "x";
    prefs.setString("AudioRecordFolder", (file / "Recordings").string());
    makeController();
    const std::string fallback = sondel::defaultRecordingFolder();
    EXPECT_EQ(controller->getRecordingFolder(), fallback);
    EXPECT_EQ(prefs.stringForKey("AudioRecordFolder"), fallback);
    EXPECT_TRUE(std::filesystem::is_directory(fallback));
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << "the user's file is left alone";
}

TEST_F(ControllerTest, SettingsChangedMeanwhileAreSavedAtTheNextSave) {
    // 3723 seconds is 1 * 3600 + 2 * 60 + 3, which gives the three time fields checked below.
    prefs.setInteger("AudioRecordTime", 3723);
    addInput("Studio Mic");
    makeController();
    EXPECT_EQ(controller->settings().recHour, 1);
    EXPECT_EQ(controller->settings().recMinute, 2);
    EXPECT_EQ(controller->settings().recSecond, 3);
    EXPECT_EQ(controller->totalRecordingTime(), 3723);

    // These two setters change the live settings only; the domain keeps 1.0 and 3 until a later
    // call saves.
    controller->sliderValueChanged(2.5f);
    controller->setMp3Bitrate(7);
    EXPECT_EQ(prefs.floatForKey("AudioAmplify"), 1.0f) << "not saved yet";
    EXPECT_EQ(prefs.integerForKey("mp3Bitrate"), 3);
    controller->setNoiseReductionLevel(-4); // saves everything
    EXPECT_EQ(prefs.integerForKey("NosieReductionLevel"), -4);
    EXPECT_EQ(prefs.floatForKey("AudioAmplify"), 2.5f);
    EXPECT_EQ(prefs.integerForKey("mp3Bitrate"), 7);
    EXPECT_EQ(analyzer.GetInputGain(), 2.5f);
    EXPECT_EQ(reduction.GetReductionLevel(), -4.0f);

    controller->setNoiseReduction(1);
    EXPECT_EQ(prefs.integerForKey("bNosieReduction"), 1);
    // Ten minutes become 10 * 60 = 600 seconds, saved as the recording starts.
    controller->onClickStartRecord(0, 10, 0); // the fields are read at a start
    EXPECT_EQ(prefs.integerForKey("AudioRecordTime"), 600);
    controller->stopRecordingWithMessage(sondel::SondelController::kStopNow);
    controller->setRecordingFolder("/srv/recordings");
    EXPECT_EQ(prefs.stringForKey("AudioRecordFolder"), "/srv/recordings");
    controller->releaseAudioController();
    EXPECT_EQ(scheduler.pendingCount(), 0u) << "the meters' timer stopped";
}

} // namespace
