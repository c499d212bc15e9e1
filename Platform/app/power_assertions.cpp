#include "Platform/app/power_assertions.h"

#include "Platform/app/dbus_bus.h"
#include "Platform/app/program_info.h"
#include "Platform/app/system_log.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QString>

#include <atomic>

namespace platform {

namespace {

constexpr int kCallTimeoutMs = 2000;

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

QString applicationName() {
    const std::string &name = programInfo().name;
    return name.empty() ? QStringLiteral("Palindor") : QString::fromStdString(name);
}

std::string callFailure(const QDBusMessage &reply) {
    return (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString();
}

} // namespace

struct DBusPowerManagement::Buses {
    PrivateBusConnection session{QDBusConnection::SessionBus, "power-session"};
    PrivateBusConnection system{QDBusConnection::SystemBus, "power-system"};
};

struct DBusPowerManagement::Held {
    PowerAssertionType type;
    uint32_t cookie = 0;               // display sleep
    QDBusUnixFileDescriptor inhibitor; // idle sleep: closed on release
};

DBusPowerManagement::DBusPowerManagement() : mBuses(std::make_unique<Buses>()) {}

DBusPowerManagement::~DBusPowerManagement() {
    while (!mHeld.empty())
        releaseAssertion(mHeld.begin()->first);
}

PowerAssertionID DBusPowerManagement::createAssertion(PowerAssertionType type,
                                                      const std::string &name,
                                                      std::string *failure) {
    auto held = std::make_unique<Held>();
    held->type = type;
    std::string why;
    if (type == PowerAssertionType::NoDisplaySleep) {
        QDBusConnection bus = mBuses->session.connection();
        if (!bus.isConnected()) {
            why = "no session bus";
        } else {
            QDBusMessage call =
                QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                               kScreenSaverService, QStringLiteral("Inhibit"));
            call << applicationName() << QString::fromStdString(name);
            const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                held->cookie = reply.arguments().constFirst().toUInt();
            else
                why = callFailure(reply);
        }
    } else {
        QDBusConnection bus = mBuses->system.connection();
        if (!bus.isConnected()) {
            why = "no system bus";
        } else {
            QDBusMessage call = QDBusMessage::createMethodCall(
                kLogindService, kLogindPath, kLogindManager, QStringLiteral("Inhibit"));
            call << QStringLiteral("idle") << applicationName() << QString::fromStdString(name)
                 << QStringLiteral("block");
            const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                held->inhibitor = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
            if (!held->inhibitor.isValid())
                why = reply.type() == QDBusMessage::ErrorMessage ? callFailure(reply)
                                                                 : "no inhibitor answered";
        }
    }
    if (!why.empty()) {
        if (failure)
            *failure = why;
        return 0;
    }
    const PowerAssertionID id = mNextID++;
    mHeld.emplace(id, std::move(held));
    return id;
}

void DBusPowerManagement::releaseAssertion(PowerAssertionID id) {
    auto it = mHeld.find(id);
    if (it == mHeld.end())
        return;
    std::unique_ptr<Held> held = std::move(it->second);
    mHeld.erase(it);
    if (held->type == PowerAssertionType::NoDisplaySleep) {
        QDBusConnection bus = mBuses->session.connection();
        QDBusMessage call =
            QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                           kScreenSaverService, QStringLiteral("UnInhibit"));
        call << held->cookie;
        // Waited for, so that the release is out before a quitting program
        // leaves the bus.
        bus.call(call, QDBus::Block, kCallTimeoutMs);
    }
    // The inhibitor's descriptor closes with `held`.
}

namespace {
std::atomic<PowerManagement *> gInstalledManagement{nullptr};
}

PowerManagement &powerManagement() {
    if (PowerManagement *installed = gInstalledManagement.load(std::memory_order_acquire))
        return *installed;
    // Never destroyed: at exit the D-Bus layer may already be gone.
    static DBusPowerManagement *desktop = new DBusPowerManagement;
    return *desktop;
}

void setPowerManagement(PowerManagement *management) {
    gInstalledManagement.store(management, std::memory_order_release);
}

// --- NoSleepMode ---

NoSleepMode::NoSleepMode(PowerManagement &management) : mManagement(management) {}

NoSleepMode::~NoSleepMode() {
    exit();
}

void NoSleepMode::enter() {
    std::string displayFailure, idleFailure;
    if (mDisplaySleepAssertionID == 0)
        mDisplaySleepAssertionID = mManagement.createAssertion(
            PowerAssertionType::NoDisplaySleep, "Describe Activity Type", &displayFailure);
    if (mIdleSleepAssertionID == 0)
        mIdleSleepAssertionID = mManagement.createAssertion(
            PowerAssertionType::NoIdleSleep, "Describe Activity Type1", &idleFailure);
    if (!displayFailure.empty() || !idleFailure.empty()) {
        std::string line = "Sleep not prevented:";
        if (!displayFailure.empty())
            line += " display sleep (" + displayFailure + ")";
        if (!idleFailure.empty())
            line += std::string(displayFailure.empty() ? "" : ",") + " idle sleep (" + idleFailure +
                    ")";
        systemLog("%s", line.c_str());
    }
}

void NoSleepMode::exit() {
    mManagement.releaseAssertion(mDisplaySleepAssertionID);
    mManagement.releaseAssertion(mIdleSleepAssertionID);
    mDisplaySleepAssertionID = 0;
    mIdleSleepAssertionID = 0;
}

} // namespace platform
