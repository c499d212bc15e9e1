#include "Platform/app/main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace platform {

void runOnMainThread(std::function<void()> call, bool queue) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || (!queue && QThread::currentThread() == app->thread())) {
        call();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

} // namespace platform
