/*
 * Keeps playlists as M3U files, reading the disk anew at each call, so changes made by other
 * programs are seen. The calls that name a playlist get its path from playlistFile, which refuses
 * unknown sources and unsuitable names before a file is touched. makePlaylist creates the file
 * with its header, add appends one line to an existing file, and playlistItems reads the lines
 * back as normalised paths. File errors come back as false, nullopt or an empty list.
 */
#include "Tavrel/Pages/Handoff/MediaLibrary.h"

#include "Platform/app/localization.h"
#include "Platform/app/system_log.h"
#include "Platform/app/user_data_home.h"

#include <algorithm>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {

namespace {

constexpr std::string_view kExtension = ".m3u";

// The digit's value, or -1 for another character, which itemOfLine uses to recognise a complete
// escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A line of a playlist as the file it names: a path, or a local "file://"
// address as players write them.
std::filesystem::path itemOfLine(std::string_view line, const std::filesystem::path &folder) {
    std::string path;
    if (line.starts_with("file://")) {
        line.remove_prefix(7);
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '%' && i + 2 < line.size() && hexValue(line[i + 1]) >= 0 &&
                hexValue(line[i + 2]) >= 0) {
                path += static_cast<char>(hexValue(line[i + 1]) * 16 + hexValue(line[i + 2]));
                i += 2;
            } else {
                path += line[i];
            }
        }
    } else {
        path = line;
    }
    std::filesystem::path item(path);
    if (item.is_relative())
        item = folder / item;
    // Normalising makes "/v/./a.ts" equal "/v/a.ts", so callers can compare items with a
    // normalised path of their own.
    return item.lexically_normal();
}

// write() may take only part of the text, so the rest is offered again until nothing is left.
bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0)
            return false;
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

} // namespace

M3uMediaLibrary::M3uMediaLibrary(std::vector<Source> sources) : mSources(std::move(sources)) {}

std::vector<std::string> M3uMediaLibrary::sourceNames() {
    std::vector<std::string> names;
    for (const Source &source : mSources)
        names.push_back(source.name);
    return names;
}

std::vector<std::string> M3uMediaLibrary::playlistNames(size_t source) {
    std::vector<std::string> names;
    if (source >= mSources.size())
        return names;
    std::error_code error;
    // With the error argument, a folder that does not exist gives an empty list instead of an
    // exception.
    for (const auto &item : std::filesystem::directory_iterator(mSources[source].folder, error))
        if (item.path().extension() == kExtension && item.is_regular_file(error))
            names.push_back(item.path().stem().string());
    // Folder order is unspecified, so sorting is what gives a stable list.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::filesystem::path>
M3uMediaLibrary::playlistFile(size_t source, const std::string &playlist) const {
    // Refusing '/' and a leading '.' keeps the file directly inside the source's folder and
    // visible: "../x" and ".x" are refused, while "News" gives "News.m3u".
    if (source >= mSources.size() || playlist.empty() || playlist.front() == '.' ||
        playlist.find('/') != std::string::npos)
        return std::nullopt;
    return mSources[source].folder / (playlist + std::string(kExtension));
}

bool M3uMediaLibrary::makePlaylist(size_t source, const std::string &name) {
    const std::optional<std::filesystem::path> file = playlistFile(source, name);
    if (!file)
        return false;
    std::error_code error;
    // A failure here is not examined, because open() then fails as well and is reported.
    std::filesystem::create_directories(file->parent_path(), error);
    // O_EXCL makes an existing file an error, so a playlist of the same name keeps its contents.
    const int fd = open(file->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        systemLog("playlist %s could not be made", file->c_str());
        return false;
    }
    const bool written = writeAll(fd, "#EXTM3U\n");
    close(fd);
    return written;
}

std::vector<std::filesystem::path> M3uMediaLibrary::playlistItems(size_t source,
                                                                  const std::string &playlist) {
    std::vector<std::filesystem::path> items;
    const std::optional<std::filesystem::path> file = playlistFile(source, playlist);
    if (!file)
        return items;
    // A file that cannot be opened ends the loop at once and gives an empty list.
    std::ifstream in(*file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // getline removes only the '\n', so the '\r' of a CRLF file would otherwise become part of
        // the path.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() != '#')
            items.push_back(itemOfLine(line, file->parent_path()));
    }
    return items;
}

bool M3uMediaLibrary::add(const std::filesystem::path &item, size_t source,
                          const std::string &playlist) {
    const std::optional<std::filesystem::path> file = playlistFile(source, playlist);
    const std::string line = item.string();
    // A playlist holds one path a line: a path with a line break cannot be
    // written into one.
    if (!file || !item.is_absolute() || line.find_first_of("\r\n") != std::string::npos)
        return false;
    // Without O_CREAT a missing playlist is a failure, not a new file. Read access is needed for
    // the pread() below, and O_APPEND puts the text at the end whatever was read.
    const int fd = open(file->c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    // Starting from a line break keeps an empty file, or one whose last byte cannot be read, from
    // getting a blank line first.
    char last = '\n';
    if (fstat(fd, &status) == 0 && status.st_size > 0 &&
        pread(fd, &last, 1, status.st_size - 1) != 1)
        last = '\n';
    // A last line without its line break is ended first.
    const bool written = writeAll(fd, (last == '\n' ? "" : "\n") + line + "\n");
    close(fd);
    if (!written)
        systemLog("playlist %s: the recording could not be added", file->c_str());
    return written;
}

std::optional<std::filesystem::path>
M3uMediaLibrary::playlistLocation(size_t source, const std::string &playlist) {
    std::optional<std::filesystem::path> file = playlistFile(source, playlist);
    std::error_code error;
    if (!file || !std::filesystem::is_regular_file(*file, error))
        return std::nullopt;
    return file;
}

std::vector<M3uMediaLibrary::Source> userPlaylistSources() {
    const std::filesystem::path music = platform::userFolder("MUSIC", "Music");
    // Without a music folder there is no source at all, and sourceNames() is then empty.
    if (music.empty())
        return {};
    return {{platform::localizedString("ITunes_Library"), music / "Playlists"}};
}

} // namespace tavrel
