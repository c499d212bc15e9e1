#pragma once

// The TV audio processor's program image, tamselD_rom: product data that is
// not part of the suite. It is read from a file of that name in the suite's
// data folder (the user's data home plus "ZAVRIKPalindor"), else in the
// installed share folder of the suite. Only a file of exactly
// kAudioFirmwareImageSize bytes is taken.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

inline constexpr const char *kAudioFirmwareImageName = "tamselD_rom";
inline constexpr size_t kAudioFirmwareImageSize = 16382;
// The suite's folder in the user's data home (the launcher's data folder).
inline constexpr const char *kSuiteDataFolderName = "ZAVRIKPalindor";

// Where the image is looked for, in order. Reads the environment.
std::vector<std::filesystem::path> audioFirmwareImagePaths();

// The image from the first of those places that has a file. Without one, or
// when that file cannot be read or has another size: one log line and
// nullopt. Any thread.
std::optional<std::vector<unsigned char>> loadAudioFirmwareImage();
