#include "Sondel/Shell/AppDelegate.h"

#include "Platform/app/program_info.h"

namespace sondel {

namespace {
// The recorder's frame size (until its views come).
constexpr QSize kFrameSize(640, 480);
constexpr int32_t kTitleBarHeight = 42;
} // namespace

AppDelegate::AppDelegate() : mWindow(kFrameSize) {
    mWindow.setWindowTitle(QString::fromStdString(platform::programInfo().name));
}

AppDelegate::~AppDelegate() {
    ExitNoSleepMode();
}

void AppDelegate::applicationDidFinishLaunching() {
    mWindow.setTitleBar(kTitleBarHeight, QStringLiteral("Logo"), 3);
    EnterNoSleepMode();
    mWindow.show();
}

} // namespace sondel
