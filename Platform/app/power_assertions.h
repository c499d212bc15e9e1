#pragma once

// Keeping the machine awake while a program runs: named assertions against
// display sleep and idle sleep, held until released (or until the process
// ends).
//
// The desktop backend asks over D-Bus:
// - display sleep: org.freedesktop.ScreenSaver.Inhibit on the session bus
//   (the cookie it answers is kept for UnInhibit);
// - idle sleep: logind's Inhibit("idle", ..., "block") on the system bus (the
//   file descriptor it answers holds the lock and is kept open until the
//   release). Not "sleep": a suspend the user asks for still happens.
// A missing bus or service makes the assertion fail softly: no identifier,
// and the reason for the caller to log.
//
// Main thread. Calls block for at most a couple of seconds (a bus that does
// not answer).

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace platform {

enum class PowerAssertionType { NoDisplaySleep, NoIdleSleep };

using PowerAssertionID = uint32_t; // 0 names no assertion

class PowerManagement {
public:
    virtual ~PowerManagement() = default;
    // Takes an assertion under `name` (what the desktop shows as the
    // reason). Its identifier, or 0 with the reason in *failure when it
    // cannot be taken.
    virtual PowerAssertionID createAssertion(PowerAssertionType type, const std::string &name,
                                             std::string *failure = nullptr) = 0;
    // Ends the assertion; 0 or an unknown identifier is ignored.
    virtual void releaseAssertion(PowerAssertionID id) = 0;
};

class DBusPowerManagement final : public PowerManagement {
public:
    DBusPowerManagement();
    // Releases what is still held and leaves the buses.
    ~DBusPowerManagement() override;
    DBusPowerManagement(const DBusPowerManagement &) = delete;
    DBusPowerManagement &operator=(const DBusPowerManagement &) = delete;

    PowerAssertionID createAssertion(PowerAssertionType type, const std::string &name,
                                     std::string *failure = nullptr) override;
    void releaseAssertion(PowerAssertionID id) override;

private:
    struct Held;
    struct Buses;
    std::unique_ptr<Buses> mBuses; // connected on first use, one per instance
    std::map<PowerAssertionID, std::unique_ptr<Held>> mHeld;
    PowerAssertionID mNextID = 1;
};

// The process's power management: the installed one, else a D-Bus backend
// made on first use and never destroyed.
PowerManagement &powerManagement();
// nullptr restores the default. The object must outlive its installation.
void setPowerManagement(PowerManagement *management);

// The two assertions Tavrel and Sondel hold while they run, against display
// sleep and against idle sleep. enter() takes both (a program that cannot
// have them writes one line to the system log and goes on); exit() releases
// both and clears the identifiers; so does the destructor.
class NoSleepMode {
public:
    explicit NoSleepMode(PowerManagement &management = powerManagement());
    ~NoSleepMode();
    NoSleepMode(const NoSleepMode &) = delete;
    NoSleepMode &operator=(const NoSleepMode &) = delete;

    void enter();
    void exit();

    PowerAssertionID displaySleepAssertionID() const { return mDisplaySleepAssertionID; }
    PowerAssertionID idleSleepAssertionID() const { return mIdleSleepAssertionID; }

private:
    PowerManagement &mManagement;
    PowerAssertionID mDisplaySleepAssertionID = 0;
    PowerAssertionID mIdleSleepAssertionID = 0;
};

} // namespace platform
