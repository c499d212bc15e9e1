// The hand-off for real: desktop entries of the test's own in a temporary
// XDG data folder, each starting a small script that records what it was
// given, the user's M3U playlist, the file browser on a private bus.

#include "Tavrel/Pages/Handoff/DesktopHandoffServices.h"

#include "Platform/app/workspace.h"
#include "tests/support/argv_probe.h"
#include "tests/support/dbus/fake_desktop_services.h"
#include "tests/support/private_bus.h"
#include "tests/support/program_log.h"
#include "tests/support/qt_application.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_alerts.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using tavrel::HandoffRecording;
using tavrel::HandoffRole;
using tavrel::Step6Handoff;
using testing_support::FakeDesktopServices;
using testing_support::PrivateBus;
using testing_support::readFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::waitForProbeArguments;
using Arguments = std::vector<std::string>;
using Path = std::filesystem::path;

// A name the wizard accepts that a shell would split and expand.
const std::string kAwkwardName = "take 1; $HOME 'x' (copy) `date`.mp4";

// Gives each test its own user and system data folders, a folder for scripts, one for movies and
// one with the recording. A test adds entries, builds the hand-off with makeHandoff(), presses a
// button and asks started() what the script was given. The order of the members matters: they are
// initialised from top to bottom, and the environment settings need mData just as the recording
// needs mRecordings.
class DesktopHandoff : public testing_support::WithCoreApplication {
protected:
    void SetUp() override {
        SKIP_UNDER_THREAD_SANITIZER();
        // addEntry() writes straight into these folders, and an ofstream does not make missing
        // ones.
        std::filesystem::create_directories(userApplications());
        std::filesystem::create_directories(systemApplications());
        std::filesystem::create_directories(mRecordings.path());
        std::ofstream(recording.file()->string()) << "recording";
    }

    Path userApplications() const { return mData.path() / "home" / "applications"; }
    Path systemApplications() const { return mData.path() / "system" / "applications"; }

    // A script that records its arguments in <name>.args, started by an
    // entry of this ID in `folder`; `keys` are further lines of the entry.
    void addEntry(const Path &folder, const std::string &id, const std::string &name,
                  const std::string &exec = "%f", const std::string &keys = "") {
        const Path script = mScripts.path() / name;
        // The script names the probe's output file and then becomes the probe. "$@" in quotes
        // hands each argument on whole, so a name with blanks arrives as one. Both paths stand in
        // single quotes, which hold for any path without a single quote of its own.
        std::ofstream(script) << "#!/bin/sh\nARGV_PROBE_OUT='" << output(name).string()
                              << "' exec '" << testing_support::argvProbeProgram().string()
                              << "' \"$@\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // The first of a key counts: `keys` come before the usual ones.
        std::ofstream(folder / id) << "[Desktop Entry]\n"
                                   << keys << "Type=Application\nName=" << name
                                   << "\nExec=" << script.string() << " " << exec << "\n";
    }
    Path output(const std::string &name) const { return mScripts.path() / (name + ".args"); }
    // What the script of `name` was started with; its record is then
    // removed, so that the next start records anew.
    std::optional<Arguments> started(const std::string &name) {
        // The application is a process of its own and may write its record after the button's call
        // has returned, hence the wait.
        std::optional<Arguments> arguments = waitForProbeArguments(output(name));
        std::filesystem::remove(output(name));
        return arguments;
    }
    // Looks at this moment only and does not wait, so the tests call it after started() has
    // returned for the script they do expect.
    bool startedAtAll(const std::string &name) const {
        return std::filesystem::exists(output(name));
    }

    // The services are kept in the fixture so that they outlive the returned hand-off. Another
    // call destroys the earlier ones, so only the latest hand-off is to be used.
    Step6Handoff makeHandoff() {
        mServices = std::make_unique<tavrel::DesktopHandoffServices>(alerts, mWorkspace);
        return Step6Handoff(mServices->services(), mMovies.path());
    }

    TempDir mData;
    ScopedEnv mDataHome{"XDG_DATA_HOME", (mData.path() / "home").string()};
    ScopedEnv mDataDirs{"XDG_DATA_DIRS", (mData.path() / "system").string()};
    TempDir mScripts;
    TempDir mMovies;
    TempDir mRecordings;
    HandoffRecording recording{mRecordings.path(), kAwkwardName};
    testing_support::ScriptedAlerts alerts;
    // Files and folders open in the probe, which records its arguments.
    platform::DesktopWorkspace mWorkspace{testing_support::argvProbeProgram()};
    std::unique_ptr<tavrel::DesktopHandoffServices> mServices;
};

