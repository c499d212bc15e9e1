/*
 * Builds the skinned view with its buttons and menu, and passes presses and menu choices on to
 * mLogic, except About, which is handled here. The constructor calls awakeFromNib(), which ends in
 * loadUI(), which ends in mLogic.copyApplication(), so a constructed controller has already been
 * through the copying. The connections capture `this` and end with mainView, so the view must not
 * outlive the controller.
 */
#include "Launcher/MainViewController.h"

#include "Platform/app/localization.h"
#include "Sondel/Skin/BButton.h"
#include "Sondel/Skin/BSimpleSkinView.h"
#include "Tavrel/Common/AboutWindow.h"
#include "Tavrel/Common/Images.h"

#include <QAction>
#include <QKeySequence>

namespace portiq {

namespace {

QString text(const char *key) {
    return QString::fromStdString(platform::localizedString(key));
}

// The buttons' places in the view (top-left coordinates), over the skin's
// outlines.
constexpr QRect kTavrelFrame(40, 64, 200, 180);
// Ends at x = 280 + 200 = 480, which leaves the same margin of 40 in the 520 wide view as left of
// Tavrel; Exit ends at 384 + 96 = 480 too.
constexpr QRect kSondelFrame(280, 64, 200, 180);
constexpr QRect kExitFrame(384, 262, 96, 34);

sondel::BButton *makeButton(QWidget *parent, const char *name, const QRect &frame,
                            const char *toolTip) {
    auto *button = new sondel::BButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(frame);
    button->setToolTip(text(toolTip));
    return button;
}

} // namespace

// mainView is declared before the buttons because it is passed to them as their parent, and mLogic
// is ready before the body connects anything to it.
MainViewController::MainViewController(MainViewControllerLogic::Services services,
                                       std::filesystem::path resources, uid_t user, QWidget *parent)
    : mainView(new sondel::BSimpleSkinView(parent)),
      btnTavrel(makeButton(mainView, "btnTavrel", kTavrelFrame, "IDS_TOOLTIP_Tavrel")),
      btnSondel(makeButton(mainView, "btnSondel", kSondelFrame, "IDS_TOOLTIP_Sondel")),
      btnExit(makeButton(mainView, "btnExit", kExitFrame, "IDS_TOOLTIP_Exit")),
      mViewAlive(mainView), mLogic(services, std::move(resources), user) {
    awakeFromNib();
}

// mViewAlive turns null when the parent has already deleted the view, and deleting null does
// nothing. Otherwise the view goes here, while mLogic still exists, and takes its buttons and
// actions along.
MainViewController::~MainViewController() {
    delete mViewAlive.data();
}

void MainViewController::awakeFromNib() {
    mainView->setObjectName(QStringLiteral("mainView"));
    mainView->setGeometry(0, 0, kWidth, kHeight);
    QObject::connect(btnTavrel, &QAbstractButton::clicked, mainView,
                     [this] { mLogic.onClickTavrel(); });
    QObject::connect(btnSondel, &QAbstractButton::clicked, mainView,
                     [this] { mLogic.onClickSondel(); });
    QObject::connect(btnExit, &QAbstractButton::clicked, mainView,
                     [this] { mLogic.onClickExit(); });

    auto *help = new QAction(text("MENU_UserGuide"), mainView);
    help->setObjectName(QStringLiteral("menuHelp"));
    help->setShortcut(QKeySequence::HelpContents);
    QObject::connect(help, &QAction::triggered, mainView, [this] { mLogic.onHelp(); });
    auto *about = new QAction(text("MENU_About"), mainView);
    about->setObjectName(QStringLiteral("menuAbout"));
    QObject::connect(about, &QAction::triggered, mainView, [this] { onAbout(); });
    auto *separator = new QAction(mainView);
    separator->setSeparator(true);
    auto *quit = new QAction(text("MENU_Quit"), mainView);
    quit->setObjectName(QStringLiteral("menuQuit"));
    QObject::connect(quit, &QAction::triggered, mainView, [this] { mLogic.onClickExit(); });
    // Qt builds the context menu from the widget's own actions, in this order, and adding them to
    // the view is also what makes the help shortcut work.
    mainView->addActions({help, about, separator, quit});
    mainView->setContextMenuPolicy(Qt::ActionsContextMenu);

    loadUI();
}

// The flag keeps a second call from replacing copies that may already be running.
void MainViewController::loadUI() {
    if (mUILoaded)
        return;
    mUILoaded = true;
    mainView->setBkImagePath(ui::imagePath(QStringLiteral("Base")), 0);
    btnTavrel->setImageFile(ui::imagePath(QStringLiteral("Tavrel")), QString());
    btnSondel->setImageFile(ui::imagePath(QStringLiteral("Sondel")), QString());
    btnExit->setImageFile(ui::imagePath(QStringLiteral("Exit")), QString());
    mLogic.copyApplication();
}

void MainViewController::onAbout() {
    OpenAboutWindow();
}

void MainViewController::OpenAboutWindow() {
    ui::OpenAboutWindow(mainView->window());
}

} // namespace portiq
