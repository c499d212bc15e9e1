#include "Platform/app/scheduler.h"

#include <QObject>
#include <QTimer>

#include <algorithm>

namespace platform {

struct QtScheduler::Timer {
    QTimer *timer = nullptr; // child of mOwner
    bool repeats = false;
    // Shared so that a callback that cancels its own timer keeps running.
    std::shared_ptr<Callback> callback;
};

QtScheduler::QtScheduler() : mOwner(std::make_unique<QObject>()) {}

QtScheduler::~QtScheduler() {
    mTimers.clear();
    mOwner.reset(); // deletes every timer
}

Scheduler::TimerID QtScheduler::scheduleAfter(std::chrono::nanoseconds delay, Callback callback) {
    return start(delay, false, std::move(callback));
}

Scheduler::TimerID QtScheduler::scheduleEvery(std::chrono::nanoseconds interval,
                                              Callback callback) {
    return start(interval, true, std::move(callback));
}

Scheduler::TimerID QtScheduler::start(std::chrono::nanoseconds period, bool repeats,
                                      Callback callback) {
    const TimerID id = mNextTimer++;
    // Rounded up, so that a timer never fires early; a repeating one waits
    // at least a millisecond.
    auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(period);
    milliseconds = std::max(milliseconds, std::chrono::milliseconds(repeats ? 1 : 0));
    auto *timer = new QTimer(mOwner.get());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeats);
    timer->setInterval(milliseconds);
    QObject::connect(timer, &QTimer::timeout, [this, id] { fire(id); });
    mTimers.emplace(id, Timer{timer, repeats, std::make_shared<Callback>(std::move(callback))});
    timer->start();
    return id;
}

void QtScheduler::fire(TimerID id) {
    auto it = mTimers.find(id);
    if (it == mTimers.end())
        return;
    std::shared_ptr<Callback> callback = it->second.callback;
    // A one-shot timer is finished before its callback runs: a cancel from
    // inside finds nothing.
    if (!it->second.repeats)
        remove(id);
    (*callback)();
}

void QtScheduler::cancel(TimerID id) {
    remove(id);
}

void QtScheduler::remove(TimerID id) {
    auto it = mTimers.find(id);
    if (it == mTimers.end())
        return;
    QTimer *timer = it->second.timer;
    mTimers.erase(it);
    timer->stop();
    timer->disconnect();
    // It may be signalling right now (a callback cancelling its own timer).
    timer->deleteLater();
}

} // namespace platform
