#pragma once

// The playback page's hand-off of the recording to outside applications:
// the video editor, the TV application or else the media library, the DVD
// authoring application, and the file browser. Plain C++ over the
// services below; the page wires its buttons, captions and icons to it.
//
// Main thread. The services are borrowed and must outlive the object.
// Applications are looked up again at every press; the editor's event
// folder is decided once, when the object is made (with the page).

#include "Tavrel/Pages/Handoff/ApplicationLookup.h"

#include <filesystem>
#include <optional>
#include <string>

namespace platform {
class Workspace;
}
namespace ui {
class Alerts;
}

namespace tavrel {

class ApplicationLauncher;
class MediaLibrary;
class DVDAuthoring;

struct HandoffServices {
    ApplicationLookup &lookup;
    ApplicationLauncher &launcher;
    MediaLibrary &library;
    DVDAuthoring &dvd;
    ui::Alerts &alerts;
    platform::Workspace &workspace;
};

// The recording handed off: the recording folder and the file name in it.
struct HandoffRecording {
    std::filesystem::path folder;
    std::string fileName;

    // folder / fileName; nullopt without a file name.
    std::optional<std::filesystem::path> file() const;
};

// A button's icon: the application's own (its entry's Icon: a theme name
// or an image path; empty when the application is not installed) and the
// program's image to use when that cannot be had.
struct HandoffIcon {
    std::string icon;
    std::string fallbackImage; // "iMovie", "iTunes" or "idvd"
};

inline constexpr const char *kNoApplicationPath = "NULLPATH";
inline constexpr const char *kPlaylistName = "Palindor";

class Step6Handoff {
public:
    // `moviesFolder` is the user's videos folder, under which an older
    // editor's event folder is made.
    Step6Handoff(HandoffServices services, std::filesystem::path moviesFolder);

    // The buttons' actions.
    void oniMovie(const HandoffRecording &recording);
    void oniTunes(const HandoffRecording &recording);
    void oniDVD(const HandoffRecording &recording);
    void onSaveAsFile(const HandoffRecording &recording);

    // The page's captions: with a TV application every "Media library" /
    // "media library" becomes its name. Other captions come back as they are.
    std::string updateText(const std::string &caption);

    HandoffIcon getiMoiveIcon();
    HandoffIcon getAppleTVIcon();
    HandoffIcon getiTunesIcon();
    HandoffIcon getiDVDIcon();
    HandoffIcon getiTunesOrTVicon();

    // The application's desktop entry file, or "NULLPATH".
    std::string appPathWithRole(HandoffRole role);
    bool IsNewiMovieInstalled();
    bool isFindAppleTV();
    bool isFindiTunes();
    // The folder in which links for an older editor are made; unset unless
    // an older editor was installed when the object was made.
    const std::optional<std::filesystem::path> &iMovieEventFolder() const { return mEventFolder; }

    void makeSymbolicLinkForiMovie(const HandoffRecording &recording);
    void addPlaylistToiTunes(const HandoffRecording &recording);
    void addFileToiDVD(const HandoffRecording &recording);

    // Creates the folder and its missing parents when nothing is at the
    // path; errors are ignored.
    static void makeFolder(const std::filesystem::path &folder);
    // A DVD's title for a recording: the file name up to its first ".".
    static std::string dvdTitle(const std::string &fileName);

private:
    void initIMovieEventFolder();
    // The installed editor's major version; nullopt without an editor or
    // when its version cannot be told.
    std::optional<long> editorMajorVersion();
    HandoffIcon iconOf(HandoffRole role, const char *fallbackImage);

    HandoffServices mServices;
    std::filesystem::path mMoviesFolder;
    std::optional<std::filesystem::path> mEventFolder;
};

} // namespace tavrel
