#pragma once

// A built program of the suite run as a separate process and driven through
// its test hook (hook_client.h): started with a home of its own (or one
// shared with other programs of the test), the test run's environment (its
// X server and PulseAudio) and SUITE_TEST_HOOK naming a private folder of
// the driver's; optionally the simulated TQ500 and the virtual audio and
// capture backends. A program that a driven program starts (Portiq opening
// Tavrel) inherits the folder and is attached with startedBy(). The driver
// collects the exit status, and kills the program when the driver goes
// before it has ended (a failed check returns early).
//
// The test process becomes a subreaper, so that a program whose starter has
// quit is still its to reap.
//
// One thread at a time.

#include "tests/support/programs/hook_client.h"
#include "tests/support/temp_dir.h"

#include <memory>
#include <sys/types.h>

namespace testing_support {

// A home with the XDG folders under it, for one program or several that
// share their settings, log and data folder.
class ProgramHome {
public:
    ProgramHome();
    const std::filesystem::path &home() const { return mHome; }
    std::filesystem::path config() const { return mRoot.path() / "config"; }
    // HOME and the XDG_*_HOME variables for it, as "NAME=value".
    std::vector<std::string> environment() const;

private:
    TempDir mRoot;
    std::filesystem::path mHome;
};

struct ProgramOptions {
    // Shared with other drivers; a home of the driver's own when null.
    std::shared_ptr<const ProgramHome> home;
    bool tq500Simulator = false; // TQ500_SIMULATOR=1
    std::string audioBackend;    // SUITE_AUDIO_BACKEND ("virtual"); unset when empty
    std::string captureBackend;  // SUITE_CAPTURE_BACKEND ("virtual"); unset when empty
    // "NAME=value" entries added last (PULSE_SERVER=..., LANG=...).
    std::vector<std::string> environment;
};

class ProgramDriver : public HookClient {
public:
    // Starts the program; started() tells whether it could be.
    explicit ProgramDriver(const std::filesystem::path &program, ProgramOptions options = {});
    // The program named `program` (its hook's name: "Tavrel") that the
    // launcher's program started, once its hook answers; nullptr after the
    // limit (lastError of the launcher tells why).
    static std::unique_ptr<ProgramDriver> startedBy(ProgramDriver &launcher,
                                                    const std::string &program,
                                                    Limit limit = std::chrono::seconds(30));
    // Kills the program when it still runs.
    ~ProgramDriver() override;

    bool started() const { return mPid > 0; }
    pid_t pid() const { return mPid; }
    const ProgramHome &home() const { return *mHome; }
    const std::filesystem::path &hookFolder() const { return mHookFolder->path(); }

    // Connects to the program's hook once it listens (its socket appears
    // when the program has made its windows).
    testing::AssertionResult waitForHook(Limit limit = std::chrono::seconds(30));

    bool running();
    // The exit status (128 + the signal for a killed one); nullopt while it
    // still runs after the limit, or when its starter reaped it.
    std::optional<int> waitForExit(Limit limit = std::chrono::seconds(30));
    // SIGKILL, and the process reaped.
    void kill();

private:
    ProgramDriver(pid_t pid, std::shared_ptr<const ProgramHome> home,
                  std::shared_ptr<TempDir> hookFolder);

    pid_t mPid = -1;
    std::optional<int> mStatus;
    std::shared_ptr<const ProgramHome> mHome;
    std::shared_ptr<TempDir> mHookFolder;
};

} // namespace testing_support
