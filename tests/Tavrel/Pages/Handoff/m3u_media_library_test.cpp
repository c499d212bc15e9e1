/*
 * Checks the media library that keeps playlists as M3U files, with one folder for each source. The
 * tests make and fill playlists through the library, or write the files themselves, and compare
 * the file contents or the items read back. A source is given by its position in the list passed
 * to the constructor.
 */
#include "Tavrel/Pages/Handoff/MediaLibrary.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using tavrel::M3uMediaLibrary;
using testing_support::readFile;
using testing_support::TempDir;
using Path = std::filesystem::path;

class M3uLibrary : public testing::Test {
protected:
    TempDir mFolder;
    // Only the path is set here; the folder is not made, so that a test can start without it.
    Path mPlaylists = mFolder.path() / "Music" / "Playlists";
    M3uMediaLibrary mLibrary{{{"Library", mPlaylists}, {"Other", mFolder.path() / "other"}}};
};

TEST_F(M3uLibrary, PlaylistsAreTheM3uFilesOfTheSourceFolder) {
    EXPECT_TRUE(mLibrary.playlistNames(0).empty()) << "no folder yet";
    ASSERT_TRUE(mLibrary.makePlaylist(0, "Palindor"));
    EXPECT_EQ(readFile(mPlaylists / "Palindor.m3u"), "#EXTM3U\n");
    std::ofstream(mPlaylists / "Films.m3u") << "";
    std::ofstream(mPlaylists / "notes.txt") << "";
    std::filesystem::create_directories(mPlaylists / "Folder.m3u");
    // The text file and the folder named like a playlist are left out. The names lose their
    // extension and come sorted: Films was made last.
    EXPECT_EQ(mLibrary.playlistNames(0), (std::vector<std::string>{"Films", "Palindor"}));
    EXPECT_TRUE(mLibrary.playlistNames(1).empty());
    EXPECT_TRUE(mLibrary.playlistNames(2).empty()) << "no such source";
    EXPECT_EQ(mLibrary.sourceNames(), (std::vector<std::string>{"Library", "Other"}));
}

TEST_F(M3uLibrary, APlaylistIsNeverReplaced) {
    std::filesystem::create_directories(mPlaylists);
    std::ofstream(mPlaylists / "Palindor.m3u") << "/kept.mp4\n";
    EXPECT_FALSE(mLibrary.makePlaylist(0, "Palindor"));
    EXPECT_EQ(readFile(mPlaylists / "Palindor.m3u"), "/kept.mp4\n");
    for (const char *name : {"", "../Palindor", ".hidden", "a/b"})
        EXPECT_FALSE(mLibrary.makePlaylist(0, name)) << name;
    // This is where the name "../Palindor" would have led, one folder above the playlists.
    EXPECT_FALSE(std::filesystem::exists(mFolder.path() / "Music" / "Palindor.m3u"));
}

TEST_F(M3uLibrary, OnlyAbsolutePathsOnOneLineAreAdded) {
    ASSERT_TRUE(mLibrary.makePlaylist(0, "Palindor"));
    EXPECT_TRUE(mLibrary.add("/rec/take 1; $x.mp4", 0, "Palindor"));
    EXPECT_FALSE(mLibrary.add("relative.mp4", 0, "Palindor"));
    // Each line of the file is one item, so a path with a line break would be read back as two.
    EXPECT_FALSE(mLibrary.add("/rec/two\nlines.mp4", 0, "Palindor"));
    EXPECT_FALSE(mLibrary.add("/rec/a.mp4", 0, "Missing")) << "adding makes no playlist";
    EXPECT_EQ(readFile(mPlaylists / "Palindor.m3u"), "#EXTM3U\n/rec/take 1; $x.mp4\n");
    EXPECT_EQ(mLibrary.playlistItems(0, "Palindor"), std::vector<Path>{"/rec/take 1; $x.mp4"});
    EXPECT_EQ(mLibrary.playlistLocation(0, "Palindor"), mPlaylists / "Palindor.m3u");
    EXPECT_EQ(mLibrary.playlistLocation(0, "Missing"), std::nullopt);
}

TEST_F(M3uLibrary, ItemsAreReadAsPlayersWriteThem) {
    std::filesystem::create_directories(mPlaylists);
    std::ofstream(mPlaylists / "Mixed.m3u")
        << "#EXTM3U\r\n#EXTINF:10,Title\r\n../Films/a.mp4\r\n\r\n"
           "file:///rec/b%20c%3B.mp4\r\nfile:///rec/100%.mp4\r\n/rec/d.mp4";
    // A relative item counts from the playlist's folder: ../Films/a.mp4 seen from Music/Playlists
    // is Music/Films/a.mp4. The percent sign in 100%.mp4 has no two hex digits after it and stays.
    EXPECT_EQ(mLibrary.playlistItems(0, "Mixed"),
              (std::vector<Path>{mFolder.path() / "Music" / "Films" / "a.mp4", "/rec/b c;.mp4",
                                 "/rec/100%.mp4", "/rec/d.mp4"}));
}

} // namespace
