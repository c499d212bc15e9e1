#include "Launcher/BundleCopies.h"

#include "Platform/app/program_info.h"
#include "Platform/app/user_data_home.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace portiq {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
// What the copies may keep of their sources' modes: no set-id or sticky
// bits, no write for group or others.
constexpr mode_t kCopyModeMask = 0755;

std::string systemError(int error) {
    return std::strerror(error);
}

// Makes the folder and its missing parents, each with `mode`.
std::string makeFolders(const fs::path &folder, mode_t mode) {
    fs::path partial;
    for (const fs::path &part : folder) {
        partial /= part;
        if (partial == partial.root_path())
            continue;
        if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST)
            return partial.string() + " cannot be made: " + systemError(errno);
    }
    return {};
}

fs::path temporaryFolder() {
    if (const char *folder = std::getenv("TMPDIR"); folder && folder[0] == '/')
        return folder;
    return "/tmp";
}

// "" when the entry (as lstat or stat gave it) is the user's and writable by
// no one else.
std::string ownerFault(const fs::path &path, const struct stat &status, uid_t user) {
    if (status.st_uid != user)
        return path.string() + " belongs to user " + std::to_string(status.st_uid);
    // A link's own mode bits mean nothing; what it names is checked itself.
    if (!S_ISLNK(status.st_mode) && (status.st_mode & (S_IWGRP | S_IWOTH)))
        return path.string() + " is writable by group or others";
    return {};
}

// "" when the folder, as stat or lstat answered (`result`, `status`), is a
// folder of the user's that no one else can write.
std::string ownFolderFault(const fs::path &folder, int result, const struct stat &status,
                           uid_t user) {
    if (result != 0)
        return folder.string() + " cannot be read: " + systemError(errno);
    if (!S_ISDIR(status.st_mode))
        return folder.string() + " is not a folder";
    return ownerFault(folder, status, user);
}

// Copies the contents of the folder `from` into the existing folder `to`.
std::string copyContents(const fs::path &from, const fs::path &to) {
    std::error_code error;
    fs::recursive_directory_iterator it(from, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path target = to / it->path().lexically_relative(from);
        const fs::file_status status = it->symlink_status(error);
        if (error)
            break;
        if (fs::is_directory(status)) {
            fs::create_directory(target, error);
            if (!error)
                fs::permissions(target, fs::perms(kCopyModeMask), error);
        } else if (fs::is_regular_file(status)) {
            // The target folder is new and private: nothing is there yet.
            fs::copy_file(it->path(), target, fs::copy_options::none, error);
            if (!error)
                fs::permissions(target, status.permissions() & fs::perms(kCopyModeMask), error);
        } else if (fs::is_symlink(status)) {
            fs::copy_symlink(it->path(), target, error);
        } else {
            return it->path().string() + " is neither a folder, a file nor a link";
        }
        if (error)
            return target.string() + " cannot be written: " + error.message();
    }
    if (error)
        return from.string() + " cannot be read: " + error.message();
    return {};
}

} // namespace

DataFolder makeDataFolder(uid_t user) {
    const fs::path home = platform::userDataHome();
    DataFolder result;
    if (home.empty()) {
        std::string pattern = (temporaryFolder() / (std::string(kDataFolderName) + "-XXXXXX"));
        if (!mkdtemp(pattern.data())) {
            result.fault = "no private folder can be made in " + temporaryFolder().string() + ": " +
                           systemError(errno);
            return result;
        }
        result.path = pattern;
    } else {
        result.path = home / kDataFolderName;
        result.fault = makeFolders(result.path, kPrivateFolderMode);
        if (!result.fault.empty())
            return result;
    }
    result.fault = privateFolderFault(result.path, user);
    return result;
}

std::string privateFolderFault(const fs::path &folder, uid_t user) {
    struct stat status {};
    return ownFolderFault(folder, stat(folder.c_str(), &status), status, user);
}

std::string privateBundleFault(const fs::path &copy, uid_t user) {
    struct stat status {};
    if (std::string fault = ownFolderFault(copy, lstat(copy.c_str(), &status), status, user);
        !fault.empty())
        return fault;
    std::error_code error;
    fs::recursive_directory_iterator it(copy, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (lstat(it->path().c_str(), &status) != 0)
            return it->path().string() + " cannot be read: " + systemError(errno);
        if (std::string fault = ownerFault(it->path(), status, user); !fault.empty())
            return fault;
    }
    if (error)
        return copy.string() + " cannot be read: " + error.message();
    const fs::path executable = platform::bundleExecutablePath(copy);
    if (lstat(executable.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        !(status.st_mode & S_IXUSR))
        return executable.string() + " is no program file";
    return {};
}

BundleCopier::Result FileBundleCopier::replaceCopy(const fs::path &source, const fs::path &folder) {
    fs::path name = source.filename();
    if (name.empty())
        name = source.parent_path().filename(); // "Tavrel.app/"
    const fs::path target = folder / name;

    // Written under a new name of its own (mode 0700 until it is whole).
    // (Appended piece by piece: GCC 12 warns wrongly about "." + text in a
    // Release build.)
    std::string leaf = ".";
    leaf.append(name.string()).append("-XXXXXX");
    std::string staging = (folder / leaf).string();
    if (!mkdtemp(staging.data()))
        return {{}, "no copy can be started in " + folder.string() + ": " + systemError(errno)};
    std::string fault = copyContents(source, staging);
    std::error_code error;
    if (fault.empty()) {
        fs::permissions(staging, fs::perms(kCopyModeMask), error);
        if (error)
            fault = staging + " cannot be opened to others: " + error.message();
    }
    if (fault.empty()) {
        // Whatever is there goes: the previous copy, a stale file, a link
        // (only the link itself).
        fs::remove_all(target, error);
        if (error)
            fault = target.string() + " cannot be removed: " + error.message();
    }
    if (fault.empty() && rename(staging.c_str(), target.c_str()) != 0)
        fault = target.string() + " cannot be put in place: " + systemError(errno);
    if (!fault.empty()) {
        fs::remove_all(staging, error);
        return {{}, fault};
    }
    fault = privateBundleFault(target, mUser);
    if (!fault.empty())
        return {{}, fault};
    return {target, {}};
}

} // namespace portiq
