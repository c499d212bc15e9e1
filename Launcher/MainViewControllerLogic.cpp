/*
 * Keeps one record per program with the carried bundle, the checked copy and the reason for a
 * missing copy, and starts programs from these records. copyApplication() fills them; a press then
 * runs start(), which gets its path from programToStart(), and waitTerminate() schedules the exit
 * whether or not the start worked. Before copyApplication() has run both paths are empty, so a
 * press ends in the alert.
 */
#include "Launcher/MainViewControllerLogic.h"

#include "Platform/app/localization.h"
#include "Platform/app/process_exit.h"
#include "Platform/app/program_info.h"
#include "Platform/app/system_log.h"
#include "Tavrel/Common/HelpLink.h"
#include "Tavrel/Common/ProductInfo.h"

namespace portiq {

namespace fs = std::filesystem;

MainViewControllerLogic::MainViewControllerLogic(Services services, fs::path resources, uid_t user)
    : mServices(services), mResources(std::move(resources)), mUser(user) {}

// A missing bundle is reported ahead of a folder fault. With a folder fault `carried` stays set,
// so the program can still start from the carried bundle.
void MainViewControllerLogic::copyApplication() {
    const DataFolder folder = makeDataFolder(mUser);
    mDataFolder = folder.path;
    for (Program *each : {&mSondel, &mTavrel}) {
        Program &program = *each;
        program.copy.clear();
        program.carried.clear();
        std::error_code error;
        // With empty resources the path would be just "Tavrel.app", looked up in the working
        // directory, hence the test for empty. The error_code form yields false instead of
        // throwing when the path cannot be examined.
        if (const fs::path carried = mResources / (program.name + ".app");
            !mResources.empty() && fs::is_directory(carried, error))
            program.carried = carried;
        if (program.carried.empty())
            program.fault = "Portiq carries no " + program.name + ".app";
        else if (!folder.fault.empty())
            program.fault = folder.fault;
        else {
            BundleCopier::Result result =
                mServices.copier.replaceCopy(program.carried, folder.path);
            program.copy = std::move(result.copy);
            // Tests program.copy, since result.copy has just been moved from. A copier that
            // returns neither path nor fault still leaves a reason for the log.
            program.fault = program.copy.empty() && result.fault.empty() ? "no copy was made"
                                                                         : std::move(result.fault);
        }
    }
}

void MainViewControllerLogic::onClickTavrel() {
    start(mTavrel);
    waitTerminate();
}

void MainViewControllerLogic::onClickSondel() {
    start(mSondel);
    waitTerminate();
}

void MainViewControllerLogic::onClickExit() {
    appTerminate();
}

bool MainViewControllerLogic::onHelp() {
    return ui::openHelpLink(mServices.workspace, ui::currentProductWebCode());
}

// The scheduled call uses `this`, so the object must still exist when the delay ends.
void MainViewControllerLogic::waitTerminate() {
    mServices.scheduler.scheduleAfter(kTerminateDelay, [this] { appTerminate(); });
}

void MainViewControllerLogic::appTerminate() {
    platform::exitProcess(0);
}

fs::path MainViewControllerLogic::programToStart(const std::string &name) const {
    const Program &chosen = program(name);
    if (!chosen.copy.empty())
        return platform::bundleExecutablePath(chosen.copy);
    if (!chosen.carried.empty())
        return platform::bundleExecutablePath(chosen.carried);
    return {};
}

// Any name other than "Tavrel" selects mSondel; an unknown name is not reported.
MainViewControllerLogic::Program &MainViewControllerLogic::program(const std::string &name) {
    return name == mTavrel.name ? mTavrel : mSondel;
}

const MainViewControllerLogic::Program &
MainViewControllerLogic::program(const std::string &name) const {
    return name == mTavrel.name ? mTavrel : mSondel;
}

void MainViewControllerLogic::start(Program &chosen) {
    const fs::path executable = programToStart(chosen.name);
    if (chosen.copy.empty() && !executable.empty())
        systemLog("Portiq: starting %s.app from %s, not from a copy: %s", chosen.name.c_str(),
                  chosen.carried.c_str(), chosen.fault.c_str());
    if (!executable.empty() && mServices.workspace.launchProgram(executable, {}))
        return;
    // Without an executable the line ends in the fault, as in "Tavrel cannot be started: Portiq
    // carries no Tavrel.app"; after a failed launch it ends in " from " and the path.
    systemLog("Portiq: %s cannot be started%s%s", chosen.name.c_str(),
              executable.empty() ? ": " : " from ",
              executable.empty() ? chosen.fault.c_str() : executable.c_str());
    const std::string message = &chosen == &mTavrel
                                    ? platform::localizedString("MSG_LAUNCH_FAILED_Tavrel")
                                    : platform::localizedString("MSG_LAUNCH_FAILED_Sondel");
    mServices.alerts.ShowAlertMessage(message, false);
}

} // namespace portiq
