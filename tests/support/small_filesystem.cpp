/*
 * Gives a test a disk of bounded size by mounting a tmpfs on a fresh temporary folder.
 * Construction throws when the folder cannot be made, but a refused mount only leaves mMounted
 * false with the reason in mWhyNot. Filling and freeing both work through one filler file inside
 * the mount.
 */
#include "tests/support/small_filesystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace testing_support {

namespace {
constexpr const char *kFiller = "filler";
}

SmallFilesystem::SmallFilesystem(uint64_t bytes) {
    // mkdtemp overwrites the X's in place, so the template has to be a mutable string.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "suite-small-fs-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    mPath = pattern;
    if (geteuid() != 0) {
        mWhyNot = "mounting a tmpfs needs root";
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("tmpfs", mPath.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        mWhyNot = std::string("mounting a tmpfs failed: ") + strerror(errno);
        return;
    }
    mMounted = true;
}

SmallFilesystem::~SmallFilesystem() {
    // The unmount must come first, as a mount point cannot be removed. MNT_DETACH lets it succeed
    // even while a file there is still open.
    if (mMounted)
        umount2(mPath.c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
}

uint64_t SmallFilesystem::freeBytes() const {
    struct statvfs info;
    if (statvfs(mPath.c_str(), &info) != 0)
        return 0;
    return uint64_t(info.f_bavail) * info.f_frsize;
}

bool SmallFilesystem::fillLeaving(uint64_t bytes) {
    const uint64_t available = freeBytes();
    // Without the mount, freeBytes() measures the filesystem holding the temporary folder, which
    // must not be filled.
    if (!mMounted || available < bytes)
        return false;
    const int fd =
        ::open((mPath / kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::vector<char> block(64 * 1024, 'f');
    uint64_t left = available - bytes;
    bool ok = true;
    while (left > 0 && ok) {
        const size_t size = size_t(std::min<uint64_t>(left, block.size()));
        const ssize_t put = ::write(fd, block.data(), size);
        ok = put > 0;
        left -= ok ? uint64_t(put) : 0;
    }
    ::close(fd);
    // With `bytes` at 0 a failed write still counts as success, since running out of space is the
    // goal.
    return ok || bytes == 0;
}

void SmallFilesystem::freeFiller() {
    std::error_code ignored;
    std::filesystem::remove(mPath / kFiller, ignored);
}

} // namespace testing_support
