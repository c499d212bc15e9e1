/*
 * Finds a free movie name in the runtime folder by creating and at once removing an empty file,
 * and later deletes what the recording left under that name.
 */
#include "Tavrel/Pages/PreRecordingFile.h"

#include "Platform/app/user_data_home.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace tavrel {

namespace {
constexpr const char *kTemplate = "KTW_XXXXXX.mov";
// mkstemps must be told how many characters follow the six X's; with a wrong count it fails with
// EINVAL.
constexpr int kSuffixLength = 4; // ".mov"
} // namespace

std::optional<std::string> makePreRecordingPath(std::string *reason) {
    const std::filesystem::path folder = platform::userRuntimeFolder();
    if (folder.empty()) {
        if (reason)
            *reason = "the user has no runtime folder (XDG_RUNTIME_DIR)";
        return std::nullopt;
    }
    const std::string pattern = (folder / kTemplate).string();
    // mkstemps writes the chosen characters into its argument, so it gets a writable copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemps(name.data(), kSuffixLength);
    if (fd < 0) {
        if (reason)
            *reason = "no file can be made in " + folder.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    ::close(fd);
    // The movie file output makes the movie itself, exclusively.
    ::unlink(name.data());
    return std::string(name.data());
}

void removePreRecordingFiles(const std::string &path) {
    // With an empty path the second unlink would aim at ".part" in the working directory.
    if (path.empty())
        return;
    ::unlink(path.c_str());
    ::unlink((path + ".part").c_str());
}

} // namespace tavrel
