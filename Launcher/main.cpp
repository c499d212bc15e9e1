// Portiq: the program's information, the application object, the delegate.

#include "Launcher/AppDelegate.h"
#include "Tavrel/Common/TestHook.h"
#include "suite_programs.h"

#include <QApplication>

int main(int argc, char **argv) {
    platform::setProgramInfo(suite_programs::kPortiq);
    QApplication application(argc, argv);
    portiq::AppDelegate delegate;
    const auto testHook = ui::TestHook::enable();
    delegate.applicationDidFinishLaunching();
    return application.exec();
}
