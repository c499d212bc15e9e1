#include "Platform/app/main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace platform {

void runOnMainThread(std::function<void()> call) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        call();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

} // namespace platform
