/*
 * Builds the main window, the services and the wizard frame, and brings the program to its end.
 * The constructor wires menus and signals; applicationDidFinishLaunching then activates the first
 * page and shows the window. Closing the window, Quit, a termination signal and the end of the
 * session lead to the same cleanup, myDeleteObject, which can therefore run more than once.
 * mEnding records that the end is decided, so a later close event asks no question.
 */
#include "Tavrel/Shell/Tamrino_AppDelegate.h"

#include "Platform/app/localization.h"
#include "Platform/app/preferences.h"
#include "Platform/app/program_info.h"
#include "Platform/app/workspace.h"
#include "Tavrel/Common/AboutWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>

namespace tavrel {

namespace {

constexpr int32_t kTitleBarHeight = 27;

QString localized(const char *key) {
    return QString::fromStdString(platform::localizedString(key));
}

} // namespace

// The lambda captures this before the members exist. It reads mPageContext only when a page is
// made, so the context must be constructed before the frame first calls the maker.
Tamrino_AppDelegate::Tamrino_AppDelegate()
    : Tamrino_AppDelegate([this](int32_t viewID) { return createPage(viewID, mPageContext); }) {}

// Takes the page maker from outside, so the same shell can run with other pages. The page context
// refers to members of this object and to mWindow, so pages must not outlive it.
Tamrino_AppDelegate::Tamrino_AppDelegate(TamrinoMain::PageMaker makePage)
    : mWindow(QSize(TamrinoMain::kWidth, TamrinoMain::kHeight)),
      mAlerts(&mWindow), mPageContext{mScheduler,
                                      platform::preferenceDomain(platform::SharedSuiteName),
                                      mFreeSpace, platform::workspace(), mAlerts, &mWindow},
      mBase(new TamrinoMain(std::move(makePage),
                            TamrinoMainLogic::Services{
                                mAlerts, platform::workspace(), [this] { OpenAboutWindow(); }, {}},
                            mWindow.frame())),
      mTerminationSignals([this](int) { terminate(); }) {
    awakeFromNib();
}

Tamrino_AppDelegate::~Tamrino_AppDelegate() {
    // Repeats the cleanup for a delegate destroyed without the application having quit; it needs
    // mBase, so it comes before the delete.
    applicationWillTerminate();
    // The pages go before the services they were made with.
    delete mBase;
    // The other methods test mBase, so a late close or quit finds null instead of a deleted frame.
    mBase = nullptr;
    ExitNoSleepMode();
}

void Tamrino_AppDelegate::awakeFromNib() {
    mWindow.setWindowTitle(QStringLiteral("ZAVRIK® Palindor"));
    // Close events of the window reach eventFilter only through this.
    mWindow.installEventFilter(this);
    buildMenu();
    mBase->awakeFromNib();
#ifndef QT_NO_SESSIONMANAGER
    // The desktop session is ending: finish as on Quit, without a question.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { terminate(); });
#endif
    // Covers an end of the event loop that did not come through terminate.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { applicationWillTerminate(); });
}

void Tamrino_AppDelegate::buildMenu() {
    mMenuBar = new QMenuBar;
    mMenuBar->setObjectName(QStringLiteral("mainMenu"));
    QMenu *program = mMenuBar->addMenu(QString::fromStdString(platform::programInfo().name));
    QAction *about = program->addAction(localized("MENU_About"));
    about->setObjectName(QStringLiteral("menuAbout"));
    connect(about, &QAction::triggered, this, [this] { mBase->logic().onAbout(); });
    program->addSeparator();
    mQuitAction = program->addAction(localized("MENU_Quit"));
    mQuitAction->setObjectName(QStringLiteral("menuQuit"));
    mQuitAction->setShortcut(QKeySequence::Quit);
    mQuitAction->setMenuRole(QAction::QuitRole);
    connect(mQuitAction, &QAction::triggered, this, [this] { terminate(); });

    QMenu *help = mMenuBar->addMenu(localized("MENU_Help"));
    QAction *guide = help->addAction(localized("MENU_UserGuide"));
    guide->setObjectName(QStringLiteral("menuHelp"));
    guide->setShortcut(QKeySequence::HelpContents);
    connect(guide, &QAction::triggered, this, [this] { mBase->logic().onHelp(); });

    // Runs once both menus are filled. Entries made by addMenu carry their menu; an entry without
    // one is passed over.
    for (QAction *item : mMenuBar->actions())
        if (item->menu())
            TamrinoMain::setMenuProductName(item->menu());
    mWindow.setMenuBar(mMenuBar);
}

void Tamrino_AppDelegate::applicationDidFinishLaunching() {
    mWindow.setTitleBar(kTitleBarHeight, QStringLiteral("logo"), 3);
    // The first page is activated before the window is shown, so the window appears with its
    // content in place.
    mBase->logic().onActiveView();
    EnterNoSleepMode();
    mWindow.show();
}

bool Tamrino_AppDelegate::windowShouldClose() {
    return ShowAlertMessage(platform::localizedString("MSG_EXIT"), true) == ui::kAlertOK;
}

void Tamrino_AppDelegate::windowWillClose() {
    if (mBase)
        mBase->logic().myDeleteObject();
}

void Tamrino_AppDelegate::terminate() {
    // A refusal returns before mEnding is set, so the program carries on and a later close still
    // asks.
    if (!applicationShouldTerminate())
        return;
    // Set before the cleanup and the exit, so a close event arriving meanwhile is not questioned.
    mEnding = true;
    if (mBase)
        mBase->logic().myDeleteObject();
    // Leaving the event loop emits aboutToQuit, which calls applicationWillTerminate and so
    // repeats the cleanup.
    QCoreApplication::exit(0);
}

void Tamrino_AppDelegate::applicationWillTerminate() {
    mEnding = true;
    if (mBase)
        mBase->logic().myDeleteObject();
}

int Tamrino_AppDelegate::ShowAlertMessage(const std::string &message, bool yesNo) {
    return mAlerts.ShowAlertMessage(message, yesNo);
}

void Tamrino_AppDelegate::OpenAboutWindow() {
    ui::OpenAboutWindow(&mWindow);
}

bool Tamrino_AppDelegate::eventFilter(QObject *watched, QEvent *event) {
    if (watched == &mWindow && event->type() == QEvent::Close) {
        // The question is asked only while the end is not yet decided. On a refusal the event is
        // ignored and consumed, so the window never sees it and stays open.
        if (!mEnding && !windowShouldClose()) {
            event->ignore();
            return true;
        }
        // Cleanup comes first; the event then goes on to the window, which closes as usual.
        windowWillClose();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tavrel
