/*
 * Makes, checks and numbers the names under which recordings are stored. A base, such as the
 * time-based one from makeRecordFileName, goes to getValuableFileName, which tries numbers until
 * IsExistRecordingFileName finds no entry. The result carries neither folder nor extension, and
 * nothing is created on disk here. The checks on typed names and folders work on the text alone.
 */
#include "Tavrel/Common/RecordingNames.h"

#include "Tavrel/Common/ContainString.h"

#include <climits>
#include <sys/stat.h>

namespace ui {

namespace {

// The number suffix a typed name leaves room for.
constexpr std::string_view kLongestNumberSuffix = " (999999)";

// An empty folder leaves the name relative to the current directory, and a trailing slash is not
// doubled.
std::string joined(const std::string &folder, const std::string &fileName) {
    if (folder.empty() || folder.back() == '/')
        return folder + fileName;
    return folder + "/" + fileName;
}

} // namespace

std::string makeRecordFileName(std::time_t moment) {
    std::tm local{};
    if (localtime_r(&moment, &local) == nullptr)
        return {};
    char text[32];
    // A four-digit year gives 15 characters, such as 20240305_140709, well within the buffer.
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return std::string(text, length);
}

std::string makeRecordFileName() {
    return makeRecordFileName(std::time(nullptr));
}

bool isValidFilename(std::string_view name) {
    for (char forbidden : kForbiddenNameCharacters) {
        // The explicit length 1 matters: a single char has no terminator to stop at.
        if (IsContainString(name, std::string_view(&forbidden, 1)))
            return false;
    }
    return true;
}

bool IsExistRecordingFileName(const std::string &folder, const std::string &name,
                              const std::string &extension) {
    struct stat entry {};
    // lstat looks at a link itself; stat would follow it and miss a dangling one.
    return ::lstat(joined(folder, name + "." + extension).c_str(), &entry) == 0;
}

std::string getValuableFileName(const std::string &folder, const std::string &base,
                                const std::string &extension) {
    if (!IsExistRecordingFileName(folder, base, extension))
        return base;
    // With "a" and "a (1)" taken, the result is "a (2)".
    for (long number = 1;; ++number) {
        std::string candidate = base + " (" + std::to_string(number) + ")";
        if (!IsExistRecordingFileName(folder, candidate, extension))
            return candidate;
    }
}

std::size_t recordingNameByteLimit(std::string_view extension) {
    const std::size_t reserved = kLongestNumberSuffix.size() + 1 + extension.size();
    // For "wav" the suffix takes 9 bytes, the dot 1 and the extension 3, leaving 255 - 13 = 242.
    // The comparison comes first because the unsigned subtraction would wrap for a very long
    // extension.
    return reserved >= kMaxFileNameBytes ? 0 : kMaxFileNameBytes - reserved;
}

bool isUsableRecordingFolder(std::string_view folder) {
    // An embedded NUL would cut the path short once it is passed on as a C string.
    if (folder.empty() || folder.find('\0') != std::string_view::npos)
        return false;
    // The folder, "/", a file name and the terminating NUL within PATH_MAX.
    if (folder.size() + 1 + kMaxFileNameBytes + 1 > PATH_MAX)
        return false;
    std::size_t start = 0;
    while (start < folder.size()) {
        std::size_t end = folder.find('/', start);
        if (end == std::string_view::npos)
            end = folder.size();
        // Empty components, from a leading or doubled slash, have length 0 and pass.
        if (end - start > kMaxFileNameBytes)
            return false;
        // After the last component end equals the size, so start moves past it and the loop ends.
        start = end + 1;
    }
    return true;
}

} // namespace ui
