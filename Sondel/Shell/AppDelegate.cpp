/*
 * Builds the recorder's window, menu, controller and view, and leads the ways out of the program
 * into one shutdown routine. Construction connects the signals; applicationDidFinishLaunching then
 * takes the no-sleep assertions and shows the window. Quit, a termination signal and the end of
 * the session go through terminate, which also stops the event loop, while aboutToQuit and the
 * destructor call applicationWillTerminate directly. These paths share the flag mTerminated, so
 * whichever arrives first does the work.
 */
#include "Sondel/Shell/AppDelegate.h"

#include "Platform/app/clock.h"
#include "Platform/app/localization.h"
#include "Platform/app/program_info.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

namespace sondel {

namespace {

constexpr int32_t kTitleBarHeight = 42;

QString localized(const char *key) {
    return QString::fromStdString(platform::localizedString(key));
}

SondelControllerServices controllerServices(platform::Scheduler &scheduler, ui::Alerts &alerts,
                                            ui::FreeSpace &freeSpace,
                                            ProcessingObjects processing) {
    SondelControllerServices services{scheduler, platform::systemClock(), alerts, freeSpace};
    services.processing = processing;
    return services;
}

} // namespace

// Members initialise in the order the header declares them: alerts, scheduler and free space must
// come before the controller built from them, and the controller before the view. Moving a
// declaration would hand out references to objects not yet constructed.
AppDelegate::AppDelegate(ProcessingObjects processing)
    : mWindow(QSize(SondelMainView::kWidth, SondelMainView::kHeight)), mAlerts(&mWindow),
      mController(controllerServices(mScheduler, mAlerts, mFreeSpace, processing)),
      mView(new SondelMainView({mController, mScheduler, platform::workspace()}, mWindow.frame())),
      mTerminationSignals([this](int) { terminate(); }) {
    mWindow.setWindowTitle(QString::fromStdString(platform::programInfo().name));
    buildMenu();
    mView->makeView();
#ifndef QT_NO_SESSIONMANAGER
    // The desktop session is ending: finish as on Quit.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &mWindow, [this] { terminate(); });
#endif
    // The last window closed, or the event loop ended otherwise.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &mWindow,
                     [this] { applicationWillTerminate(); });
}

AppDelegate::~AppDelegate() {
    // Returns at once after an orderly quit; otherwise the shutdown runs here, while the view it
    // calls still exists.
    applicationWillTerminate();
    // The view goes while the controller and the scheduler are still there.
    delete mView;
    mView = nullptr;
}

void AppDelegate::buildMenu() {
    mMenuBar = new QMenuBar;
    mMenuBar->setObjectName(QStringLiteral("mainMenu"));
    QMenu *program = mMenuBar->addMenu(QString::fromStdString(platform::programInfo().name));
    QAction *about = program->addAction(localized("MENU_About"));
    about->setObjectName(QStringLiteral("menuAbout"));
    QObject::connect(about, &QAction::triggered, &mWindow, [this] { mView->onAbout(); });
    program->addSeparator();
    mQuitAction = program->addAction(localized("MENU_Quit"));
    mQuitAction->setObjectName(QStringLiteral("menuQuit"));
    mQuitAction->setShortcut(QKeySequence::Quit);
    mQuitAction->setMenuRole(QAction::QuitRole);
    QObject::connect(mQuitAction, &QAction::triggered, &mWindow, [this] { terminate(); });

    QMenu *help = mMenuBar->addMenu(localized("MENU_Help"));
    QAction *guide = help->addAction(localized("MENU_UserGuide"));
    guide->setObjectName(QStringLiteral("menuHelp"));
    guide->setShortcut(QKeySequence::HelpContents);
    QObject::connect(guide, &QAction::triggered, &mWindow, [this] { mView->onHelp(); });
    mWindow.setMenuBar(mMenuBar);
}

void AppDelegate::applicationDidFinishLaunching() {
    mWindow.setTitleBar(kTitleBarHeight, QStringLiteral("Logo"), 3);
    EnterNoSleepMode();
    mWindow.show();
}

ui::TestHookState AppDelegate::testHookState() {
    // Each callback reads the state when it is called, so a query sees the value of that moment.
    return {
        {"recording", [this] { return std::string(mController.isRecording() ? "1" : "0"); }},
        {"lastRecording", [this] { return mView->lastRecording(); }},
        {"input", [this] { return mController.audioDevicdName(); }},
        {"rows", [this] { return std::to_string(mView->table().numberOfRows()); }},
    };
}

void AppDelegate::terminate() {
    applicationWillTerminate();
    // This only asks the loop to end. As it ends, aboutToQuit calls applicationWillTerminate
    // again, which returns at the flag.
    QCoreApplication::exit(0);
}

void AppDelegate::applicationWillTerminate() {
    if (mTerminated)
        return;
    // Set before the work, so that a call arriving during the steps below does not repeat them.
    mTerminated = true;
    mView->releaseAudioController();
    mController.closeRecordingAtExit();
    // Released last, so the machine is kept awake until an open recording has been closed.
    ExitNoSleepMode();
}

} // namespace sondel
