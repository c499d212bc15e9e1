#pragma once

// A D-Bus daemon of the test's own, on a socket in a temporary folder, with
// no services to start on demand: only what the test registers answers.
// For the object's lifetime DBUS_SESSION_BUS_ADDRESS (and, when asked, also
// DBUS_SYSTEM_BUS_ADDRESS) names it; the destructor stops the daemon.

#include "tests/support/temp_dir.h"

#include <memory>
#include <string>
#include <sys/types.h>

namespace testing_support {

class PrivateBus {
public:
    enum class Serves { SessionBus, SessionAndSystemBus };
    explicit PrivateBus(Serves serves = Serves::SessionBus);
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // False when the daemon did not come up.
    bool running() const { return mPid > 0; }
    const std::string &address() const { return mAddress; }

private:
    TempDir mFolder;
    std::string mAddress;
    pid_t mPid = -1;
    std::unique_ptr<ScopedEnv> mSessionEnv;
    std::unique_ptr<ScopedEnv> mSystemEnv;
};

} // namespace testing_support
