#include "Platform/app/main_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

QCoreApplication &application() {
    static int argc = 1;
    static char name[] = "main_thread_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *const app = QCoreApplication::instance()
                                             ? QCoreApplication::instance()
                                             : new QCoreApplication(argc, argv);
    return *app;
}

bool runEventsUntil(const std::function<bool()> &done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Calls handed over from other threads run later on the main thread, each
// thread's calls in the order given; a call handed over from within a call
// runs after it, and one handed over before the first use of the queue from
// a worker thread still reaches the main thread.
TEST(MainThread, CallsFromAnyThreadRunLaterOnTheMainThreadInOrder) {
    QCoreApplication &app = application();
    std::vector<int> ran;
    bool offMain = false;
    auto record = [&](int value) {
        return [&, value] {
            offMain |= QThread::currentThread() != app.thread();
            ran.push_back(value);
        };
    };

    std::thread first([&] {
        for (int i = 0; i < 50; ++i)
            platform::runOnMainThread(record(i));
    });
    first.join();
    platform::runOnMainThread([&] {
        ran.push_back(100);
        platform::runOnMainThread(record(101));
        ran.push_back(102);
    });
    EXPECT_TRUE(ran.empty()) << "nothing runs before the event loop does";

    ASSERT_TRUE(runEventsUntil([&] { return ran.size() == 53; }));
    EXPECT_FALSE(offMain);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(ran[size_t(i)], i);
    EXPECT_EQ(std::vector<int>(ran.begin() + 50, ran.end()), (std::vector<int>{100, 102, 101}));
}

} // namespace
