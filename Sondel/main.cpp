// Sondel: the processing objects, the program's information, the
// application object, the delegate; the end once the event loop is over.

#include "Sondel/Controller/ProcessingObjects.h"
#include "Sondel/Shell/AppDelegate.h"
#include "Tavrel/Common/TestHook.h"
#include "suite_programs.h"

#include <QApplication>

int main(int argc, char **argv) {
    // Built before the application and destroyed after it, at exit.
    sondel::processingObjects();
    platform::setProgramInfo(suite_programs::kSondel);
    QApplication application(argc, argv);
    sondel::AppDelegate delegate;
    const auto testHook = ui::TestHook::enable(delegate.testHookState());
    delegate.applicationDidFinishLaunching();
    const int status = application.exec();
    delegate.applicationWillTerminate();
    return status;
}
