/*
 * Asks the system for the figures of a path's volume and turns them into bytes, then whole
 * megabytes.
 */
#include "Tavrel/Common/FreeSpace.h"

#include <limits>
#include <sys/statvfs.h>

namespace ui {

uint64_t freeSpaceFromFileOnDrive(const std::string &path) {
    struct statvfs volume {};
    if (::statvfs(path.c_str(), &volume) != 0)
        return 0;
    const uint64_t blocks = volume.f_bavail;
    const uint64_t blockSize = volume.f_frsize;
    // Dividing first detects overflow without causing it; a product beyond 64 bits becomes the
    // largest value instead of wrapping to a small one.
    if (blockSize != 0 && blocks > std::numeric_limits<uint64_t>::max() / blockSize)
        return std::numeric_limits<uint64_t>::max();
    return blocks * blockSize;
}

int64_t wholeMegabytes(uint64_t bytes) {
    // The division rounds down: 49,999,999 bytes give 49.
    return static_cast<int64_t>(bytes / 1'000'000);
}

int64_t GetFreeSpaceHDDMB(const std::string &path) {
    return wholeMegabytes(freeSpaceFromFileOnDrive(path));
}

} // namespace ui
