#pragma once

// A connection of our own to the session or system bus (inside
// Platform/app only): it reads the bus address when it is first used, and
// leaving it touches no other user of the bus. Main thread.

#include <QDBusConnection>
#include <QString>

namespace platform {

class PrivateBusConnection {
public:
    PrivateBusConnection(QDBusConnection::BusType type, const char *purpose);
    ~PrivateBusConnection();
    PrivateBusConnection(const PrivateBusConnection &) = delete;
    PrivateBusConnection &operator=(const PrivateBusConnection &) = delete;

    // Connects on the first call; not connected when there is no bus.
    QDBusConnection connection();

private:
    QDBusConnection::BusType mType;
    QString mName;
    bool mTried = false;
};

} // namespace platform
