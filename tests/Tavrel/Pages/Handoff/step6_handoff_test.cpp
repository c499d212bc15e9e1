// The hand-off's rules on fake applications, library and DVD authoring.

#include "Tavrel/Pages/Handoff/ApplicationLauncher.h"
#include "Tavrel/Pages/Handoff/DVDAuthoring.h"
#include "Tavrel/Pages/Handoff/MediaLibrary.h"
#include "Tavrel/Pages/Handoff/Step6Handoff.h"

#include "Platform/app/localization.h"
#include "tests/support/recording_workspace.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_alerts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

namespace {

using tavrel::HandoffApplication;
using tavrel::HandoffRecording;
using tavrel::HandoffRole;
using tavrel::Step6Handoff;
using testing_support::RecordingWorkspace;
using testing_support::TempDir;
using Path = std::filesystem::path;

// The id is also the last part of both paths: "editor" gives the entry file /apps/editor and the
// program /usr/bin/editor. Expected values in the tests can therefore be written straight from the
// id.
HandoffApplication application(const std::string &id, const std::string &name = "App",
                               const std::string &icon = "") {
    HandoffApplication app;
    app.id = id;
    app.entry.name = name;
    app.entry.icon = icon;
    app.entry.file = "/apps/" + id;
    app.program = "/usr/bin/" + id;
    return app;
}

// One application per role. A role with no entry in the map is an application that is not
// installed, so clearing the map removes them all, even after a hand-off was made on this lookup.
class FakeLookup final : public tavrel::ApplicationLookup {
public:
    std::optional<HandoffApplication> find(HandoffRole role) override {
        const auto found = installed.find(role);
        if (found == installed.end())
            return std::nullopt;
        return found->second;
    }
    // The argument is ignored: the one version holds for whichever application is asked about, and
    // also while no application is installed.
    std::optional<std::string> shortVersionString(const HandoffApplication &) override {
        return version;
    }
    std::map<HandoffRole, HandoffApplication> installed;
    // Empty until a test sets it, which stands for an application whose version cannot be read.
    std::optional<std::string> version;
};

// Starts nothing and records each request. The request is recorded before the answer is given, so
// a launch that is refused still appears in the list.
class FakeLauncher final : public tavrel::ApplicationLauncher {
public:
    struct Launch {
        std::string id;
        // Empty when the application is opened by itself, without a document.
        std::optional<Path> file;
        // Lets a test compare the whole list of launches at once, which checks their number, order
        // and files together.
        bool operator==(const Launch &) const = default;
    };
    bool launch(const HandoffApplication &app, const std::optional<Path> &file) override {
        launches.push_back({app.id, file});
        return answer;
    }
    std::vector<Launch> launches;
    bool answer = true;
};

// A media library in memory. Sources are addressed by their index and playlists by name within a
// source. An index past the last source throws from at(), so a wrong index fails the test instead
// of reading outside the vector.
class FakeLibrary final : public tavrel::MediaLibrary {
public:
    struct Playlist {
        std::string name;
        std::vector<Path> items;
    };
    struct Source {
        std::string name;
        std::vector<Playlist> playlists;
    };

    std::vector<std::string> sourceNames() override {
        std::vector<std::string> names;
        for (const Source &source : sources)
            names.push_back(source.name);
        return names;
    }
    std::vector<std::string> playlistNames(size_t source) override {
        std::vector<std::string> names;
        for (const Playlist &playlist : sources.at(source).playlists)
            names.push_back(playlist.name);
        return names;
    }
    // Makes the playlist even if the name is taken. A hand-off that failed to look first would
    // leave two of them, and count() would show it.
    bool makePlaylist(size_t source, const std::string &name) override {
        auto &playlists = sources.at(source).playlists;
        // The new playlist goes in front, so every position read earlier in this source shifts by
        // one, and pointers from find() no longer hold.
        playlists.insert(playlists.begin(), Playlist{name, {}});
        return true;
    }
    // A missing playlist and an empty one give the same answer, an empty list.
    std::vector<Path> playlistItems(size_t source, const std::string &name) override {
        Playlist *playlist = find(source, name);
        return playlist ? playlist->items : std::vector<Path>{};
    }
    // Does not look for duplicates: a file added twice stands in the list twice. Adding a
    // recording once is thus left to the hand-off, where the tests can check it.
    bool add(const Path &file, size_t source, const std::string &name) override {
        Playlist *playlist = find(source, name);
        if (!playlist)
            return false;
        playlist->items.push_back(file);
        return true;
    }
    // The path is made up from index and name: source 1 and "Palindor" give /library/1/Palindor. A
    // test can read from it which source was opened.
    std::optional<Path> playlistLocation(size_t source, const std::string &name) override {
        if (!find(source, name))
            return std::nullopt;
        return "/library/" + std::to_string(source) + "/" + name;
    }

