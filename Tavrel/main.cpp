// Tavrel: the program's information, the application object, the delegate.

#include "Tavrel/Shell/Tamrino_AppDelegate.h"
#include "suite_programs.h"

#include <QApplication>

int main(int argc, char **argv) {
    platform::setProgramInfo(suite_programs::kTavrel);
    QApplication application(argc, argv);
    tavrel::Tamrino_AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    return application.exec();
}
