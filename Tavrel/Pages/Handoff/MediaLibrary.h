#pragma once

// The media library the playback page adds a recording to: sources (the
// library's own and any others), each with its user playlists, each
// holding files in order.
//
// Main thread. Sources and playlists are named by their index and name as
// the last sourceNames() / playlistNames() gave them; a call about one
// that has gone since answers empty or false.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

class MediaLibrary {
public:
    virtual ~MediaLibrary() = default;

    virtual std::vector<std::string> sourceNames() = 0;
    // The source's user playlists in the library's order.
    virtual std::vector<std::string> playlistNames(size_t source) = 0;
    // A new, empty playlist of this name in the source, never replacing one
    // that is there. False when it could not be made.
    virtual bool makePlaylist(size_t source, const std::string &name) = 0;
    // The files the playlist holds, in order.
    virtual std::vector<std::filesystem::path> playlistItems(size_t source,
                                                             const std::string &playlist) = 0;
    // Appends the file (an absolute path) to the playlist. False when it
    // could not be added.
    virtual bool add(const std::filesystem::path &file, size_t source,
                     const std::string &playlist) = 0;
    // What the library application is given to show the playlist; nullopt
    // when the playlist is not there.
    virtual std::optional<std::filesystem::path> playlistLocation(size_t source,
                                                                  const std::string &playlist) = 0;
};

// A library of M3U playlist files ("<name>.m3u", one path a line, "#"
// lines for comments, relative paths taken from the playlist's folder),
// one source per playlist folder. Playlists are listed by name in byte
// order; a new one is created exclusively, a folder that is missing is
// made first.
class M3uMediaLibrary final : public MediaLibrary {
public:
    struct Source {
        std::string name;
        std::filesystem::path folder;
    };
    explicit M3uMediaLibrary(std::vector<Source> sources);

    std::vector<std::string> sourceNames() override;
    std::vector<std::string> playlistNames(size_t source) override;
    bool makePlaylist(size_t source, const std::string &name) override;
    std::vector<std::filesystem::path> playlistItems(size_t source,
                                                     const std::string &playlist) override;
    bool add(const std::filesystem::path &file, size_t source,
             const std::string &playlist) override;
    std::optional<std::filesystem::path> playlistLocation(size_t source,
                                                          const std::string &playlist) override;

private:
    // The playlist's file; nullopt for an unknown source or a name that
    // cannot be a file name.
    std::optional<std::filesystem::path> playlistFile(size_t source,
                                                      const std::string &playlist) const;
    std::vector<Source> mSources;
};

// The user's playlists: one source named by the localised "ITunes_Library",
// the folder "Playlists" in the user's music folder (XDG_MUSIC_DIR), where
// music and video players that read M3U playlists find them.
std::vector<M3uMediaLibrary::Source> userPlaylistSources();

} // namespace tavrel
