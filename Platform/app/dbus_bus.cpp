#include "Platform/app/dbus_bus.h"

#include <atomic>

namespace platform {

PrivateBusConnection::PrivateBusConnection(QDBusConnection::BusType type, const char *purpose)
    : mType(type) {
    static std::atomic<int> next{0};
    mName = QStringLiteral("suite-%1-%2").arg(QLatin1String(purpose)).arg(next++);
}

PrivateBusConnection::~PrivateBusConnection() {
    if (mTried)
        QDBusConnection::disconnectFromBus(mName);
}

QDBusConnection PrivateBusConnection::connection() {
    if (!mTried) {
        mTried = true;
        return QDBusConnection::connectToBus(mType, mName);
    }
    return QDBusConnection(mName);
}

} // namespace platform
