/*
 * Checks that termination signals reach a callback through the Qt event loop instead of inside the
 * signal handler, in the order raised, and that the earlier handlers return when the watcher is
 * destroyed.
 */
#include "Platform/app/termination_signals.h"

#include "tests/support/qt_application.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <vector>

namespace {

using TerminationSignals = testing_support::WithCoreApplication;

// Runs the event loop until `done` or a few seconds have passed.
template <class Done> bool runUntil(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met during the last round still counts.
    return done();
}

void (*currentHandler(int signal))(int) {
    struct sigaction current {};
    // With no new action given, sigaction only reports the current one.
    sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

TEST_F(TerminationSignals, ArriveOnTheMainThreadThroughTheEventLoop) {
    const auto termBefore = currentHandler(SIGTERM);
    const auto hupBefore = currentHandler(SIGHUP);
    std::vector<int> received;
    {
        platform::TerminationSignals watch([&](int signal) { received.push_back(signal); });
        ASSERT_TRUE(watch.installed());
        // raise() returns after the handler has run, so an early callback would already show in
        // the next check.
        raise(SIGTERM);
        // The handler only wrote to the pipe: nothing ran yet.
        EXPECT_TRUE(received.empty());
        ASSERT_TRUE(runUntil([&] { return received.size() == 1; }));
        EXPECT_EQ(received[0], SIGTERM);
        // Both are raised before the loop runs again, so two signals wait together and must keep
        // their order.
        raise(SIGHUP);
        raise(SIGTERM);
        ASSERT_TRUE(runUntil([&] { return received.size() == 3; }));
        EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGHUP, SIGTERM}));
    }
    // The previous dispositions are back.
    EXPECT_EQ(currentHandler(SIGTERM), termBefore);
    EXPECT_EQ(currentHandler(SIGHUP), hupBefore);
}

} // namespace
