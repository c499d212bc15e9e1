/*
 * Checks which paths are searched for the audio processor's program and what a load gives back. A
 * ScopedAudioFirmwareImage in each test decides what lies at the first path. The two loading tests
 * also capture the program log, which stays empty on success and names the path on a refusal.
 */
#include "Tavrel/Device/TQ500/core/AudioFirmwareImage.h"

#include "tests/support/audio_firmware_image.h"
#include "tests/support/program_log.h"

#include <gtest/gtest.h>

namespace {

using testing_support::generatedAudioFirmwareImage;
using testing_support::ScopedAudioFirmwareImage;

TEST(AudioFirmwareImageTest, IsLookedForInTheSuitesDataFolderThenTheInstalledShareFolder) {
    const ScopedAudioFirmwareImage image;
    const std::vector<std::filesystem::path> paths = audioFirmwareImagePaths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], image.path());
    EXPECT_EQ(paths[0].parent_path().filename(), "ZAVRIKPalindor");
    EXPECT_EQ(paths[1].filename(), "tamselD_rom");
    EXPECT_EQ(paths[1].parent_path().filename(), "tavrel-suite");
    EXPECT_EQ(paths[1].parent_path().parent_path().filename(), "share");
}

TEST(AudioFirmwareImageTest, LoadsAFullSizeFileByteForByte) {
    testing_support::ProgramLogCapture log;
    const ScopedAudioFirmwareImage image;
    const std::optional<std::vector<unsigned char>> loaded = loadAudioFirmwareImage();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, generatedAudioFirmwareImage());
    EXPECT_TRUE(log.messages().empty());
}

TEST(AudioFirmwareImageTest, AFileThatCannotBeReadIsRefused) {
    testing_support::ProgramLogCapture log;
    // With nullopt no generated file occupies the path, so the folder created next can take its
    // name.
    const ScopedAudioFirmwareImage image(std::nullopt);
    std::filesystem::create_directories(image.path()); // a folder where the file should be
    EXPECT_FALSE(loadAudioFirmwareImage());
    // Stops the test here if nothing was logged, since front() on an empty list is undefined.
    ASSERT_FALSE(log.messages().empty());
    EXPECT_EQ(log.messages().front(),
              "audio processor program " + image.path().string() + " cannot be read");
}

} // namespace
