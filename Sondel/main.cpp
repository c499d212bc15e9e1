// Sondel: the program's information, the application object, the delegate.

#include "Sondel/Shell/AppDelegate.h"
#include "Tavrel/Common/TestHook.h"
#include "suite_programs.h"

#include <QApplication>

int main(int argc, char **argv) {
    platform::setProgramInfo(suite_programs::kSondel);
    QApplication application(argc, argv);
    sondel::AppDelegate delegate;
    const auto testHook = ui::TestHook::enable();
    delegate.applicationDidFinishLaunching();
    return application.exec();
}
