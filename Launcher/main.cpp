// Portiq: the program's information, the application object, the delegate.

#include "Launcher/AppDelegate.h"
#include "suite_programs.h"

#include <QApplication>

int main(int argc, char **argv) {
    platform::setProgramInfo(suite_programs::kPortiq);
    QApplication application(argc, argv);
    portiq::AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    return application.exec();
}
