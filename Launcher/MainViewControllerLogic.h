#pragma once

// What Portiq's window does, in plain C++: at start-up it copies the
// bundles it carries (Sondel, then Tavrel) into the data folder, replacing
// the copies of the previous start; a start button starts the chosen
// program and Portiq quits 0.15 s later; the help link; quitting.
//
// A program is started from its copy only when that copy was made and
// checked in this run (BundleCopies.h); otherwise from the bundle Portiq
// carries, with one line in the system log saying why. It is started as its
// executable with no arguments, with Portiq's own environment (display and
// sound need it), detached, through the workspace. When nothing can be
// started the user is told in an alert; Portiq quits all the same.
//
// Main thread. The services must outlive the object. Quitting is
// platform::exitProcess(0).

#include "Launcher/BundleCopies.h"
#include "Platform/app/scheduler.h"
#include "Platform/app/workspace.h"
#include "Tavrel/Common/Alerts.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace portiq {

// How long Portiq stays after starting a program.
inline constexpr std::chrono::milliseconds kTerminateDelay{150};

class MainViewControllerLogic {
public:
    struct Services {
        platform::Workspace &workspace;
        platform::Scheduler &scheduler;
        ui::Alerts &alerts;
        BundleCopier &copier;
    };

    // `resources` is the folder of the bundles Portiq carries
    // ("Tavrel.app", "Sondel.app"); `user` the user the data folder and the
    // copies must belong to.
    MainViewControllerLogic(Services services, std::filesystem::path resources, uid_t user);

    // Makes the data folder and replaces both copies, Sondel first. A
    // folder that is not the user's own leaves both copies out; a bundle
    // Portiq does not carry leaves its copy out.
    void copyApplication();

    // Start Tavrel or Sondel, then waitTerminate().
    void onClickTavrel();
    void onClickSondel();
    // Quits at once.
    void onClickExit();
    // The suite's help link with the current product's web code; false
    // when no address could be formed or opened.
    bool onHelp();

    // appTerminate() once, kTerminateDelay from now.
    void waitTerminate();
    void appTerminate();

    // Set by copyApplication().
    const std::filesystem::path &dataFolder() const { return mDataFolder; }

    // What a press would start: the copy's executable, else the carried
    // bundle's, else nothing.
    std::filesystem::path programToStart(const std::string &name) const;

private:
    struct Program {
        std::string name;              // "Tavrel"
        std::filesystem::path carried; // the bundle Portiq carries; empty when it has none
        std::filesystem::path copy;    // the copy made and checked in this run, or empty
        std::string fault;             // why there is no copy
    };

    Program &program(const std::string &name);
    const Program &program(const std::string &name) const;
    void start(Program &program);

    Services mServices;
    std::filesystem::path mResources;
    uid_t mUser;
    std::filesystem::path mDataFolder;
    Program mSondel{"Sondel", {}, {}, "no copy was made"};
    Program mTavrel{"Tavrel", {}, {}, "no copy was made"};
};

} // namespace portiq