    // The first playlist of the name: a second one would be a fault.
    Playlist *find(size_t source, const std::string &name) {
        // The result points into the vector, so it holds until the source's playlists are changed.
        for (Playlist &playlist : sources.at(source).playlists)
            if (playlist.name == name)
                return &playlist;
        return nullptr;
    }
    size_t count(size_t source, const std::string &name) {
        size_t n = 0;
        // Each comparison adds 0 or 1, so a name that appears twice gives 2, where find() would
        // stop at the first.
        for (const Playlist &playlist : sources.at(source).playlists)
            n += playlist.name == name;
        return n;
    }

    std::vector<Source> sources;
};

// Accepts each project and records it; nothing is written to disk.
class FakeDVD final : public tavrel::DVDAuthoring {
public:
    struct Project {
        std::string id, title;
        std::optional<Path> movie;
        bool operator==(const Project &) const = default;
    };
    bool createProject(const HandoffApplication &app, const std::string &title,
                       const std::optional<Path> &movie) override {
        projects.push_back({app.id, title, movie});
        return true;
    }
    std::vector<Project> projects;
};

// The hand-off works on these fakes themselves and not on copies, so a test can change what is
// installed, or read what was recorded, after the hand-off was made.
class Step6HandoffTest : public testing::Test {
protected:
    // Install the editor and set its version before calling this when a test needs the event
    // folder: the folder is prepared while the hand-off is constructed.
    Step6Handoff makeHandoff() {
        return Step6Handoff({lookup, launcher, library, dvd, alerts, workspace}, mMovies.path());
    }
    void install(HandoffRole role, HandoffApplication app) {
        // Replaces an application already installed for the role, where a plain insert would keep
        // the former one.
        lookup.installed.insert_or_assign(role, std::move(app));
    }
    // Spelled out here instead of being asked of the hand-off, so that a wrong folder cannot
    // confirm itself. The folder exists once a hand-off was made with an editor older than 10.
    Path eventFolder() const { return mMovies.path() / "iMovie Events.localized" / "Palindor"; }

