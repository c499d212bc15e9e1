#pragma once

// A connection of our own to the session or system bus (inside
// Platform/app only), made when it is first used; leaving it touches no
// other user of the bus. (libdbus reads the buses' addresses from the
// environment once per process.) Main thread.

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
