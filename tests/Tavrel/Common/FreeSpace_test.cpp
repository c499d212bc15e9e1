/*
 * Checks how a volume's free bytes become whole decimal megabytes, when a volume counts as full,
 * and that the real figure agrees with statvfs. A fake volume overrides the virtual byte reading
 * and leaves the arithmetic to the base class, so the table does not depend on the machine's disk.
 * A path that cannot be read gives 0 bytes and therefore counts as full.
 */
#include "Tavrel/Common/FreeSpace.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

namespace {

class FixedFreeSpace : public ui::FreeSpace {
public:
    explicit FixedFreeSpace(uint64_t bytes) : mBytes(bytes) {}
    uint64_t freeSpaceFromFileOnDrive(const std::string &) const override { return mBytes; }

private:
    uint64_t mBytes;
};

TEST(FreeSpace, WholeDecimalMegabytesAndTheDiskRule) {
    struct Case {
        uint64_t bytes;
        int64_t megabytes;
        bool full;
    };
    // Megabytes are bytes / 1'000'000 rounded down: 49'999'999 gives 49 and is full, one byte more
    // gives 50 and is not.
    const Case cases[] = {
        {0, 0, true}, // also what an unreadable volume gives
        {999'999, 0, true},
        {49'999'999, 49, true},
        {50'000'000, 50, false},
        {4'000'000'000'000, 4'000'000, false},
    };
    for (const Case &c : cases) {
        FixedFreeSpace volume(c.bytes);
        EXPECT_EQ(volume.GetFreeSpaceHDDMB("/recordings"), c.megabytes) << c.bytes;
        EXPECT_EQ(volume.isFull("/recordings"), c.full) << c.bytes;
    }
}

TEST(FreeSpace, TheRealVolumeIsAskedThroughStatvfs) {
    testing_support::TempDir folder;
    struct statvfs volume {};
    ASSERT_EQ(statvfs(folder.path().c_str(), &volume), 0);
    // f_bavail counts blocks in units of f_frsize, not of f_bsize.
    const uint64_t expected = uint64_t(volume.f_bavail) * volume.f_frsize;
    // The figure moves with other writers; it stays within a few megabytes.
    const uint64_t measured = ui::VolumeFreeSpace().freeSpaceFromFileOnDrive(folder.path());
    EXPECT_NEAR(double(measured), double(expected), 64.0 * 1024 * 1024);
    EXPECT_GT(measured, 0u);
}

TEST(FreeSpace, AnUnreadableVolumeCountsAsFull) {
    testing_support::TempDir folder;
    const std::string gone = (folder.path() / "removed" / "folder").string();
    EXPECT_EQ(ui::freeSpaceFromFileOnDrive(gone), 0u);
    EXPECT_EQ(ui::GetFreeSpaceHDDMB(gone), 0);
    EXPECT_TRUE(ui::VolumeFreeSpace().isFull(gone));
}

} // namespace