TEST_F(DesktopHandoff, EachButtonStartsItsApplicationWithTheRecordingAsItIs) {
    testing_support::ProgramLogCapture log;
    addEntry(userApplications(), "org.shotcut.Shotcut.desktop", "editor");
    // %U asks for addresses, yet the program is given the plain path, with its blanks, quotes and
    // dollar sign untouched.
    addEntry(systemApplications(), "devede_ng.py.desktop", "dvd", "%U");
    addEntry(systemApplications(), "vlc.desktop", "library", "%U");
    Step6Handoff handoff = makeHandoff();

    handoff.oniMovie(recording);
    EXPECT_EQ(started("editor"), Arguments{recording.file()->string()});
    handoff.oniDVD(recording);
    EXPECT_EQ(started("dvd"), Arguments{recording.file()->string()});
    // The whole log is compared, so starting the editor before must have added nothing to it. The
    // project's name is the file name without ".mp4".
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"DVD project \"take 1; $HOME 'x' (copy) `date`\" in "
                                       "devede_ng.py.desktop"});
    handoff.oniTunes(recording);
    // The media library is given the playlist's path, not the recording's.
    EXPECT_EQ(started("library"),
              Arguments{(Path(getenv("HOME")) / "Music" / "Playlists" / "Palindor.m3u").string()});
    EXPECT_TRUE(alerts.asked.empty());
    EXPECT_TRUE(std::filesystem::is_empty(mMovies.path())) << "nothing is made for a new editor";
}

TEST_F(DesktopHandoff, ATVApplicationIsStartedWithoutTheRecording) {
    // The empty `exec` leaves the line without a file code, so the script must start with no
    // arguments. The vlc entry beside it could take a file and is there to show that this one is
    // preferred.
    addEntry(systemApplications(), "kodi.desktop", "tv", "");
    addEntry(systemApplications(), "vlc.desktop", "library", "%U");
    Step6Handoff handoff = makeHandoff();
    // The button's text becomes the Name of the entry, which addEntry() sets to the script's name.
    EXPECT_EQ(handoff.updateText("Media library"), "tv");
    handoff.oniTunes(recording);
    EXPECT_EQ(started("tv"), Arguments{});
    EXPECT_FALSE(startedAtAll("library"));
}

TEST_F(DesktopHandoff, HiddenOrUnrunnableEntriesAreNotUsed) {
    struct Case {
        const char *what;
        std::string keys;
        std::string exec;
    };
    // Each case spoils the user's entry in one way. Type=Link takes effect because `keys` stand
    // ahead of the usual Type=Application.
    const Case unusable[] = {
        {"hidden", "Hidden=true\n", "%f"},
        {"missing TryExec", "TryExec=/nonexistent/shotcut\n", "%f"},
        {"TryExec not on PATH", "TryExec=no-such-editor-here\n", "%f"},
        {"bad Exec line", "", "%x"},
        {"not an application", "Type=Link\n", "%f"},
    };
    // Each round writes the same three entries anew, and started() has removed the record of the
    // round before, so an old start cannot pass for a new one.
    for (const Case &c : unusable) {
        // The user's entry decides the ID, even over a usable system one.
        addEntry(userApplications(), "org.shotcut.Shotcut.desktop", "shotcut", c.exec, c.keys);
        addEntry(systemApplications(), "org.shotcut.Shotcut.desktop", "system-shotcut");
        addEntry(systemApplications(), "org.kde.kdenlive.desktop", "kdenlive");
        Step6Handoff handoff = makeHandoff();
        handoff.oniMovie(recording);
        // The search goes on to the next ID, not to the system's entry of the same ID: a spoiled
        // user entry hides that one as well.
        EXPECT_EQ(started("kdenlive"), Arguments{recording.file()->string()}) << c.what;
        EXPECT_FALSE(startedAtAll("shotcut")) << c.what;
        EXPECT_FALSE(startedAtAll("system-shotcut")) << c.what;
    }
    // With a TryExec that is there, the entry is used.
    addEntry(userApplications(), "org.shotcut.Shotcut.desktop", "shotcut", "%f",
             "TryExec=" + testing_support::argvProbeProgram().string() + "\n");
    makeHandoff().oniMovie(recording);
    // The system's entry and kdenlive are still installed from the loop, so the user's entry has
    // to win over both.
    EXPECT_EQ(started("shotcut"), Arguments{recording.file()->string()});
}

TEST_F(DesktopHandoff, NoUsableEntryGivesTheAlert) {
    addEntry(userApplications(), "org.shotcut.Shotcut.desktop", "shotcut", "%f", "Hidden=true\n");
    // The answer has to be ready beforehand, since the alert is asked while oniMovie() runs.
    alerts.answer(ui::kAlertOK);
    Step6Handoff handoff = makeHandoff();
    // The text "NULLPATH" stands for no application, in place of an empty path.
    EXPECT_EQ(handoff.appPathWithRole(HandoffRole::VideoEditor), "NULLPATH");
    handoff.oniMovie(recording);
    // One alert for both calls above: looking up the path and pressing the button do not each
    // raise one.
    EXPECT_EQ(alerts.asked.size(), 1u);
}

