/*
 * Carries out the playback page's hand-off buttons: each action looks up the application for a
 * role, prepares what it needs and starts it, or shows an alert when the editor, library or DVD
 * application is missing. The constructor decides once whether recordings are also linked into an
 * event folder, and mEventFolder keeps that decision for later presses. The other lookups are made
 * afresh at each call, so captions and icons follow what is installed at that moment. Recordings
 * arrive as a folder and a file name, and an empty name means there is no file to pass on.
 */
#include "Tavrel/Pages/Handoff/Step6Handoff.h"

#include "Platform/app/localization.h"
#include "Platform/app/workspace.h"
#include "Tavrel/Common/Alerts.h"
#include "Tavrel/Pages/Handoff/ApplicationLauncher.h"
#include "Tavrel/Pages/Handoff/DVDAuthoring.h"
#include "Tavrel/Pages/Handoff/MediaLibrary.h"

#include <algorithm>
#include <climits>

namespace tavrel {

namespace {

// The integer a version text starts with, as a number reader takes it:
// blanks, a sign, digits; 0 when there are none.
long leadingInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    // The sign is compared first and then stepped over, by the postfix increment.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long value = 0;
    // Capping after every digit keeps a very long number at INT_MAX instead of letting it grow on.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long>(value * 10 + (text[i] - '0'), INT_MAX);
    return negative ? -value : value;
}

// The search resumes behind the inserted text, so a replacement that contains the word itself does
// not loop for ever.
void replaceAll(std::string &text, std::string_view word, std::string_view replacement) {
    for (size_t at = text.find(word); at != std::string::npos;
         at = text.find(word, at + replacement.size()))
        text.replace(at, word.size(), replacement);
}

} // namespace

std::optional<std::filesystem::path> HandoffRecording::file() const {
    if (fileName.empty())
        return std::nullopt;
    return folder / fileName;
}

// The event folder is set up last because it needs both the services and the videos folder.
Step6Handoff::Step6Handoff(HandoffServices services, std::filesystem::path moviesFolder)
    : mServices(services), mMoviesFolder(std::move(moviesFolder)) {
    initIMovieEventFolder();
}

std::string Step6Handoff::appPathWithRole(HandoffRole role) {
    const std::optional<HandoffApplication> app = mServices.lookup.find(role);
    return app ? app->entry.file.string() : kNoApplicationPath;
}

// nullopt covers both no editor and an editor of unknown version; callers cannot tell the two
// apart.
std::optional<long> Step6Handoff::editorMajorVersion() {
    const std::optional<HandoffApplication> editor =
        mServices.lookup.find(HandoffRole::VideoEditor);
    if (!editor)
        return std::nullopt;
    const std::optional<std::string> version = mServices.lookup.shortVersionString(*editor);
    if (!version)
        return std::nullopt;
    // "10.1.8" is cut to "10" and gives 10. Without a dot find() returns npos and the whole text
    // is read.
    return leadingInteger(std::string_view(*version).substr(0, version->find('.')));
}

// An unknown version answers false here, just like an old one, so false alone does not prove that
// an older editor is present.
bool Step6Handoff::IsNewiMovieInstalled() {
    const std::optional<long> major = editorMajorVersion();
    return major && *major > 9;
}

void Step6Handoff::initIMovieEventFolder() {
    // Only an older editor finds recordings through links in its event
    // folder: with a newer one, one of unknown version or none at all,
    // nothing is made in the user's videos folder.
    const std::optional<long> major = editorMajorVersion();
    if (!major || *major > 9 || mMoviesFolder.empty())
        return;
    std::filesystem::path folder = mMoviesFolder / "iMovie Events.localized";
    makeFolder(folder);
    folder /= "Palindor";
    makeFolder(folder);
    // Being set is the sign that links are wanted; it stays empty after each early return above.
    mEventFolder = folder;
}

void Step6Handoff::makeFolder(const std::filesystem::path &folder) {
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is gone counts as present and
    // is left alone.
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder, error)))
        std::filesystem::create_directories(folder, error);
}

void Step6Handoff::makeSymbolicLinkForiMovie(const HandoffRecording &recording) {
    // The version is asked again because the editor may have changed since construction.
    // mEventFolder is needed as well, since an unknown version passes the first test. The file
    // name test makes it valid to dereference file() below.
    if (IsNewiMovieInstalled() || !mEventFolder || recording.fileName.empty())
        return;
    // A link that is there already (a second press) stays as it is.
    std::error_code error;
    std::filesystem::create_symlink(*recording.file(), *mEventFolder / recording.fileName, error);
}

// The link is made before the editor starts, so it is already in place when the editor looks. A
// missing editor and a failed start show the same alert.
void Step6Handoff::oniMovie(const HandoffRecording &recording) {
    makeSymbolicLinkForiMovie(recording);
    const std::optional<HandoffApplication> editor =
        mServices.lookup.find(HandoffRole::VideoEditor);
    if (!editor || !mServices.launcher.launch(*editor, recording.file()))
        mServices.alerts.ShowAlertMessage(platform::localizedString("MSG_NOINSTALL_iMovie"), false);
}

bool Step6Handoff::isFindAppleTV() {
    return mServices.lookup.find(HandoffRole::TVApplication).has_value();
}

bool Step6Handoff::isFindiTunes() {
    return mServices.lookup.find(HandoffRole::MediaLibrary).has_value();
}

