#pragma once

// What the launcher's tests share: small stand-in bundles for Portiq to
// carry, and the launcher's services as fakes (a scripted scheduler,
// scripted alerts, a recording workspace, the exit seen instead of made).

#include "Platform/app/clock.h"
#include "Platform/app/process_exit.h"
#include "tests/support/qt_application.h"
#include "tests/support/recording_workspace.h"
#include "tests/support/scripted_scheduler.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_alerts.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace testing_support {

inline void writeFile(const std::filesystem::path &file, const std::string &contents,
                      std::filesystem::perms mode) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
    std::filesystem::permissions(file, mode);
}

// Carried bundles "Tavrel.app" and "Sondel.app", each with its program (a
// script writing "<name>.started" into $PORTIQ_TEST_MARKERS: its $0, the
// number of its arguments, then each argument) and a resource file in a
// subfolder.
class StandInBundles {
public:
    StandInBundles() {
        for (const char *name : {"Tavrel", "Sondel"}) {
            const std::filesystem::path bundle = folder() / (std::string(name) + ".app");
            writeFile(
                bundle / name,
                std::string("#!/bin/sh\n"
                            "out=\"$PORTIQ_TEST_MARKERS/") +
                    name +
                    ".started\"\n"
                    "{ printf '%s\\n' \"$0\" \"$#\"; for a; do printf '%s\\n' \"$a\"; done; } "
                    "> \"$out.part\"\n"
                    "mv \"$out.part\" \"$out\"\n",
                std::filesystem::perms(0755));
            writeFile(bundle / "Resources" / "note.txt", name, std::filesystem::perms(0644));
        }
    }
    const std::filesystem::path &folder() const { return mResources.path(); }
    std::filesystem::path bundle(const std::string &name) const {
        return folder() / (name + ".app");
    }

private:
    TempDir mResources;
};

template <class Application> class WithLauncherServices : public WithApplication<Application> {
protected:
    // The exit status once the launcher quit; nullopt while it has not.
    std::optional<int> mExitStatus;
    platform::ScopedExitHook mExitHook{[this](int status) { mExitStatus = status; }};
    platform::VirtualClock mClock;
    ScriptedScheduler mScheduler{mClock};
    ScriptedAlerts mAlerts;
    RecordingWorkspace mWorkspace;
    StandInBundles mBundles;
};

} // namespace testing_support
