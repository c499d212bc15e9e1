/*
 * Answers D-Bus calls on a worker thread and logs their arguments under one mutex, which calls()
 * and inhibitorHeld() also take. The constructor starts that thread, then connects and registers
 * there through runOn, so the fakes belong to it. The destructor undoes this on the same thread
 * before stopping it.
 */
#include "tests/support/dbus/fake_desktop_services.h"

#include <QDBusConnection>
#include <QMetaObject>

#include <functional>
#include <future>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace testing_support {

namespace {
const QString kConnectionName = QStringLiteral("fake-desktop-services");

// Runs `work` on the context's thread and waits for it; the hand-over is a
// standard promise, so that ThreadSanitizer sees it.
void runOn(QObject *context, const std::function<void()> &work) {
    // The lambda can capture by reference because this frame waits for the promise. The context's
    // thread must be running its event loop, or the wait never ends.
    std::promise<void> done;
    QMetaObject::invokeMethod(context, [&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}
} // namespace

uint FakeScreenSaver::Inhibit(const QString &application, const QString &reason) {
    std::lock_guard<std::mutex> lock(mMutex);
    mCalls.screenSaverInhibits.push_back({application, reason});
    // The entry is already pushed, so the first cookie is 4101 and the second 4102.
    return 4100 + static_cast<uint>(mCalls.screenSaverInhibits.size());
}

void FakeScreenSaver::UnInhibit(uint cookie) {
    std::lock_guard<std::mutex> lock(mMutex);
    mCalls.screenSaverUnInhibits.push_back(cookie);
}

QDBusUnixFileDescriptor FakeLogindManager::Inhibit(const QString &what, const QString &who,
                                                   const QString &why, const QString &mode) {
    std::lock_guard<std::mutex> lock(mMutex);
    mCalls.logindInhibits.push_back({what, who, why, mode});
    int ends[2];
    // O_CLOEXEC keeps a program started meanwhile from inheriting the write end and making the
    // inhibitor look held.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return {};
    // A further call drops the earlier pipe, so inhibitorHeld() follows the latest inhibitor.
    if (mInhibitorReadEnd >= 0)
        close(mInhibitorReadEnd);
    mInhibitorReadEnd = ends[0];
    // The answer carries a copy; the caller holds the only write end left.
    QDBusUnixFileDescriptor handedOut(ends[1]);
    close(ends[1]);
    return handedOut;
}

void FakeFileManager::ShowItems(const QStringList &uris, const QString &) {
    std::lock_guard<std::mutex> lock(mMutex);
    mCalls.shownItems.push_back(uris);
}

FakeDesktopServices::FakeDesktopServices(const std::string &address, unsigned services) {
    mThread.start();
    // Made without a parent, since Qt refuses to move an object that has one.
    mContext = new QObject;
    mContext->moveToThread(&mThread);
    runOn(mContext, [&] {
        QDBusConnection bus =
            QDBusConnection::connectToBus(QString::fromStdString(address), kConnectionName);
        if (!bus.isConnected())
            return;
        bool ok = true;
        auto add = [&](QObject *object, const char *service, const char *path) {
            mObjects.push_back(object);
            // After one failure the later registrations are skipped, but their objects are still
            // in mObjects for deletion.
            ok = ok && bus.registerService(QLatin1String(service)) &&
                 bus.registerObject(QLatin1String(path), object, QDBusConnection::ExportAllSlots);
        };
        if (services & ScreenSaver)
            add(new FakeScreenSaver(mMutex, mCalls), "org.freedesktop.ScreenSaver",
                "/org/freedesktop/ScreenSaver");
        if (services & Logind)
            add(new FakeLogindManager(mMutex, mCalls, mInhibitorReadEnd), "org.freedesktop.login1",
                "/org/freedesktop/login1");
        if (services & FileManager)
            add(new FakeFileManager(mMutex, mCalls), "org.freedesktop.FileManager1",
                "/org/freedesktop/FileManager1");
        mRegistered = ok;
    });
}

FakeDesktopServices::~FakeDesktopServices() {
    // This must come before quit(): runOn needs the event loop.
    runOn(mContext, [&] {
        QDBusConnection::disconnectFromBus(kConnectionName);
        for (QObject *object : mObjects)
            delete object;
        mObjects.clear();
    });
    mThread.quit();
    mThread.wait();
    delete mContext;
    if (mInhibitorReadEnd >= 0)
        close(mInhibitorReadEnd);
}

DesktopCalls FakeDesktopServices::calls() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCalls;
}

bool FakeDesktopServices::inhibitorHeld() const {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mInhibitorReadEnd < 0)
        return false;
    // An open write end with nothing written makes poll return 0 at once. A hang-up is reported
    // although just POLLIN is asked for, and gives 1.
    pollfd fd{mInhibitorReadEnd, POLLIN, 0};
    // With no write end left anywhere the read end reports a hang-up.
    return poll(&fd, 1, 0) == 0;
}

} // namespace testing_support
