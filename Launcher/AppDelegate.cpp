/*
 * Builds the window and services, then the controller, whose constructor already makes the bundle
 * copies, so the copying is over before the window is shown.
 */
#include "Launcher/AppDelegate.h"

#include "Platform/app/program_info.h"
#include "Platform/app/workspace.h"

#include <unistd.h>

namespace portiq {

namespace {
constexpr int32_t kTitleBarHeight = 45;
} // namespace

// Members initialise in declaration order, so mController can take references to the services and
// the window's frame.
AppDelegate::AppDelegate()
    : mWindow(QSize(MainViewController::kWidth, MainViewController::kHeight)), mAlerts(&mWindow),
      mCopier(geteuid()),
      mController({platform::workspace(), mScheduler, mAlerts, mCopier},
                  platform::bundleResourcesFolder(), geteuid(), mWindow.frame()) {
    mWindow.setWindowTitle(QString::fromStdString(platform::programInfo().name));
}

void AppDelegate::applicationDidFinishLaunching() {
    mWindow.setTitleBar(kTitleBarHeight, QStringLiteral("logo"), 3);
    mWindow.show();
}

} // namespace portiq
