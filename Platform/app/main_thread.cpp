#include "Platform/app/main_thread.h"

#include "Platform/app/call_queue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

namespace platform {

namespace {

// The calls handed to the main thread wait in a queue of our own: the
// hand-over from the calling thread is then one the thread checkers can see
// (Qt's own event queue is locked out of their sight).
// Each call posts one wake, by name, that runs the oldest waiting call, so
// the calls run in order, one per event, as they would if each were posted.
class MainThreadCalls final : public QObject {
    Q_OBJECT

public:
    void add(std::function<void()> call) {
        mCalls.add(std::move(call));
        QMetaObject::invokeMethod(this, "runOldest", Qt::QueuedConnection);
    }

    Q_INVOKABLE void runOldest() { mCalls.runOldest(); }

private:
    CallQueue mCalls;
};

// Made on first use, on whichever thread, and given to the main thread;
// never destroyed, so a call handed over at exit finds it.
MainThreadCalls &mainThreadCalls(QCoreApplication &app) {
    static MainThreadCalls *const calls = [&app] {
        auto *made = new MainThreadCalls;
        made->moveToThread(app.thread());
        return made;
    }();
    return *calls;
}

} // namespace

void runOnMainThread(std::function<void()> call) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        call();
        return;
    }
    mainThreadCalls(*app).add(std::move(call));
}

} // namespace platform

#include "main_thread.moc"
