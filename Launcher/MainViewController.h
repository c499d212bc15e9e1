#pragma once

// Portiq's window contents: the skinned view "Base" with the image-strip
// buttons Tavrel, Sondel and Exit, over the launcher logic
// (MainViewControllerLogic.h), which makes the copies when the interface is
// loaded. The view's menu (right mouse button) holds the help pages, the
// about box and Quit; F1 opens the help pages.
//
// Main thread. The services must outlive the controller; the view is a
// child of the given parent.

#include "Launcher/MainViewControllerLogic.h"

#include <QPointer>
#include <QWidget>

namespace sondel {
class BButton;
class BSimpleSkinView;
} // namespace sondel

namespace portiq {

class MainViewController {
public:
    MainViewController(MainViewControllerLogic::Services services, std::filesystem::path resources,
                       uid_t user, QWidget *parent);
    // The view (and its buttons, whose actions call this object) goes with
    // the controller, unless its parent took it first.
    ~MainViewController();
    MainViewController(const MainViewController &) = delete;
    MainViewController &operator=(const MainViewController &) = delete;

    // The view's size: the skin's.
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 310;

    // Skin and buttons, then the copies; once.
    void loadUI();

    void onAbout();
    // The about box over the window of the controller's view.
    void OpenAboutWindow();

    MainViewControllerLogic &logic() { return mLogic; }

    // The controller's view and its buttons (children of the view).
    sondel::BSimpleSkinView *mainView;
    sondel::BButton *btnTavrel;
    sondel::BButton *btnSondel;
    sondel::BButton *btnExit;

private:
    // The interface as it comes from the window's description: the views,
    // their places, the actions; then loadUI().
    void awakeFromNib();

    QPointer<QWidget> mViewAlive;
    MainViewControllerLogic mLogic;
    bool mUILoaded = false;
};

} // namespace portiq
