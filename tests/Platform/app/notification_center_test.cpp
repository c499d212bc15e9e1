/*
 * Exercises a notification centre that hands posted notices to observers picked by name and,
 * optionally, sender. The first tests post and remove on a single thread, then a second thread
 * shows that removal blocks while a callback is running. The last ones cover posting to the main
 * thread, which goes through the Qt event queue when an application exists and is a direct call
 * otherwise. Each test builds its own centre, so no observers carry over.
 */
#include "Platform/app/notification_center.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using platform::Notification;
using platform::NotificationCenter;
using platform::ObserverRegistration;

TEST(NotificationCenter, DeliversByNameAndSenderInOrder) {
    NotificationCenter center;
    int deviceA = 0, deviceB = 0;
    std::vector<std::string> seen;
    center.addObserver("gone", &deviceA, [&](const Notification &n) {
        seen.push_back("A:" + n.name);
        EXPECT_EQ(n.sender, &deviceA);
    });
    // A null sender matches any sender. The post from deviceA therefore reaches both "gone"
    // observers in the order they were added, while the one from deviceB reaches only this one.
    center.addObserver("gone", nullptr, [&](const Notification &) { seen.push_back("any"); });
    center.addObserver("other", nullptr, [&](const Notification &) { seen.push_back("other"); });

    center.post("gone", &deviceA);
    center.post("gone", &deviceB);
    EXPECT_EQ(seen, (std::vector<std::string>{"A:gone", "any", "any"}));
}

TEST(NotificationCenter, RemovedObserverIsNotCalled) {
    NotificationCenter center;
    int calls = 0;
    auto token = center.addObserver("n", nullptr, [&](const Notification &) { ++calls; });
    center.post("n", nullptr);
    center.removeObserver(token);
    center.removeObserver(token); // unknown now: ignored
    center.post("n", nullptr);
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, ObserverMayRemoveItselfWhileCalled) {
    NotificationCenter center;
    int calls = 0;
    // Declared ahead of the callback and captured by reference, because the token is known only
    // once addObserver has returned.
    NotificationCenter::Token token = 0;
    token = center.addObserver("n", nullptr, [&](const Notification &) {
        ++calls;
        // Removal from inside the callback must not wait for that same call to end, or the thread
        // would block on itself.
        center.removeObserver(token);
    });
    center.post("n", nullptr);
    center.post("n", nullptr);
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, RemovalWaitsForACallRunningOnAnotherThread) {
    NotificationCenter center;
    std::atomic<bool> entered{false}, finished{false};
    auto token = center.addObserver("n", nullptr, [&](const Notification &) {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    });
    std::thread poster([&] { center.post("n", nullptr); });
    // Removal starts only once the callback is running, so that the two really overlap.
    while (!entered)
        std::this_thread::yield();
    center.removeObserver(token);
    EXPECT_TRUE(finished);
    poster.join();
}

TEST(NotificationCenter, RegistrationRemovesOnDestruction) {
    NotificationCenter center;
    int calls = 0;
    {
        ObserverRegistration registration(center, "n", nullptr,
                                          [&](const Notification &) { ++calls; });
        // The registration moves along with the duty to remove: the observer is still called after
        // the move, and is gone once the block ends.
        ObserverRegistration moved = std::move(registration);
        center.post("n", nullptr);
    }
    center.post("n", nullptr);
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, PostOnMainThreadWithoutApplicationPostsAtOnce) {
    NotificationCenter center;
    int calls = 0;
    center.addObserver("n", nullptr, [&](const Notification &) { ++calls; });
    center.postOnMainThread("n", nullptr);
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, PostOnMainThreadHopsToTheApplicationThread) {
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    // Created on the test's own thread, which thereby becomes the application's thread.
    QCoreApplication app(argc, argv);
    NotificationCenter center;
    std::thread::id deliveredOn;
    center.addObserver("n", nullptr, [&](const Notification &) {
        deliveredOn = std::this_thread::get_id();
        app.quit();
    });
    std::thread poster([&] { center.postOnMainThread("n", nullptr); });
    poster.join();
    // Ends the loop with status 1 if the notice never comes, so that the test fails instead of
    // hanging.
    QTimer::singleShot(5000, &app, [&] { app.exit(1); });
    EXPECT_EQ(app.exec(), 0);
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

// A notice still on its way to the main thread when its centre goes is
// dropped there, without touching the centre.
TEST(NotificationCenter, NoticeQueuedForTheMainThreadOutlivesItsCentre) {
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    int calls = 0;
    auto center = std::make_unique<NotificationCenter>();
    center->addObserver("n", nullptr, [&](const Notification &) { ++calls; });
    std::thread poster([&] { center->postOnMainThread("n", nullptr); });
    poster.join();
    center.reset();
    // Delivers what is queued without running a loop, now that the centre is destroyed.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, 0);
}

} // namespace
