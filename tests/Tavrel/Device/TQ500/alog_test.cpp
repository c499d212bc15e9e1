/*
 * Checks the program log through the file it leaves on disk: each fixture test points HOME at a
 * fresh temporary folder, calls alogf, then reads the log back as raw text or split into lines.
 * Between them the tests pin down the stamp, the length at which it is dropped, the folders
 * created, the cases where a message is lost, and writes from several threads. The last test calls
 * time_iso8601 directly and needs no folder.
 */
#include "Tavrel/Device/TQ500/alog.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using testing_support::readFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { alog_reset(); }
    void TearDown() override { alog_reset(); }

    std::filesystem::path logPath() const {
        return home.path() / "Library" / "Logs" / "ZAVRIK_KTW.log";
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream in(readFile(logPath()));
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }

    // Must stay declared before homeEnv, whose initializer reads its path; destruction runs in
    // reverse, so the HOME override ends before the folder object goes.
    TempDir home;
    ScopedEnv homeEnv{"HOME", home.path().string()};
};

const std::regex kStampedLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*))");

TEST_F(LogTest, AppendsOneStampedLinePerCall) {
    alogf("run thread ending %s", "kIOReturnSuccess");
    alogf("value %d", 42);
    auto all = lines();
    ASSERT_EQ(all.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(all[0], m, kStampedLine)) << all[0];
    EXPECT_EQ(m[1], "run thread ending kIOReturnSuccess");
    ASSERT_TRUE(std::regex_match(all[1], m, kStampedLine)) << all[1];
    EXPECT_EQ(m[1], "value 42");
}

TEST_F(LogTest, MessageEndingInNewlineLeavesAnEmptyLine) {
    alogf("Device::stopPlayback\n");
    const std::string contents = readFile(logPath());
    // One newline comes from the message and one from the logger, so getline yields the stamped
    // line and then an empty one.
    EXPECT_TRUE(contents.ends_with(" Device::stopPlayback\n\n")) << contents;
    EXPECT_EQ(lines().size(), 2u);
}

TEST_F(LogTest, LongMessageIsWrittenWholeWithoutStamp) {
    const std::string text(2000, 'x');
    alogf("%s", text.c_str());
    EXPECT_EQ(readFile(logPath()), text + "\n");
}

TEST_F(LogTest, MessageOfExactlyTheBufferFitsStamped) {
    const std::string text(1023, 'y');
    alogf("%s", text.c_str());
    auto all = lines();
    ASSERT_EQ(all.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(all[0], m, kStampedLine));
    EXPECT_EQ(m[1], text);
}

TEST_F(LogTest, CreatesMissingFoldersAndFileWithReadableModes) {
    // Fixing the mask makes the modes predictable: 0666 becomes 0644 and 0777 becomes 0755. It is
    // process-wide, so it is restored before any assertion can leave the test.
    const mode_t previous = umask(022);
    alogf("hello");
    umask(previous);
    struct stat st;
    ASSERT_EQ(stat(logPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(stat(logPath().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(LogTest, WithoutHomeNothingIsWrittenAndTheCallReturns) {
    {
        ScopedEnv noHome("HOME", std::nullopt);
        alogf("dropped");
    }
    EXPECT_FALSE(std::filesystem::exists(logPath()));
    // The next call, with HOME back, opens the file.
    alogf("kept");
    ASSERT_EQ(lines().size(), 1u);
}

// A home whose log folders fit the 4,096-byte path but whose log file does
// not: the folders may be made, but no file is written anywhere (not even
// under a name cut to fit).
TEST_F(LogTest, PathTooLongIsDropped) {
    // 4075 + 13 = 4088 characters for the folders, but 15 more for the file name make 4103, past
    // 4096.
    constexpr size_t kHomeLength = 4075; // + "/Library/Logs" fits, + "/ZAVRIK_KTW.log" does not
    std::string longHome = home.path().string();
    while (longHome.size() < kHomeLength) {
        // Path components have their own length limit, hence pieces of at most 200. The 1 is the
        // slash: with 300 characters left, this adds 201, then 99.
        const size_t name = std::min<size_t>(200, kHomeLength - longHome.size() - 1);
        longHome.push_back('/');
        longHome.append(name, 'h');
    }
    ASSERT_EQ(longHome.size(), kHomeLength);
    std::filesystem::create_directories(longHome);
    {
        ScopedEnv tooLong("HOME", longHome);
        alogf("dropped");
    }
    for (const auto &entry : std::filesystem::recursive_directory_iterator(home.path()))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path().filename();
}

TEST_F(LogTest, ConcurrentWritersProduceWholeLines) {
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLinesEach; ++i)
                alogf("thread %d line %d %s", t, i, std::string(100, 'a' + t).c_str());
        });
    }
    for (auto &thread : threads)
        thread.join();

    auto all = lines();
    ASSERT_EQ(all.size(), size_t(kThreads * kLinesEach));
    std::vector<int> next(kThreads, 0);
    // Tied to kThreads: one digit and the letters a to h cover exactly eight threads, and the
    // repeated letter exposes text mixed in from another one.
    const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d thread (\d) line (\d+) ([a-h]{100}))");
    for (const std::string &line : all) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        const int t = std::stoi(m[1]);
        // Threads may interleave freely, but each one's own lines must appear in the order it
        // wrote them, with none missing or repeated.
        EXPECT_EQ(std::stoi(m[2]), next[t]++);
        EXPECT_EQ(m[3], std::string(100, 'a' + t));
    }
}

TEST(TimeIso8601, WritesStampOrFailsWhenTooSmall) {
    char stamp[32];
    ASSERT_EQ(time_iso8601(stamp, sizeof stamp), 0);
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
    // A stamp takes 19 characters plus the terminator, so 8 bytes cannot hold it.
    char tiny[8];
    EXPECT_EQ(time_iso8601(tiny, sizeof tiny), -1);
}

} // namespace
