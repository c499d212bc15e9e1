/*
 * Checks how sleep is prevented over D-Bus: display sleep through the screen saver service and
 * idle sleep through logind. The failing cases run the same enter and exit sequence without a bus
 * and then without the services, and expect zero identifiers and a single log line. The succeeding
 * cases start fake services on a private bus and compare the calls these recorded with what the
 * assertions should have sent, both for an explicit release and for one by destruction.
 */
#include "Platform/app/power_assertions.h"
#include "Platform/app/program_info.h"

#include "tests/support/dbus/fake_desktop_services.h"
#include "tests/support/private_bus.h"
#include "tests/support/qt_application.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace {

using platform::DBusPowerManagement;
using platform::NoSleepMode;
using testing_support::FakeDesktopServices;
using testing_support::PrivateBus;
using testing_support::ScopedEnv;
using testing_support::SystemLogCapture;

class PowerAssertions : public testing_support::WithCoreApplication {
protected:
    // A skip raised in SetUp keeps the test body from running, so this one place covers every test
    // of the fixture.
    void SetUp() override { SKIP_UNDER_THREAD_SANITIZER(); }
};

// A private bus serving as both buses, with the screen saver and logind.
struct DesktopWithBothServices {
    DesktopWithBothServices() {
        EXPECT_TRUE(bus.running());
        EXPECT_TRUE(desktop.registered());
    }
    // Must stay ahead of the desktop member: the bus has to exist before its address is taken, and
    // is destroyed after the services using it.
    PrivateBus bus{PrivateBus::Serves::SessionAndSystemBus};
    FakeDesktopServices desktop{bus.address(),
                                FakeDesktopServices::ScreenSaver | FakeDesktopServices::Logind};
};

// Takes and releases the two assertions where they cannot be had: no
// identifiers, and the lines logged (the program goes on).
std::vector<std::string> linesOfAFailedNoSleepMode() {
    // Capturing starts before the management object exists, so that lines logged while it connects
    // are counted too.
    SystemLogCapture log;
    DBusPowerManagement management;
    NoSleepMode noSleep(management);
    noSleep.enter();
    EXPECT_EQ(noSleep.displaySleepAssertionID(), 0u);
    EXPECT_EQ(noSleep.idleSleepAssertionID(), 0u);
    noSleep.exit();
    return log.linesSoFar();
}

// (libdbus reads the bus addresses once per process: one case per test.)
TEST_F(PowerAssertions, WithoutABusTheProgramLogsOneLineAndGoesOn) {
    // Neither socket exists, so each connection fails and its reason appears in the one joint
    // line.
    ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session_bus");
    ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus");
    EXPECT_EQ(linesOfAFailedNoSleepMode(),
              std::vector<std::string>{"Sleep not prevented: display sleep (no session bus), "
                                       "idle sleep (no system bus)"});
}

TEST_F(PowerAssertions, ABusWithoutTheServicesIsOneLineToo) {
    PrivateBus bus(PrivateBus::Serves::SessionAndSystemBus);
    ASSERT_TRUE(bus.running());
    const std::vector<std::string> lines = linesOfAFailedNoSleepMode();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos)
        << lines[0];
}

TEST_F(PowerAssertions, HeldOnTheDesktopsServicesUntilReleased) {
    DesktopWithBothServices services;
    const FakeDesktopServices &desktop = services.desktop;
    // The program name set here is the one both services are expected to receive.
    platform::setProgramInfo({"Tavrel", "2.0", "", ""});
    SystemLogCapture log;
    {
        DBusPowerManagement management;
        NoSleepMode noSleep(management);
        noSleep.enter();
        EXPECT_NE(noSleep.displaySleepAssertionID(), 0u);
        EXPECT_NE(noSleep.idleSleepAssertionID(), 0u);
        EXPECT_TRUE(log.linesSoFar().empty());

        testing_support::DesktopCalls calls = desktop.calls();
        ASSERT_EQ(calls.screenSaverInhibits.size(), 1u);
        EXPECT_EQ(calls.screenSaverInhibits[0], (QStringList{"Tavrel", "Describe Activity Type"}));
        // logind is told what to inhibit, who asks, why, and the mode; "block" holds the lock
        // until it is released, where "delay" would only postpone.
        ASSERT_EQ(calls.logindInhibits.size(), 1u);
        EXPECT_EQ(calls.logindInhibits[0],
                  (QStringList{"idle", "Tavrel", "Describe Activity Type1", "block"}));
        EXPECT_TRUE(calls.screenSaverUnInhibits.empty());
        EXPECT_TRUE(desktop.inhibitorHeld());

        noSleep.exit();
        EXPECT_EQ(noSleep.displaySleepAssertionID(), 0u);
        EXPECT_EQ(noSleep.idleSleepAssertionID(), 0u);
        calls = desktop.calls();
        // The screen saver is released by a call carrying the cookie of its inhibition. logind has
        // no such call: its lock ends when the file descriptor it handed out is closed.
        EXPECT_EQ(calls.screenSaverUnInhibits, std::vector<uint>{4101});
        EXPECT_FALSE(desktop.inhibitorHeld());

        noSleep.exit(); // released already: nothing more is sent
        EXPECT_EQ(desktop.calls().screenSaverUnInhibits.size(), 1u);
    }
    // Program information is shared by the whole process, so it is reset for later tests.
    platform::setProgramInfo({});
}

TEST_F(PowerAssertions, ReleasedWhenTheProgramsManagementGoes) {
    DesktopWithBothServices services;
    const FakeDesktopServices &desktop = services.desktop;
    {
        // Nothing releases these assertions by hand; the end of this block has to do it, while the
        // services outside the block still listen.
        DBusPowerManagement management;
        EXPECT_NE(management.createAssertion(platform::PowerAssertionType::NoIdleSleep, "x"), 0u);
        EXPECT_NE(management.createAssertion(platform::PowerAssertionType::NoDisplaySleep, "x"),
                  0u);
        EXPECT_TRUE(desktop.inhibitorHeld());
    }
    EXPECT_FALSE(desktop.inhibitorHeld());
    EXPECT_EQ(desktop.calls().screenSaverUnInhibits.size(), 1u);
}

} // namespace
