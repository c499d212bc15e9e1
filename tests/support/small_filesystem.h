#pragma once

// A filesystem of its own of a few megabytes, for tests of what a recording
// does when the disk fills: a tmpfs of the given size mounted on a fresh
// folder, unmounted and removed with the object. Mounting needs root (the
// test services and CI run as root); elsewhere available() is false and
// whyNot() says why, and the test skips with that message.

#include <cstdint>
#include <filesystem>
#include <string>

namespace testing_support {

class SmallFilesystem {
public:
    explicit SmallFilesystem(uint64_t bytes);
    ~SmallFilesystem();
    SmallFilesystem(const SmallFilesystem &) = delete;
    SmallFilesystem &operator=(const SmallFilesystem &) = delete;

    bool available() const { return mMounted; }
    const std::string &whyNot() const { return mWhyNot; }
    const std::filesystem::path &path() const { return mPath; }

    // Bytes a file can still take.
    uint64_t freeBytes() const;
    // Takes all but about `bytes` of the free space with a filler file, or
    // with nothing (`bytes` of 0: the disk is full); false when it cannot.
    bool fillLeaving(uint64_t bytes);
    // Removes the filler: the space comes back.
    void freeFiller();

private:
    std::filesystem::path mPath;
    bool mMounted = false;
    std::string mWhyNot;
};

} // namespace testing_support

// Skips the test when the filesystem cannot be had.
#define SKIP_UNLESS_AVAILABLE(filesystem)                                                          \
    do {                                                                                           \
        if (!(filesystem).available())                                                             \
            GTEST_SKIP() << "no small filesystem: " << (filesystem).whyNot();                      \
    } while (0)
