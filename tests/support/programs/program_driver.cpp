/*
 * Starts a program in a home and hook folder of its own, finds the hook socket it creates there,
 * and follows the process to its end. Sockets are recognised by the pid at the end of their file
 * name, which ties each connection to one process. A program launched by another driven program
 * gets its own driver through startedBy(), sharing the launcher's folders. Such a process may not
 * be a child of the test yet, so its end is read from /proc whenever waitpid cannot tell.
 */
#include "tests/support/programs/program_driver.h"

#include "tests/support/spawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <set>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

namespace testing_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// What the driver sets itself; the inherited values are left out.
const std::string kSetByDriver[] = {
    "HOME",
    "XDG_CONFIG_HOME",
    "XDG_DATA_HOME",
    "XDG_CACHE_HOME",
    "XDG_STATE_HOME",
    "SUITE_TEST_HOOK",
    "TQ500_SIMULATOR",
    "SUITE_AUDIO_BACKEND",
    "SUITE_CAPTURE_BACKEND",
};

// Whether the process is a zombie or gone (for one that is not our child).
bool ended(pid_t pid) {
    // The stat line reads "pid (name) state ...". The name may itself hold spaces and brackets, so
    // the last ')' is the one that ends it, and the state letter stands two characters further on.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const auto close = line.rfind(')');
    return close == std::string::npos || line.size() < close + 3 || line[close + 2] == 'Z';
}

// The pid of the hook socket "<program>-<pid>" in the folder; 0 for none.
long socketPid(const fs::path &socket, const std::string &program) {
    const std::string name = socket.filename().string();
    // For program "abc", "abc-123" gives 123, while "abcd-123" lacks the dash in its place and
    // "abc-x-123" fails the digits check below. Both give 0.
    if (name.size() <= program.size() + 1 || name.compare(0, program.size(), program) != 0 ||
        name[program.size()] != '-')
        return 0;
    const std::string digits = name.substr(program.size() + 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stol(digits);
}

} // namespace

// The folders are created up front, so each path that environment() hands out exists before a
// program starts.
ProgramHome::ProgramHome() : mHome(mRoot.path() / "home") {
    for (const char *folder : {"home", "config", "data", "cache", "state"})
        fs::create_directories(mRoot.path() / folder);
}

std::vector<std::string> ProgramHome::environment() const {
    return {"HOME=" + mHome.string(), "XDG_CONFIG_HOME=" + (mRoot.path() / "config").string(),
            "XDG_DATA_HOME=" + (mRoot.path() / "data").string(),
            "XDG_CACHE_HOME=" + (mRoot.path() / "cache").string(),
            "XDG_STATE_HOME=" + (mRoot.path() / "state").string()};
}

ProgramDriver::ProgramDriver(const fs::path &program, ProgramOptions options)
    : mHome(options.home ? options.home : std::make_shared<ProgramHome>()),
      mHookFolder(std::make_shared<TempDir>()) {
    // Makes this process the new parent of descendants whose own parent has ended, so that waitpid
    // can later reap a program started by the launched one.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::vector<std::string> entries = mHome->environment();
    entries.push_back("SUITE_TEST_HOOK=" + mHookFolder->path().string());
    if (options.tq500Simulator)
        entries.emplace_back("TQ500_SIMULATOR=1");
    if (!options.audioBackend.empty())
        entries.push_back("SUITE_AUDIO_BACKEND=" + options.audioBackend);
    if (!options.captureBackend.empty())
        entries.push_back("SUITE_CAPTURE_BACKEND=" + options.captureBackend);
    for (const std::string &entry : options.environment) {
        // The name keeps its '=', so an entry for "HOME=" replaces that variable but not one that
        // merely begins with HOME. The caller's entries come last and win over the driver's.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(entries, [&](const std::string &each) { return each.starts_with(name); });
        entries.push_back(entry);
    }
    mPid = spawn({program.string()},
                 environmentWith(entries, {std::begin(kSetByDriver), std::end(kSetByDriver)}));
}

ProgramDriver::ProgramDriver(pid_t pid, std::shared_ptr<const ProgramHome> home,
                             std::shared_ptr<TempDir> hookFolder)
    : mPid(pid), mHome(std::move(home)), mHookFolder(std::move(hookFolder)) {}

