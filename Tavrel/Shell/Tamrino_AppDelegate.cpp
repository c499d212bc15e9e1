#include "Tavrel/Shell/Tamrino_AppDelegate.h"

namespace tavrel {

namespace {
// The wizard frame's size (until the frame itself comes).
constexpr QSize kFrameSize(800, 560);
constexpr int32_t kTitleBarHeight = 27;
} // namespace

Tamrino_AppDelegate::Tamrino_AppDelegate() : mWindow(kFrameSize) {
    awakeFromNib();
}

Tamrino_AppDelegate::~Tamrino_AppDelegate() {
    ExitNoSleepMode();
}

void Tamrino_AppDelegate::awakeFromNib() {
    mWindow.setWindowTitle(QStringLiteral("ZAVRIK® Palindor"));
}

void Tamrino_AppDelegate::applicationDidFinishLaunching() {
    mWindow.setTitleBar(kTitleBarHeight, QStringLiteral("logo"), 3);
    EnterNoSleepMode();
    mWindow.show();
}

} // namespace tavrel
