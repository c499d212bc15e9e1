#pragma once

// The desktop's D-Bus services as fakes on a private bus: the screen saver,
// logind's manager and the file browser. They answer on a thread of their
// own (the code under test blocks its own thread in its calls) and record
// what they were asked.

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

struct DesktopCalls {
    std::vector<QStringList> screenSaverInhibits; // application, reason
    std::vector<uint> screenSaverUnInhibits;      // cookies
    std::vector<QStringList> logindInhibits;      // what, who, why, mode
    std::vector<QStringList> shownItems;          // uris of each ShowItems
};

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    explicit FakeScreenSaver(std::mutex &mutex, DesktopCalls &calls)
        : mMutex(mutex), mCalls(calls) {}
public slots:
    uint Inhibit(const QString &application, const QString &reason);
    void UnInhibit(uint cookie);

private:
    std::mutex &mMutex;
    DesktopCalls &mCalls;
};

class FakeLogindManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    FakeLogindManager(std::mutex &mutex, DesktopCalls &calls, int &inhibitorReadEnd)
        : mMutex(mutex), mCalls(calls), mInhibitorReadEnd(inhibitorReadEnd) {}
public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                    const QString &mode);

private:
    std::mutex &mMutex;
    DesktopCalls &mCalls;
    int &mInhibitorReadEnd;
};

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    FakeFileManager(std::mutex &mutex, DesktopCalls &calls) : mMutex(mutex), mCalls(calls) {}
public slots:
    void ShowItems(const QStringList &uris, const QString &startupId);

private:
    std::mutex &mMutex;
    DesktopCalls &mCalls;
};

class FakeDesktopServices {
public:
    enum Service : unsigned { ScreenSaver = 1, Logind = 2, FileManager = 4 };
    // Registers the services named in `services` on the bus at `address`.
    FakeDesktopServices(const std::string &address, unsigned services);
    ~FakeDesktopServices();

    bool registered() const { return mRegistered; }
    DesktopCalls calls() const;
    // Whether the descriptor logind's fake handed out is still open in some
    // process (the inhibitor is held).
    bool inhibitorHeld() const;

private:
    QThread mThread;
    QObject *mContext = nullptr; // lives on mThread
    mutable std::mutex mMutex;
    DesktopCalls mCalls;
    int mInhibitorReadEnd = -1;
    bool mRegistered = false;
    std::vector<QObject *> mObjects; // on mThread
};

} // namespace testing_support
