#pragma once

// Where tests keep their screenshots: build/<tree>/screens/ (made on first
// use), kept as artifacts of the run.

#include <filesystem>
#include <string>

namespace testing_support {

inline std::filesystem::path screenshotPath(const std::string &name) {
    const std::filesystem::path folder = SUITE_SCREENS_DIR;
    std::filesystem::create_directories(folder);
    return folder / (name + ".png");
}

} // namespace testing_support
