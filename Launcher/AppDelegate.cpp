#include "Launcher/AppDelegate.h"

#include "Platform/app/program_info.h"

namespace portiq {

namespace {
// The launcher's frame size (until its view comes).
constexpr QSize kFrameSize(480, 320);
constexpr int32_t kTitleBarHeight = 45;
} // namespace

AppDelegate::AppDelegate() : mWindow(kFrameSize) {
    mWindow.setWindowTitle(QString::fromStdString(platform::programInfo().name));
}

void AppDelegate::applicationDidFinishLaunching() {
    mWindow.setTitleBar(kTitleBarHeight, QStringLiteral("logo"), 3);
    mWindow.show();
}

} // namespace portiq
