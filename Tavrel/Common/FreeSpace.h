#pragma once

// Free space of the volume that holds a recording folder, and the disk rule
// of the recorders: a recording stops when fewer than 50 whole millions of
// bytes are free; a volume whose free space cannot be read counts as full.
//
// The pages and Sondel's controller ask through FreeSpace, so that their
// tests pin the figure (a fake answering any number of bytes); the
// programs use VolumeFreeSpace. The free functions are the real volume's.
//
// Plain C++ without Qt; any thread. Nothing here throws.

#include <cstdint>
#include <string>

namespace ui {

// Below this many whole decimal megabytes free, a recording stops.
inline constexpr int64_t kMinimumFreeMegabytes = 50;

// Bytes available to the user on the volume holding `path` (statvfs:
// available blocks times the fragment size); 0 when it cannot be read.
uint64_t freeSpaceFromFileOnDrive(const std::string &path);

// The same in whole decimal megabytes (bytes / 1,000,000); 0 when the
// volume cannot be read.
int64_t GetFreeSpaceHDDMB(const std::string &path);

// Bytes to whole decimal megabytes.
int64_t wholeMegabytes(uint64_t bytes);

class FreeSpace {
public:
    virtual ~FreeSpace() = default;

    // Bytes available on the volume holding `path`; 0 when unreadable.
    virtual uint64_t freeSpaceFromFileOnDrive(const std::string &path) const = 0;

    int64_t GetFreeSpaceHDDMB(const std::string &path) const {
        return wholeMegabytes(freeSpaceFromFileOnDrive(path));
    }
    // The disk rule: true when a recording into `folder` must stop.
    bool isFull(const std::string &folder) const {
        return GetFreeSpaceHDDMB(folder) < kMinimumFreeMegabytes;
    }
};

// The real volumes, through statvfs.
class VolumeFreeSpace final : public FreeSpace {
public:
    uint64_t freeSpaceFromFileOnDrive(const std::string &path) const override {
        return ui::freeSpaceFromFileOnDrive(path);
    }
};

} // namespace ui