// running() also reaps a program that has already ended, so kill() is reached only for one that
// still runs.
ProgramDriver::~ProgramDriver() {
    disconnect();
    if (started() && running())
        kill();
}

// Looks through the launcher's hook folder until a live process of that program accepts a
// connection. The new driver shares ownership of the home and hook folder, so they outlast the
// launcher's driver if need be. Returns null when the limit passes.
std::unique_ptr<ProgramDriver> ProgramDriver::startedBy(ProgramDriver &launcher,
                                                        const std::string &program, Limit limit) {
    const auto end = Clock::now() + limit;
    std::set<long> refused;
    for (;;) {
        // With the error code, a folder that cannot be opened counts as empty and is looked at
        // again in the next round.
        std::error_code error;
        for (const fs::directory_entry &entry :
             fs::directory_iterator(launcher.hookFolder(), error)) {
            const long pid = socketPid(entry.path(), program);
            if (pid <= 0 || refused.count(pid) || ended(static_cast<pid_t>(pid)))
                continue;
            std::unique_ptr<ProgramDriver> started(
                new ProgramDriver(static_cast<pid_t>(pid), launcher.mHome, launcher.mHookFolder));
            if (started->connect(entry.path(), 1s))
                return started;
            // A process that did not accept within its second is not tried again during this call.
            refused.insert(pid);
        }
        if (Clock::now() > end)
            return nullptr;
        std::this_thread::sleep_for(50ms);
    }
}

testing::AssertionResult ProgramDriver::waitForHook(Limit limit) {
    if (!started())
        return testing::AssertionFailure() << "the program was not started";
    const auto end = Clock::now() + limit;
    for (;;) {
        std::error_code error;
        for (const fs::directory_entry &entry : fs::directory_iterator(hookFolder(), error)) {
            const std::string name = entry.path().filename().string();
            const std::string ending = "-" + std::to_string(mPid);
            // The dash belongs to the ending, so for pid 12 the socket "abc-12" matches and
            // "abc-112" does not.
            if (name.size() > ending.size() &&
                name.compare(name.size() - ending.size(), ending.size(), ending) == 0 &&
                connect(entry.path(), 1s))
                return testing::AssertionSuccess();
        }
        // Tested after the folder, so an early end is reported at once instead of after the full
        // limit. The status shows as -1 when the end was seen but no exit status could be
        // collected.
        if (!running())
            return testing::AssertionFailure()
                   << "the program ended (status " << mStatus.value_or(-1) << ") before its hook";
        if (Clock::now() > end)
            return testing::AssertionFailure()
                   << "no hook in " << hookFolder() << " within " << limit.count() << " ms";
        std::this_thread::sleep_for(20ms);
    }
}

// Not a mere query: it reaps an ended child and keeps its status in mStatus, as waitpid hands that
// out only once.
bool ProgramDriver::running() {
    if (!started() || mStatus)
        return false;
    int status = 0;
    const pid_t reaped = waitpid(mPid, &status, WNOHANG);
    if (reaped == mPid) {
        // A normal end keeps its exit code; an end by signal becomes 128 plus the signal, so
        // SIGKILL, which is 9, gives 137.
        mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    if (reaped == 0)
        return true;
    // Not our child (yet): its starter still runs.
    return !ended(mPid);
}

// Empty means either that the limit passed or that the process vanished without its status
// reaching this one, as when its starter reaped it.
std::optional<int> ProgramDriver::waitForExit(Limit limit) {
    const auto end = Clock::now() + limit;
    // An ended program whose starter still runs is not ours to reap until
    // the starter has gone.
    while (running() || (!mStatus && fs::exists("/proc/" + std::to_string(mPid)))) {
        if (Clock::now() > end)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
    return mStatus;
}

// Blocks until a child has really ended. For a process that is not a child, waitpid fails at once
// and mStatus stays empty.
void ProgramDriver::kill() {
    if (!started() || mStatus)
        return;
    ::kill(mPid, SIGKILL);
    int status = 0;
    if (waitpid(mPid, &status, 0) == mPid)
        mStatus = 128 + SIGKILL;
}

} // namespace testing_support
