/*
 * Processes pending Qt events only if an application exists and the caller is on its thread.
 */
#include "tests/support/eventually.h"

#include <QCoreApplication>
#include <QThread>

namespace testing_support {

void runMainThreadEvents() {
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        QCoreApplication::processEvents();
}

} // namespace testing_support