TEST_F(DesktopHandoff, ThePlaylistHoldsTheRecordingOnceAfterTwoPresses) {
    addEntry(systemApplications(), "org.gnome.Totem.desktop", "library", "%U");
    Step6Handoff handoff = makeHandoff();
    const Path playlist = Path(getenv("HOME")) / "Music" / "Playlists" / "Palindor.m3u";
    // The second press finds the playlist and its line already there. It must still start the
    // player, but add nothing.
    for (int press = 0; press < 2; ++press) {
        handoff.oniTunes(recording);
        EXPECT_EQ(started("library"), Arguments{playlist.string()}) << press;
    }
    EXPECT_EQ(readFile(playlist), "#EXTM3U\n" + recording.file()->string() + "\n");
}

TEST_F(DesktopHandoff, AnExistingPlaylistKeepsWhatItHolds) {
    addEntry(systemApplications(), "vlc.desktop", "library", "%U");
    TempDir config;
    // The user's music folder is read from user-dirs.dirs in this folder, so the playlist is
    // sought under "My Music" and not under the home folder's "Music".
    const ScopedEnv configHome("XDG_CONFIG_HOME", config.path().string());
    const Path music = mData.path() / "My Music";
    std::ofstream(config.path() / "user-dirs.dirs")
        << "XDG_MUSIC_DIR=\"" << music.string() << "\"\n";
    std::filesystem::create_directories(music / "Playlists");
    const Path playlist = music / "Playlists" / "Palindor.m3u";
    // Written by a player: the recording as a file address, no last line break.
    std::ofstream(playlist) << "#EXTM3U\n../elsewhere.mp4\nfile://" << recording.folder.string()
                            << "/take%201%3B%20%24HOME%20'x'%20(copy)"
                            << "%20%60date%60.mp4";
    const std::string before = readFile(playlist);
    const Path other = mRecordings.path() / "second.mp4";
    std::ofstream(other) << "recording";

    Step6Handoff handoff = makeHandoff();
    // The address has %20, %3B, %24 and %60 for the blank, the semicolon, the dollar sign and the
    // backquote. Only when decoded does it equal the recording's path, and only then is the
    // recording recognised as already listed.
    handoff.oniTunes(recording);
    EXPECT_EQ(readFile(playlist), before) << "the recording was added again";
    handoff.oniTunes({mRecordings.path(), "second.mp4"});
    // The old last line has no line break, so one is put in before the new path; without it the
    // two would run together into one item.
    EXPECT_EQ(readFile(playlist), before + "\n" + other.string() + "\n");
}

TEST_F(DesktopHandoff, TheFileBrowserIsShownTheRecording) {
    PrivateBus bus;
    ASSERT_TRUE(bus.running());
    FakeDesktopServices desktop(bus.address(), FakeDesktopServices::FileManager);
    // The fake has to be on the bus before the button is pressed. With nobody there the folder
    // would be opened instead, as the next test shows.
    ASSERT_TRUE(desktop.registered());
    // Were the folder opened after all, the probe would leave its record in this file, which the
    // last check looks for.
    const ScopedEnv probe("ARGV_PROBE_OUT", (mScripts.path() / "opener.args").string());
    makeHandoff().onSaveAsFile(recording);
    const auto shown = desktop.calls().shownItems;
    ASSERT_EQ(shown.size(), 1u);
    // In this address blanks and backquotes are encoded, while the semicolon, the dollar sign, the
    // single quotes and the brackets stay as they are.
    EXPECT_EQ(shown[0], QStringList{QString::fromStdString(
                            "file://" + mRecordings.path().string() +
                            "/take%201;%20$HOME%20'x'%20(copy)%20%60date%60.mp4")});
    EXPECT_FALSE(std::filesystem::exists(mScripts.path() / "opener.args"));
}

TEST_F(DesktopHandoff, WithoutAFileBrowserTheFolderOpens) {
    PrivateBus bus; // a bus with nobody serving the file browser
    ASSERT_TRUE(bus.running());
    const Path out = mScripts.path() / "opener.args";
    // The workspace starts the probe directly, with no script in between to set the variable, so
    // the probe has to inherit it from the test.
    const ScopedEnv probe("ARGV_PROBE_OUT", out.string());
    makeHandoff().onSaveAsFile(recording);
    // The folder itself is opened, not the recording in it.
    EXPECT_EQ(waitForProbeArguments(out), Arguments{mRecordings.path().string()});
}

} // namespace
