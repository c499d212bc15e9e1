/*
 * Checks both ways out of the exit call: with a hook installed it reports the status and returns,
 * and without one it flushes standard output and ends the process, which is observed on a forked
 * child.
 */
#include "Platform/app/process_exit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(ProcessExit, AHookSeesTheExitAndTheProcessGoesOn) {
    std::vector<int> statuses;
    {
        platform::ScopedExitHook hook([&](int status) { statuses.push_back(status); });
        platform::exitProcess(0);
        platform::exitProcess(3);
    }
    EXPECT_EQ(statuses, (std::vector<int>{0, 3}));
}

TEST(ProcessExit, EndsTheProcessWithItsStatusAfterFlushingOutput) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child must never return from here, or it would run the rest of the tests a second time.
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        // A pipe is fully buffered: this stays in the buffer until a flush.
        std::fputs("still buffered", stdout);
        platform::exitProcess(7);
        _exit(99); // not reached
    }
    // Reading ends only when no write end is left open, so the parent gives up its own first.
    close(pipeEnds[1]);
    std::string output;
    char buffer[64];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(output, "still buffered");
}

} // namespace
