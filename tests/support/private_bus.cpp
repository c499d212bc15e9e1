/*
 * Writes a bus configuration into the temporary folder, starts dbus-daemon on it and waits for the
 * socket to appear. Only then does the constructor record the pid and set the address variables,
 * so a failed start leaves running() false and the environment as it was. The destructor drops the
 * variables before it stops the daemon.
 */
#include "tests/support/private_bus.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace testing_support {

PrivateBus::PrivateBus(Serves serves) {
    const std::filesystem::path socket = mFolder.path() / "bus";
    const std::filesystem::path config = mFolder.path() / "bus.conf";
    mAddress = "unix:path=" + socket.string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the daemon reads it.
    std::ofstream(config) << "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>"
                          << mAddress
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    const std::string configArgument = "--config-file=" + config.string();
    // With --nofork the daemon stays the direct child, so the spawned pid is the one to wait for
    // and signal.
    std::vector<std::string> arguments = {"dbus-daemon", configArgument, "--nofork", "--nopidfile"};
    // These pointers reach into the strings of `arguments`, which must stay unchanged until the
    // spawn.
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "dbus-daemon", nullptr, nullptr, argv.data(), environ) != 0)
        return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The socket file is the sign of readiness; an early exit or ten seconds without it ends the
    // wait.
    while (!std::filesystem::exists(socket)) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid || std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    mPid = pid;
    mSessionEnv = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", mAddress);
    if (serves == Serves::SessionAndSystemBus)
        mSystemEnv = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", mAddress);
}

PrivateBus::~PrivateBus() {
    mSystemEnv.reset();
    mSessionEnv.reset();
    if (mPid > 0) {
        kill(mPid, SIGTERM);
        int status;
        waitpid(mPid, &status, 0);
    }
}

} // namespace testing_support
