/*
 * Tests typed preference access on top of exchangeable storage: a manager adds defaults and
 * immediate writing to a domain, which is held either in memory or in a settings file. The same
 * getter checks run against both kinds. Tests that need a second process start this program again
 * with a filter for one test and a mode in the environment, and the two meet in the same file
 * because the child inherits XDG_CONFIG_HOME. The remaining tests cover an unwritable file and
 * replacing a domain by name.
 */
#include "Platform/app/preferences.h"
#include "Platform/app/user_data_manager.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program; it is what hands the scoped variables on to the
// child.
extern char **environ;

namespace {

using platform::MemoryPreferenceDomain;
using platform::PreferenceDomain;
using platform::SettingsPreferenceDomain;
using platform::UserDataManager;
using testing_support::readFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Runs one test of this program in a new process (with this process's
// environment and `mode` in SUITE_PREFERENCES_CHILD); its exit status.
int runInNewProcess(const char *test, const char *mode) {
    // Set in this process's own environment, which the child copies when spawned, and put back on
    // return.
    ScopedEnv child("SUITE_PREFERENCES_CHILD", mode);
    std::string filter = std::string("--gtest_filter=") + test;
    std::string self = "/proc/self/exe";
    char *argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid;
    // A child that could not be started gives -1, as does one ended by a signal below, so a crash
    // is not mistaken for status 0.
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The mode passed by the parent test and the one asked for in the child's test must be the same
// text: a skipped test also ends with status 0, so a mismatch would look like success.
bool inChild(const char *mode) {
    const char *value = std::getenv("SUITE_PREFERENCES_CHILD");
    return value && std::string(value) == mode;
}

TEST(Preferences, TheSharedDomainLivesInTheConfigFolder) {
    TempDir config;
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    EXPECT_EQ(platform::preferenceFilePath(platform::SharedSuiteName),
              config.path() / "ZAVRIKPalindor.conf");
    // With neither variable set there is no folder to build on, and the path comes back empty.
    ScopedEnv noXdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv noHome("HOME", std::nullopt);
    EXPECT_EQ(platform::preferenceFilePath(platform::SharedSuiteName), "");
}

// A missing key gives its default, which is stored and written out at once;
// a stored value wins over the default; values of another type answer as
// the typed accessors do.
void checkGettersStoreTheirDefaults(PreferenceDomain &domain) {
    UserDataManager manager(domain);
    EXPECT_EQ(manager.intergerKey("mp3Bitrate", 3), 3);
    EXPECT_TRUE(domain.contains("mp3Bitrate"));
    EXPECT_EQ(domain.integerForKey("mp3Bitrate"), 3);
    // The first call stored 3, so the new default of 7 has no effect.
    EXPECT_EQ(manager.intergerKey("mp3Bitrate", 7), 3);

    EXPECT_EQ(manager.stringKey("AudioDeviceName", ""), "");
    EXPECT_TRUE(domain.contains("AudioDeviceName"));
    EXPECT_EQ(manager.stringKey("AudioDeviceName", "other"), "");

    EXPECT_FLOAT_EQ(manager.floatKey("AudioAmplify", 1.0f), 1.0f);
    manager.setFloatKey("AudioAmplify", 2.5f);
    EXPECT_FLOAT_EQ(manager.floatKey("AudioAmplify", 1.0f), 2.5f);

    domain.setString("Text", "abc");
    domain.setString("Fraction", "2.9");
    domain.setInteger("Number", -12);
    // The key exists, so the default of 5 is not used even though "abc" is no number: it reads as
    // 0. "2.9" is cut to 2 as an integer, not rounded to 3.
    EXPECT_EQ(manager.intergerKey("Text", 5), 0);
    EXPECT_EQ(manager.intergerKey("Fraction", 5), 2);
    EXPECT_FLOAT_EQ(manager.floatKey("Fraction", 5), 2.9f);
    EXPECT_EQ(manager.stringKey("Number", "x"), "-12");
    // Asked directly, a domain knows no defaults: a missing string is reported as absent and a
    // missing number as zero.
    EXPECT_FALSE(domain.stringForKey("Absent"));
    EXPECT_EQ(domain.integerForKey("Absent"), 0);
    EXPECT_EQ(domain.floatForKey("Absent"), 0.0f);
}

TEST(Preferences, GettersStoreTheirDefaultsInEitherDomain) {
    MemoryPreferenceDomain memory;
    checkGettersStoreTheirDefaults(memory);
    // Four come from the manager alone: the defaults of mp3Bitrate, AudioDeviceName and
    // AudioAmplify, and the one setFloatKey call.
    EXPECT_GE(memory.synchronizeCount(), 4); // each stored default and setter

    TempDir config;
    SettingsPreferenceDomain settings(config.path() / "domain.conf");
    checkGettersStoreTheirDefaults(settings);
    // Written out without a further call.
    const std::string file = readFile(config.path() / "domain.conf");
    EXPECT_NE(file.find("mp3Bitrate=3"), std::string::npos) << file;
    EXPECT_NE(file.find("AudioAmplify=2.5"), std::string::npos) << file;
}

// The first process stores defaults and values through the shared domain;
// a second one reads them back from the file.
TEST(Preferences, ValuesReadBackInANewProcess) {
    // Keeps a child from starting yet another process, should its filter ever select this test.
    if (inChild("read-back"))
        GTEST_SKIP() << "the second process's part";
    TempDir config;
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    SettingsPreferenceDomain domain(platform::preferenceFilePath(platform::SharedSuiteName));
    UserDataManager manager(domain);
    EXPECT_EQ(manager.intergerKey("mp3Bitrate", 3), 3);
    EXPECT_EQ(manager.stringKey("AudioRecordFolder", "/music/ZAVRIK Sondel"),
              "/music/ZAVRIK Sondel");
    manager.setFloatKey("AudioAmplify", 1.0f);
    manager.setFloatKey("SpeakerVolume", 2.5f);
    manager.setIntegerKey("AudioRecordTime", 86400);
    // The domain is still open at this point, so the child can find the values only if they were
    // written out as they were set.
    EXPECT_EQ(runInNewProcess("Preferences.SecondProcessReadsBack", "read-back"), 0);
}

TEST(Preferences, SecondProcessReadsBack) {
    if (!inChild("read-back"))
        GTEST_SKIP() << "runs inside ValuesReadBackInANewProcess";
    UserDataManager manager(platform::SharedSuiteName);
    // The defaults here differ from the stored values, so a key missing from the file shows up as
    // a failure.
    EXPECT_EQ(manager.intergerKey("mp3Bitrate", 0), 3);
    EXPECT_EQ(manager.stringKey("AudioRecordFolder", ""), "/music/ZAVRIK Sondel");
    EXPECT_EQ(manager.floatKey("AudioAmplify", 0.0f), 1.0f);
    EXPECT_EQ(manager.floatKey("SpeakerVolume", 0.0f), 2.5f);
    EXPECT_EQ(manager.intergerKey("AudioRecordTime", 0), 86400);
}

// Tavrel and Sondel write the one file at the same time, each its own keys:
// neither loses the other's.
TEST(Preferences, TwoProgramsKeepEachOthersKeys) {
    if (inChild("other-program"))
        GTEST_SKIP() << "the other program's part";
    TempDir config;
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    SettingsPreferenceDomain domain(platform::preferenceFilePath(platform::SharedSuiteName));
    UserDataManager manager(domain);
    manager.setFloatKey("RecordingTime", 90.0f);
    EXPECT_EQ(runInNewProcess("Preferences.OtherProgramWritesItsKey", "other-program"), 0);
    // This domain was opened before the other process wrote. Its next write has to merge with the
    // file, keeping mp3Bitrate=5, and the domain then sees that value itself.
    manager.setIntegerKey("VideoAspectRaito", 1);
    EXPECT_EQ(domain.integerForKey("mp3Bitrate"), 5);

    // A second domain object checks the outcome independently of the state held by the first.
    SettingsPreferenceDomain reread(platform::preferenceFilePath(platform::SharedSuiteName));
    EXPECT_EQ(reread.floatForKey("RecordingTime"), 90.0f);
    EXPECT_EQ(reread.integerForKey("mp3Bitrate"), 5);
    EXPECT_EQ(reread.integerForKey("VideoAspectRaito"), 1);
}

TEST(Preferences, OtherProgramWritesItsKey) {
    if (!inChild("other-program"))
        GTEST_SKIP() << "runs inside TwoProgramsKeepEachOthersKeys";
    // The process ends soon after this, so the value must reach the file within the call.
    UserDataManager(platform::SharedSuiteName).setIntegerKey("mp3Bitrate", 5);
}

TEST(Preferences, AFileThatCannotBeWrittenKeepsTheValuesForTheRun) {
    TempDir config;
    // A folder where the file should be.
    std::filesystem::create_directories(config.path() / "domain.conf");
    SettingsPreferenceDomain domain(config.path() / "domain.conf");
    UserDataManager manager(domain);
    EXPECT_EQ(manager.intergerKey("mp3Bitrate", 3), 3);
    // Synchronizing reports the failure, yet the default stored just before stays readable from
    // memory.
    EXPECT_FALSE(domain.synchronize());
    EXPECT_EQ(domain.integerForKey("mp3Bitrate"), 3);
}

TEST(Preferences, AnInstalledDomainServesItsName) {
    MemoryPreferenceDomain memory;
    {
        // While this is in scope, a manager built from the shared name gets the memory domain in
        // place of the file. The memory domain is declared outside the block so that it outlives
        // the installation.
        platform::ScopedPreferenceDomain installed(platform::SharedSuiteName, memory);
        UserDataManager(platform::SharedSuiteName).setStringKey("AudioDeviceName", "Line In");
    }
    EXPECT_EQ(memory.stringForKey("AudioDeviceName"), "Line In");
}

} // namespace