    // Starts empty for each test, so finding it empty at the end proves that the hand-off wrote
    // nothing.
    TempDir mMovies;
    TempDir mRecordings;
    // Must stay below mRecordings, whose path it is built from. The movie file itself is never
    // created: the tests compare paths and look at links without following them.
    HandoffRecording recording{mRecordings.path(), "20240101_120000.mp4"};
    FakeLookup lookup;
    FakeLauncher launcher;
    FakeLibrary library;
    FakeDVD dvd;
    testing_support::ScriptedAlerts alerts;
    RecordingWorkspace workspace;
};

// Three outcomes are told apart: a new editor, an old one that needs the event folder and a link
// in it, and no usable answer, where nothing is prepared.
TEST_F(Step6HandoffTest, TheEditorVersionDecidesTheEventFolderAndTheLink) {
    struct Case {
        const char *what;
        bool installed;
        std::optional<std::string> version;
        bool isNew;
        bool folderAndLink;
    };
    // The major version has to be compared as a number: as text, "10.0" would sort before "9.0.9"
    // and count as old. The last row keeps the version 9.0.9 without an editor, so a version alone
    // must not lead to a folder.
    const Case cases[] = {
        {"10.0 is new", true, "10.0", true, false},
        {"10.1.8 is new", true, "10.1.8", true, false},
        {"9.0.9 is old", true, "9.0.9", false, true},
        {"a bare 9 is old", true, "9", false, true},
        {"no version: nothing prepared", true, std::nullopt, false, false},
        {"no editor: nothing made", false, "9.0.9", false, false},
    };
    for (const Case &c : cases) {
        // A new folder for each row; otherwise the folder made for 9.0.9 would still be there for
        // the later rows that expect none.
        TempDir movies;
        lookup.installed.clear();
        if (c.installed)
            install(HandoffRole::VideoEditor, application("editor"));
        lookup.version = c.version;
        // Each row compares the complete list of launches, so those of the row before have to go.
        launcher.launches.clear();
        if (!c.installed)
            alerts.answer(ui::kAlertOK);

        // Constructed directly because makeHandoff() uses the fixture's movies folder, not the one
        // of this row.
        Step6Handoff handoff({lookup, launcher, library, dvd, alerts, workspace}, movies.path());
        EXPECT_EQ(handoff.IsNewiMovieInstalled(), c.isNew) << c.what;
        const Path folder = movies.path() / "iMovie Events.localized" / "Palindor";
        EXPECT_EQ(handoff.iMovieEventFolder().has_value(), c.folderAndLink) << c.what;
        EXPECT_EQ(std::filesystem::is_directory(folder), c.folderAndLink) << c.what;
        // The whole tree is checked, so an outer "iMovie Events.localized" left behind without its
        // inner folder would fail too.
        if (!c.folderAndLink) {
            EXPECT_TRUE(std::filesystem::is_empty(movies.path())) << c.what;
        }

        handoff.oniMovie(recording);
        const Path link = folder / recording.fileName;
        // Looks at the link itself, so it holds although the recording the link points to does not
        // exist.
        EXPECT_EQ(std::filesystem::is_symlink(link), c.folderAndLink) << c.what;
        if (c.folderAndLink) {
            EXPECT_EQ(std::filesystem::read_symlink(link), *recording.file()) << c.what;
        }
        // Each installed editor is opened with the recording, whether or not a link was made and
        // even when its version is unknown.
        if (c.installed) {
            EXPECT_EQ(launcher.launches,
                      (std::vector<FakeLauncher::Launch>{{"editor", recording.file()}}))
                << c.what;
        }
    }
    // The row without an editor queued one answer. None left means that its alert really came up.
    EXPECT_EQ(alerts.stepsLeft(), 0u);
}

// On the second press the link is already in place. That must count as success: two launches and
// no alert.
TEST_F(Step6HandoffTest, ASecondEditorPressWithTheLinkThereStillOpensTheEditor) {
    install(HandoffRole::VideoEditor, application("editor"));
    lookup.version = "9.0.9";
    Step6Handoff handoff = makeHandoff();
    handoff.oniMovie(recording);
    handoff.oniMovie(recording);
    EXPECT_TRUE(std::filesystem::is_symlink(eventFolder() / recording.fileName));
    EXPECT_EQ(launcher.launches.size(), 2u);
    EXPECT_TRUE(alerts.asked.empty());
}

TEST_F(Step6HandoffTest, ALinkNeverReplacesWhatIsInTheEventFolder) {
    install(HandoffRole::VideoEditor, application("editor"));
    lookup.version = "9.0.9";
    Step6Handoff handoff = makeHandoff();
    const Path taken = eventFolder() / recording.fileName;
    // This relies on the folder that makeHandoff() has just made. The unnamed stream closes at the
    // end of the statement, so the text is on disk before the press.
    std::ofstream(taken) << "the user's own file";
    handoff.oniMovie(recording);
    EXPECT_FALSE(std::filesystem::is_symlink(taken));
    EXPECT_EQ(testing_support::readFile(taken), "the user's own file");
    // The name being taken costs only the link: the editor is still opened.
    EXPECT_EQ(launcher.launches.size(), 1u);
}

TEST_F(Step6HandoffTest, AMissingApplicationGivesTheAlertOfItsRole) {
    struct Case {
        const char *what;
        std::function<void(Step6Handoff &)> press;
        const char *key;
    };
    // The lambdas refer to the fixture's recording, and the key names the text expected for that
    // role.
    const Case cases[] = {
        {"editor", [&](Step6Handoff &h) { h.oniMovie(recording); }, "MSG_NOINSTALL_iMovie"},
        {"library", [&](Step6Handoff &h) { h.oniTunes(recording); }, "MSG_NOINSTALL_iTunes"},
        {"DVD", [&](Step6Handoff &h) { h.oniDVD(recording); }, "MSG_NOINSTALL_iDVD"},
    };
    Step6Handoff handoff = makeHandoff();
    for (const Case &c : cases) {
        // Emptied for each row, so that entry 0 below is the alert of this press.
        alerts.asked.clear();
        alerts.answer(ui::kAlertOK);
        c.press(handoff);
        // An assertion that stops the test, because the next lines read entry 0.
        ASSERT_EQ(alerts.asked.size(), 1u) << c.what;
        EXPECT_EQ(alerts.asked[0].message, platform::localizedString(c.key)) << c.what;
        EXPECT_FALSE(alerts.asked[0].yesNo) << c.what << ": OK only";
    }
    EXPECT_TRUE(launcher.launches.empty());
    EXPECT_TRUE(dvd.projects.empty());
    // Without an editor no event folder is made, neither at construction nor by the presses.
    EXPECT_TRUE(std::filesystem::is_empty(mMovies.path()));
}

// The editor is found, but its launch is refused. The user gets the same message as for an editor
// that is not installed.
TEST_F(Step6HandoffTest, AnEditorThatCannotBeStartedCountsAsMissing) {
    install(HandoffRole::VideoEditor, application("editor"));
    launcher.answer = false;
    alerts.answer(ui::kAlertOK);
    makeHandoff().oniMovie(recording);
    ASSERT_EQ(alerts.asked.size(), 1u);
    EXPECT_EQ(alerts.asked[0].message, platform::localizedString("MSG_NOINSTALL_iMovie"));
}

TEST_F(Step6HandoffTest, TheLibrarySourceIsTheOneNamedLibraryElseTheFirst) {
    // Taken from the localization, as the hand-off must find the source under its localized name.
    const std::string libraryName = platform::localizedString("ITunes_Library");
    struct Case {
        const char *what;
        std::vector<std::string> sources;
        size_t chosen;
    };
    // The first row has two sources of the right name and expects index 1, so the first match wins
    // over a later one. The second row has no match and falls back to index 0.
    const Case cases[] = {
        {"the second bears the name", {"Radio", libraryName, libraryName}, 1},
        {"no source of that name", {"Radio", "Shared"}, 0},
    };
    install(HandoffRole::MediaLibrary, application("library"));
    for (const Case &c : cases) {
        library.sources.clear();
        for (const std::string &name : c.sources)
            library.sources.push_back({name, {}});
        launcher.launches.clear();
        makeHandoff().oniTunes(recording);
        // Each source is counted, not just the chosen one. In the first row the counts must be 0,
        // 1, 0, so a playlist made in a wrong source fails as well.
        for (size_t s = 0; s < c.sources.size(); ++s)
            EXPECT_EQ(library.count(s, "Palindor"), s == c.chosen ? 1u : 0u) << c.what << s;
        EXPECT_EQ(library.find(c.chosen, "Palindor")->items, std::vector<Path>{*recording.file()})
            << c.what;
        // What is opened is the playlist's location, not the recording: /library/1/Palindor in the
        // first row.
        EXPECT_EQ(launcher.launches,
                  (std::vector<FakeLauncher::Launch>{
                      {"library", "/library/" + std::to_string(c.chosen) + "/Palindor"}}))
            << c.what;
    }
}

TEST_F(Step6HandoffTest, AnExistingPlaylistIsReusedAndTheRecordingAddedOnce) {
    install(HandoffRole::MediaLibrary, application("library"));
    const Path earlier = mRecordings.path() / "earlier.mp4";
    // "Films" stands first, so the playlist has to be found by name and not by position. Its
    // earlier item must keep its place ahead of the recording.
    library.sources = {{"Library", {{"Films", {}}, {"Palindor", {earlier}}}}};
    Step6Handoff handoff = makeHandoff();
    handoff.oniTunes(recording);
    // The second press finds the recording in the playlist and adds nothing, yet it opens the
    // library again: two items, two launches.
    handoff.oniTunes(recording);
    EXPECT_EQ(library.count(0, "Palindor"), 1u);
    EXPECT_EQ(library.find(0, "Palindor")->items, (std::vector<Path>{earlier, *recording.file()}));
    EXPECT_EQ(launcher.launches.size(), 2u);
}

// The library is installed but offers no source to hold a playlist. The press then ends quietly,
// with neither a launch nor an alert.
TEST_F(Step6HandoffTest, ALibraryWithoutSourcesIsLeftAlone) {
    install(HandoffRole::MediaLibrary, application("library"));
    makeHandoff().oniTunes(recording);
    EXPECT_TRUE(launcher.launches.empty());
    EXPECT_TRUE(alerts.asked.empty());
}

// Both applications are installed, so this shows which takes precedence. The TV application is
// opened without a file, and the library's playlists are not touched.
TEST_F(Step6HandoffTest, ATVApplicationIsOpenedInsteadOfTheLibrary) {
    install(HandoffRole::TVApplication, application("tv", "Kodi", "kodi"));
    install(HandoffRole::MediaLibrary, application("library", "VLC", "vlc"));
    library.sources = {{"Library", {}}};
    Step6Handoff handoff = makeHandoff();
    handoff.oniTunes(recording);
    EXPECT_EQ(launcher.launches, (std::vector<FakeLauncher::Launch>{{"tv", std::nullopt}}));
    EXPECT_TRUE(library.sources[0].playlists.empty()) << "the recording went into the library";

    // The application's name replaces the words whatever their case: "Media library" here, and
    // both places with a small m in the sentence below.
    EXPECT_EQ(handoff.updateText("Media library"), "Kodi");
    EXPECT_EQ(handoff.updateText("Edit it, watch it in your media library or another media "
                                 "library."),
              "Edit it, watch it in your Kodi or another Kodi.");
    // The icon comes from the TV application, while the fallback image stays the library's.
    EXPECT_EQ(handoff.getiTunesOrTVicon().icon, "kodi");
    EXPECT_EQ(handoff.getiTunesOrTVicon().fallbackImage, "iTunes");
}

TEST_F(Step6HandoffTest, WithoutATVApplicationCaptionsAndIconAreTheLibrarys) {
    install(HandoffRole::MediaLibrary, application("library", "VLC", "vlc"));
    Step6Handoff handoff = makeHandoff();
    EXPECT_EQ(handoff.updateText("Media library"), "Media library");
    EXPECT_EQ(handoff.getiTunesOrTVicon().icon, "vlc");
    // The same hand-off now gives another icon, so what is installed is looked up at each call and
    // not remembered.
    lookup.installed.clear();
    EXPECT_EQ(handoff.getiTunesOrTVicon().icon, "") << "nothing installed: the fallback";
}

TEST_F(Step6HandoffTest, IconsAndPathsAreTheInstalledApplications) {
    install(HandoffRole::VideoEditor, application("editor", "Editor", "editor-icon"));
    Step6Handoff handoff = makeHandoff();
    EXPECT_EQ(handoff.getiMoiveIcon().icon, "editor-icon");
    EXPECT_EQ(handoff.getiMoiveIcon().fallbackImage, "iMovie");
    // With no application for the role the icon name is empty, and the fallback image is still
    // named so that the button has a picture.
    EXPECT_EQ(handoff.getiDVDIcon().icon, "");
    EXPECT_EQ(handoff.getiDVDIcon().fallbackImage, "idvd");
    EXPECT_EQ(handoff.appPathWithRole(HandoffRole::VideoEditor), "/apps/editor");
    // A missing application gives this literal text and not an empty string; callers have to
    // compare with it.
    EXPECT_EQ(handoff.appPathWithRole(HandoffRole::DVDAuthoring), "NULLPATH");
}

TEST_F(Step6HandoffTest, TheDVDTitleIsTheNameUpToItsFirstDot) {
    struct Case {
        std::string fileName, title;
    };
    // "a.b.mp4" gives "a", where removing just the extension would give "a.b". A name without a
    // dot is kept whole.
    const Case cases[] = {
        {"20240101_120000.mp4", "20240101_120000"},
        {"a.b.mp4", "a"},
        {"no extension", "no extension"},
    };
    install(HandoffRole::DVDAuthoring, application("dvd"));
    Step6Handoff handoff = makeHandoff();
    for (const Case &c : cases) {
        EXPECT_EQ(Step6Handoff::dvdTitle(c.fileName), c.title);
        dvd.projects.clear();
        // Only the title is shortened; the movie handed over keeps its full file name.
        handoff.oniDVD({mRecordings.path(), c.fileName});
        EXPECT_EQ(dvd.projects, (std::vector<FakeDVD::Project>{
                                    {"dvd", c.title, mRecordings.path() / c.fileName}}));
    }
}

TEST_F(Step6HandoffTest, TheFileBrowserShowsTheRecordingElseItsFolder) {
    Step6Handoff handoff = makeHandoff();
    handoff.onSaveAsFile(recording);
    // An empty file name means that there is no recording to show. The folder is then opened as
    // such, with another kind of request than the one that shows a file in its folder.
    handoff.onSaveAsFile({mRecordings.path(), ""});
    ASSERT_EQ(workspace.requests.size(), 2u);
    EXPECT_EQ(workspace.requests[0].kind, RecordingWorkspace::Kind::ShowInFileBrowser);
    EXPECT_EQ(workspace.requests[0].target, recording.file()->string());
    EXPECT_EQ(workspace.requests[1].kind, RecordingWorkspace::Kind::OpenFile);
    EXPECT_EQ(workspace.requests[1].target, mRecordings.path().string());
}

} // namespace
