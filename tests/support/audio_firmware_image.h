#pragma once

// A generated stand-in for the TV audio processor's program image, placed
// where the driver looks for it (Tavrel/Device/TQ500/core/AudioFirmwareImage.h).

#include "Tavrel/Device/TQ500/core/AudioFirmwareImage.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace testing_support {

// Pseudo-random bytes (a fixed xorshift sequence), so that a byte out of
// place, lost or doubled shows.
inline std::vector<unsigned char>
generatedAudioFirmwareImage(size_t size = kAudioFirmwareImageSize) {
    std::vector<unsigned char> image(size);
    uint32_t state = 0x2545F491;
    for (unsigned char &byte : image) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<unsigned char>(state >> 24);
    }
    return image;
}

// Where the driver looks for the program file under a data home.
inline std::filesystem::path audioFirmwareImagePath(const std::filesystem::path &dataHome) {
    return dataHome / kSuiteDataFolderName / kAudioFirmwareImageName;
}

// Puts the image there.
inline void
writeAudioFirmwareImage(const std::filesystem::path &dataHome,
                        const std::vector<unsigned char> &image = generatedAudioFirmwareImage()) {
    const std::filesystem::path path = audioFirmwareImagePath(dataHome);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(image.data()),
               static_cast<std::streamsize>(image.size()));
}

// Points the user's data home at a temporary folder for the lifetime of the
// object and, when an image is given, puts it there as the suite's program
// file.
class ScopedAudioFirmwareImage {
public:
    explicit ScopedAudioFirmwareImage(
        std::optional<std::vector<unsigned char>> image = generatedAudioFirmwareImage()) {
        if (image)
            write(*image);
    }

    std::filesystem::path path() const { return audioFirmwareImagePath(mDataHome.path()); }
    void write(const std::vector<unsigned char> &image) const {
        writeAudioFirmwareImage(mDataHome.path(), image);
    }

private:
    TempDir mDataHome;
    ScopedEnv mEnv{"XDG_DATA_HOME", mDataHome.path().string()};
};

} // namespace testing_support
