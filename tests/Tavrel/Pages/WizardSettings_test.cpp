/*
 * Checks how recording time, speaker volume, folder and picture shape are brought into range on
 * their way from and to the stored preferences. The conversions are plain functions tried on
 * tables of values; WizardSettings then applies them over an in-memory domain, which also counts
 * how often it was written out. Loading and saving have rules of their own, so the same odd value
 * can end differently in each direction. The folder tests work on real temporary directories, with
 * the environment and the program log captured for the test's duration.
 */
#include "Tavrel/Pages/WizardSettings.h"

#include "Platform/app/preferences.h"
#include "tests/support/program_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace {

using namespace tavrel;
using platform::MemoryPreferenceDomain;
using testing_support::ProgramLogCapture;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// NaN fails every ordered comparison, so a range check made of < and > alone would let it through;
// it needs a case of its own.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Anything below 1 counts as no setting and gives the default 60, as do NaN and both infinities.
// Finite values above the range stop at 360, and the fraction is cut, so 359.7 gives 359. The
// limit must come before the conversion to an integer, which 1e30 would overflow.
TEST(WizardSettings, StoredTimeLimitsAreWholeMinutesFrom1To360) {
    const std::pair<float, int64_t> cases[] = {
        {0.0f, 60},    {0.9f, 60},   {-5.0f, 60}, {1.0f, 1},       {359.7f, 359},
        {360.0f, 360}, {1e30f, 360}, {kNaN, 60},  {kInfinity, 60}, {-kInfinity, 60},
    };
    for (const auto &[stored, minutes] : cases)
        EXPECT_EQ(recordingTimeFromStored(stored), minutes) << stored;
}

// Exactly zero, which is what a missing key reads as, gives the default 2.5, while other values
// under the range, even 0.0001, are raised to 0.001.
TEST(WizardSettings, StoredVolumesAreHeldTo0_001To5) {
    const std::pair<float, float> cases[] = {
        {0.0f, 2.5f}, {0.001f, 0.001f}, {0.0001f, 0.001f}, {-3.0f, 0.001f},   {1.25f, 1.25f},
        {5.0f, 5.0f}, {50.0f, 5.0f},    {kNaN, 2.5f},      {kInfinity, 2.5f},
    };
    for (const auto &[stored, volume] : cases)
        EXPECT_EQ(speakerVolumeFromStored(stored), volume) << stored;
}

// Unlike a stored time, a slider position under 1 means the shortest limit, so 0.0 gives 1 minute
// and not 60.
TEST(WizardSettings, TheTimeSliderAndItsLabel) {
    const std::pair<double, int64_t> positions[] = {{0.4, 1},    {0.0, 1},     {1.9, 1},
                                                    {59.99, 59}, {360.0, 360}, {400.0, 360}};
    for (const auto &[position, minutes] : positions)
        EXPECT_EQ(recordingTimeFromSlider(position), minutes) << position;

    const std::pair<int64_t, const char *> labels[] = {
        {60, "1:00:00"}, {359, "5:59:00"}, {1, "0:01:00"}, {360, "6:00:00"}, {0, "0:00:00"}};
    for (const auto &[minutes, label] : labels)
        EXPECT_EQ(timeLabelText(minutes), label) << minutes;
}

TEST(WizardSettings, ValuesAsTheDomainReadsThemBack) {
    MemoryPreferenceDomain prefs;
    WizardSettings settings(prefs);
    EXPECT_EQ(settings.loadRecordingTime(), 60);
    EXPECT_EQ(settings.loadRecordingFolder(), "");
    EXPECT_EQ(settings.loadSpeakerVolume(), 2.5f);
    EXPECT_EQ(settings.loadVideoAspectRaito(), 0);
    EXPECT_FALSE(prefs.contains(kRecordingTimeKey)) << "reading stores nothing";
    EXPECT_FALSE(prefs.contains(kRecordingFolderKey));

    prefs.setString(kRecordingTimeKey, "1e30");
    prefs.setString(kSpeakerVolumeKey, "nan");
    prefs.setString(kRecordingFolderKey, "/media/tapes");
    prefs.setInteger(kVideoAspectRaitoKey, 7);
    EXPECT_EQ(settings.loadRecordingTime(), 360);
    EXPECT_EQ(settings.loadSpeakerVolume(), 2.5f);
    EXPECT_EQ(settings.loadRecordingFolder(), "/media/tapes");
    EXPECT_EQ(settings.loadVideoAspectRaito(), 0) << "any other value counts as 4:3";
    prefs.setInteger(kVideoAspectRaitoKey, 1);
    EXPECT_EQ(settings.loadVideoAspectRaito(), 1);
}

TEST(WizardSettings, EveryStoreIsWrittenOutAtOnce) {
    MemoryPreferenceDomain prefs;
    WizardSettings settings(prefs);
    settings.saveRecordTime(1);
    EXPECT_EQ(prefs.floatForKey(kRecordingTimeKey), 1.0f);
    EXPECT_EQ(prefs.synchronizeCount(), 1);
    settings.saveRecordFolder("/media/tapes");
    EXPECT_EQ(prefs.stringForKey(kRecordingFolderKey), "/media/tapes");
    settings.saveVideoAspectRaito(1);
    EXPECT_EQ(prefs.integerForKey(kVideoAspectRaitoKey), 1);
    settings.saveVideoAspectRaito(3);
    EXPECT_EQ(prefs.integerForKey(kVideoAspectRaitoKey), 0);
    EXPECT_EQ(prefs.synchronizeCount(), 4);

    // Saving raises zero and NaN to 0.001 rather than to the default. A volume turned fully down
    // is thus stored as 0.001 and loads as 0.001; a stored zero would come back as 2.5.
    const std::pair<float, float> volumes[] = {
        {0.0f, 0.001f}, {-1.0f, 0.001f}, {kNaN, 0.001f}, {3.5f, 3.5f}, {9.0f, 5.0f}};
    for (const auto &[volume, stored] : volumes) {
        settings.saveSpeakerVolume(volume);
        EXPECT_EQ(prefs.floatForKey(kSpeakerVolumeKey), stored) << volume;
    }
}

TEST(WizardSettings, TheDefaultFolderIsTheUsersVideosFolderPlusPalindor) {
    const char *home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(defaultRecordingFolder(), std::filesystem::path(home) / "Videos" / "Palindor");

    TempDir config;
    ScopedEnv configHome("XDG_CONFIG_HOME", config.path().string());
    // The stream is a temporary, closed at the end of the statement, so the file is complete when
    // the folder is looked up.
    std::ofstream(config.path() / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
    EXPECT_EQ(defaultRecordingFolder(), std::filesystem::path(home) / "Filme" / "Palindor");
}

TEST(WizardSettings, AMissingFolderIsMadeAndLogged) {
    ProgramLogCapture log;
    TempDir dir;
    const auto missing = dir.path() / "not" / "mounted";
    createRecordingFolder(missing);
    EXPECT_TRUE(isExistingFolder(missing));
    createRecordingFolder(missing); // exists now: nothing to say
    std::ofstream(dir.path() / "file") << "x";
    const auto underFile = dir.path() / "file" / "folder";
    createRecordingFolder(underFile);
    EXPECT_FALSE(isExistingFolder(underFile));
    EXPECT_FALSE(isExistingFolder(dir.path() / "file"));
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "Recording folder " + missing.string() + " did not exist: created",
                  "Recording folder " + underFile.string() +
                      " did not exist and could not be created: Not a directory"}));
}

} // namespace