// The TV application takes precedence: the playlist is touched only when none is found.
void Step6Handoff::oniTunes(const HandoffRecording &recording) {
    // A TV application is only opened; the recording goes into no library.
    if (const std::optional<HandoffApplication> tv =
            mServices.lookup.find(HandoffRole::TVApplication)) {
        mServices.launcher.launch(*tv, std::nullopt);
        return;
    }
    addPlaylistToiTunes(recording);
}

void Step6Handoff::addPlaylistToiTunes(const HandoffRecording &recording) {
    const std::optional<HandoffApplication> app = mServices.lookup.find(HandoffRole::MediaLibrary);
    // Checked ahead of all library work, so no playlist is created when there is no application to
    // show it.
    if (!app) {
        mServices.alerts.ShowAlertMessage(platform::localizedString("MSG_NOINSTALL_iTunes"), false);
        return;
    }
    MediaLibrary &library = mServices.library;
    const std::vector<std::string> sources = library.sourceNames();
    if (sources.empty())
        return;
    const auto named =
        std::find(sources.begin(), sources.end(), platform::localizedString("ITunes_Library"));
    // Falls back to the first source when none has the localised name; index 0 exists because the
    // list is not empty.
    const size_t source = named == sources.end() ? 0 : size_t(named - sources.begin());

    const std::vector<std::string> playlists = library.playlistNames(source);
    // The result is not needed: if no playlist could be made, add() fails and playlistLocation()
    // gives nullopt, so the application is launched without a file.
    if (std::find(playlists.begin(), playlists.end(), kPlaylistName) == playlists.end())
        library.makePlaylist(source, kPlaylistName);

    if (const std::optional<std::filesystem::path> file = recording.file()) {
        std::error_code error;
        // M3uMediaLibrary::add refuses relative paths and its items come back normalised, so the
        // path needs both forms for the search below to find an earlier entry. If it cannot be
        // made absolute, the path as given is used.
        std::filesystem::path absolute = std::filesystem::absolute(*file, error);
        absolute = (error ? *file : absolute).lexically_normal();
        // A recording already in the playlist (a second press) is not added again.
        const std::vector<std::filesystem::path> items =
            library.playlistItems(source, kPlaylistName);
        if (std::find(items.begin(), items.end(), absolute) == items.end())
            library.add(absolute, source, kPlaylistName);
    }
    // Runs without a recording too; the playlist is then shown as it is.
    mServices.launcher.launch(*app, library.playlistLocation(source, kPlaylistName));
}

void Step6Handoff::oniDVD(const HandoffRecording &recording) {
    addFileToiDVD(recording);
}

void Step6Handoff::addFileToiDVD(const HandoffRecording &recording) {
    const std::optional<HandoffApplication> app = mServices.lookup.find(HandoffRole::DVDAuthoring);
    if (!app) {
        mServices.alerts.ShowAlertMessage(platform::localizedString("MSG_NOINSTALL_iDVD"), false);
        return;
    }
    mServices.dvd.createProject(*app, dvdTitle(recording.fileName), recording.file());
}

// Cuts at the first dot, not the last: "News.2.ts" gives "News". A name without a dot is kept
// whole, and an empty name gives an empty title.
std::string Step6Handoff::dvdTitle(const std::string &fileName) {
    return fileName.substr(0, fileName.find('.'));
}

// With a file the browser is asked to show that file; without one the recording's folder is
// opened.
void Step6Handoff::onSaveAsFile(const HandoffRecording &recording) {
    if (const std::optional<std::filesystem::path> file = recording.file())
        mServices.workspace.showInFileBrowser(*file);
    else
        mServices.workspace.openFile(recording.folder);
}

std::string Step6Handoff::updateText(const std::string &caption) {
    std::string text = caption;
    const std::optional<HandoffApplication> tv = mServices.lookup.find(HandoffRole::TVApplication);
    if (!tv)
        return text;
    // Refers into tv without copying, so it is valid only while tv lives. The desktop-file ID
    // stands in for an entry that has no name.
    const std::string &name = tv->entry.name.empty() ? tv->id : tv->entry.name;
    // The search is case-sensitive, hence one pass for each spelling. With an application named
    // "Player", "Add to media library" becomes "Add to Player".
    replaceAll(text, "Media library", name);
    replaceAll(text, "media library", name);
    return text;
}

// The fallback is passed along even when an application is found, because its icon may be empty or
// fail to load; handoffIconImage then uses the fallback.
HandoffIcon Step6Handoff::iconOf(HandoffRole role, const char *fallbackImage) {
    const std::optional<HandoffApplication> app = mServices.lookup.find(role);
    return {app ? app->entry.icon : std::string(), fallbackImage};
}

HandoffIcon Step6Handoff::getiMoiveIcon() {
    return iconOf(HandoffRole::VideoEditor, "iMovie");
}

HandoffIcon Step6Handoff::getAppleTVIcon() {
    return iconOf(HandoffRole::TVApplication, "iTunes");
}

HandoffIcon Step6Handoff::getiTunesIcon() {
    return iconOf(HandoffRole::MediaLibrary, "iTunes");
}

HandoffIcon Step6Handoff::getiDVDIcon() {
    return iconOf(HandoffRole::DVDAuthoring, "idvd");
}

// Follows the same precedence as oniTunes, so the button shows the application that a press will
// start.
HandoffIcon Step6Handoff::getiTunesOrTVicon() {
    return isFindAppleTV() ? getAppleTVIcon() : getiTunesIcon();
}

} // namespace tavrel
