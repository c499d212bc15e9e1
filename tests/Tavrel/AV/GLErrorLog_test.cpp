/*
 * Checks how pending GL errors are read out and logged, and how a full function signature is cut
 * down to its method name. RKLogPendingGLErrors gets its errors from a callable, so two tests feed
 * it from lambdas and one from a real context. The fixture points HOME at a temporary directory,
 * and messages() reads the log file written there.
 */
#include "Tavrel/AV/GLErrorLog.h"

#include "Tavrel/Device/TQ500/alog.h"
#include "tests/support/gl_test_app.h"
#include "tests/support/temp_dir.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <gtest/gtest.h>

#include <deque>
#include <regex>
#include <sstream>
#include <vector>

namespace {

using testing_support::readFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;

class GLErrorLogTest : public ::testing::Test {
protected:
    // Members are built before SetUp runs, so HOME already names the temporary directory at this
    // reset. TearDown resets again before they are destroyed, while the directory is still there.
    void SetUp() override { alog_reset(); }
    void TearDown() override { alog_reset(); }

    // The log lines without their time stamps.
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        std::istringstream in(readFile(home.path() / "Library" / "Logs" / "ZAVRIK_KTW.log"));
        const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*))");
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            // A line without a complete stamp is dropped silently, so a message missing from the
            // result may also have been written in another shape.
            if (std::regex_match(line, m, stamped))
                result.push_back(m[1]);
        }
        return result;
    }

    // Must stay above homeEnv, which reads this path while it is being built and is destroyed
    // first.
    TempDir home;
    ScopedEnv homeEnv{"HOME", home.path().string()};
};

// What is left is the last word before the argument list, so spaces and types inside the
// parentheses do not count. Text with neither spaces nor parentheses comes back unchanged.
TEST(GLMethodName, DropsReturnTypeAndArguments) {
    const std::pair<const char *, const char *> cases[] = {
        {"virtual void RKVideoView::paintGL()", "RKVideoView::paintGL"},
        {"void RKVideoView::setBufs(uint8_t*, size_t, size_t)", "RKVideoView::setBufs"},
        {"bool loadTexture(const PixelImage&, FilterTexture&, const FilterRenderer&)",
         "loadTexture"},
        {"plain", "plain"},
    };
    for (const auto &[pretty, expected] : cases)
        EXPECT_EQ(RKMethodName(pretty), expected) << pretty;
}

TEST_F(GLErrorLogTest, LogsEveryPendingErrorInOrder) {
    std::deque<unsigned> pending = {0x501, 0x502, 0x507};
    const int logged = RKLogPendingGLErrors("virtual void RKVideoView::paintGL()", 212,
                                            "glTexImage2D(GL_TEXTURE_RECTANGLE, ...)", [&] {
                                                // Behaves like glGetError: one error per call, and 0
                                                // once none is left, which ends the reading.
                                                unsigned e = pending.empty() ? 0 : pending.front();
                                                if (!pending.empty())
                                                    pending.pop_front();
                                                return e;
                                            });
    EXPECT_EQ(logged, 3);
    const std::vector<std::string> expected = {
        "RKVideoView::paintGL:212 glTexImage2D(GL_TEXTURE_RECTANGLE, ...): GL_INVALID_VALUE",
        "RKVideoView::paintGL:212 glTexImage2D(GL_TEXTURE_RECTANGLE, ...): GL_INVALID_OPERATION",
        "RKVideoView::paintGL:212 glTexImage2D(GL_TEXTURE_RECTANGLE, ...): Unknown OpenGL error "
        "0x507",
    };
    EXPECT_EQ(messages(), expected);
}

TEST_F(GLErrorLogTest, NoErrorLogsNothingAndALostContextIsReadABoundedNumberOfTimes) {
    EXPECT_EQ(RKLogPendingGLErrors("f()", 1, "glFlush()", [] { return 0u; }), 0);
    EXPECT_TRUE(messages().empty());
    // This reader never returns 0, so only the limit of 32 logged errors can end the loop. One
    // more read is accepted, for a loop that reads before it checks its count.
    int reads = 0;
    EXPECT_EQ(RKLogPendingGLErrors("f()", 1, "glFlush()",
                                   [&] {
                                       ++reads;
                                       return 0x507u;
                                   }),
              32);
    EXPECT_LE(reads, 33);
}

TEST_F(GLErrorLogTest, AFailingTexImageOfARealContextIsLoggedByName) {
    testing_support::glTestApplication();
    QOpenGLContext context;
    ASSERT_TRUE(context.create());
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    ASSERT_TRUE(context.makeCurrent(&surface));
    QOpenGLFunctions *gl = context.functions();
    // GL rejects a negative width with GL_INVALID_VALUE, so this leaves one real error pending
    // without needing a texture or pixels.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, -1, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(RKLogPendingGLErrors("bool probe()", 7, "glTexImage2D(GL_TEXTURE_2D, 0, -1 wide)",
                                   [gl] { return gl->glGetError(); }),
              1);
    context.doneCurrent();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "probe:7 glTexImage2D(GL_TEXTURE_2D, 0, -1 wide): GL_INVALID_VALUE");
}

} // namespace
