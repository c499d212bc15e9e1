/*
 * Finds the audio processor's program on disk and returns it only if its size is exact.
 * loadAudioFirmwareImage walks the paths in order, and the first file that exists decides: if it
 * is unreadable or has the wrong size, the search ends there and does not fall back to the next
 * place. Each failure writes one log line.
 */
#include "Tavrel/Device/TQ500/core/AudioFirmwareImage.h"

#include "Platform/app/user_data_home.h"
#include "Tavrel/Device/TQ500/alog.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <system_error>

#ifndef SUITE_INSTALLED_DATA_DIR
#error "SUITE_INSTALLED_DATA_DIR (the installed share folder of the suite) must be defined"
#endif

std::vector<std::filesystem::path> audioFirmwareImagePaths() {
    std::vector<std::filesystem::path> paths;
    // Without a data home only the installed folder is searched.
    if (const std::filesystem::path dataHome = platform::userDataHome(); !dataHome.empty())
        paths.push_back(dataHome / kSuiteDataFolderName / kAudioFirmwareImageName);
    paths.push_back(std::filesystem::path(SUITE_INSTALLED_DATA_DIR) / kAudioFirmwareImageName);
    return paths;
}

std::optional<std::vector<unsigned char>> loadAudioFirmwareImage() {
    const std::vector<std::filesystem::path> paths = audioFirmwareImagePaths();
    for (const std::filesystem::path &path : paths) {
        std::error_code error;
        // The error_code form does not throw; a path that cannot be examined counts as absent.
        if (!std::filesystem::exists(path, error))
            continue;
        std::ifstream in(path, std::ios::binary);
        // One byte more than the image, so that a longer file shows.
        std::vector<unsigned char> image(kAudioFirmwareImageSize + 1);
        if (in)
            in.read(reinterpret_cast<char *>(image.data()),
                    static_cast<std::streamsize>(image.size()));
        // A correct file also ends in a failed read, since one byte more is asked for, but with
        // eof set. Failure without eof means the open or the read went wrong.
        if (!in && !in.eof()) {
            alogf("audio processor program %s cannot be read\n", path.c_str());
            return std::nullopt;
        }
        const auto size = static_cast<size_t>(in.gcount());
        if (size != kAudioFirmwareImageSize) {
            // The read stops at 16383 bytes, so the real size of a longer file has to be asked for
            // separately.
            std::error_code sizeError;
            const std::uintmax_t fileSize = std::filesystem::file_size(path, sizeError);
            alogf("audio processor program %s has %ju bytes, not %zu\n", path.c_str(),
                  sizeError ? std::uintmax_t{size} : fileSize, kAudioFirmwareImageSize);
            return std::nullopt;
        }
        image.resize(size);
        return image;
    }
    std::string places;
    for (const std::filesystem::path &path : paths)
        places += (places.empty() ? "" : " or ") + path.parent_path().string();
    alogf("audio processor program %s not found in %s\n", kAudioFirmwareImageName, places.c_str());
    return std::nullopt;
}
