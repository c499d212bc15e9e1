// Tavrel: the program's information, the preview's OpenGL profile, the
// application object, the delegate; the teardown once the event loop ends
// (the OpenGL drivers stay loaded while the application goes).

#include "Tavrel/AV/GLSupport.h"
#include "Tavrel/Common/TestHook.h"
#include "Tavrel/Shell/Tamrino_AppDelegate.h"
#include "suite_programs.h"

#include <QApplication>

int main(int argc, char **argv) {
    platform::setProgramInfo(suite_programs::kTavrel);
    RKUseCompatibilityProfileByDefault();
    QApplication application(argc, argv);
    tavrel::Tamrino_AppDelegate delegate;
    const auto testHook = ui::TestHook::enable(
        {{"page", [&] { return std::to_string(delegate.frame().logic().selectedViewID()); }}});
    delegate.applicationDidFinishLaunching();
    const int status = application.exec();
    delegate.applicationWillTerminate();
    RKKeepGLDriversLoaded();
    return status;
}
