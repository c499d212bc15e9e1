#pragma once

// The recording pages' full screen.
//
// FullScreenWindow: the borderless black window that holds a preview on a
// whole screen. Esc or a double-click in it calls its exit function (the
// pages give their full-screen toggle); a single click does nothing. Its
// children fill it.
//
// FullScreenPresentation: one page's full screen while it is on: the
// screen in use (mFullscreenScreen, the wizard window's screen when full
// screen began) and the window on it. While on, it follows the screens:
// when that screen goes away the page's screenGone() is called (the page
// leaves full screen); when the screen's geometry changes the window takes
// it. The page puts its preview into window() between open() and show().
// Page 6 makes a new preview for each switch; page 7 moves its one view
// into the window and back.
//
// Main thread (widgets). The window is deleted once the event being
// handled is over, so a page may leave full screen from the window's own
// key or mouse handler.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

#include <QScreen>

namespace tavrel {

class FullScreenWindow final : public QWidget {
public:
    // A frameless black window with the screen's geometry (not shown yet).
    explicit FullScreenWindow(QScreen *screen);

    // A borderless window takes keys too.
    bool canBecomeKeyWindow() const { return true; }
    // Called on Esc and on a double-click; not owned by the window.
    void setExitFunction(std::function<void()> exitFunction);
    // What Esc does: the exit function, when one is set.
    void cancelOperation();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    std::function<void()> mExitFunction;
};

class FullScreenPresentation final : public QObject {
public:
    // exitFunction: Esc or a double-click in the window (the page's
    // toggle); screenGone: the window's screen went away.
    FullScreenPresentation(std::function<void()> exitFunction, std::function<void()> screenGone);
    ~FullScreenPresentation() override;
    FullScreenPresentation(const FullScreenPresentation &) = delete;
    FullScreenPresentation &operator=(const FullScreenPresentation &) = delete;

    // Makes the window on the screen of `mainWindow` (the primary screen
    // when it has none) and starts following the screens. The page then
    // puts its preview into window() and calls show().
    FullScreenWindow *open(QWidget *mainWindow);
    // Shows the window full screen and makes it the active window.
    void show();
    // Stops following the screens and closes the window (deleted later,
    // with what is still in it).
    void close();

    bool isOpen() const { return mWindow != nullptr; }
    FullScreenWindow *window() const { return mWindow; }
    QScreen *screen() const { return mFullscreenScreen; }

    // The screens are now `screens`: without the window's screen the page
    // leaves full screen; otherwise the window takes the screen's geometry
    // when it differs.
    void screenParametersDidChange(const QList<QScreen *> &screens);

private:
    void watchScreens();

    std::function<void()> mExitFunction;
    std::function<void()> mScreenGone;
    QPointer<QScreen> mFullscreenScreen;
    QPointer<FullScreenWindow> mWindow;
    QList<QMetaObject::Connection> mScreenConnections;
};

} // namespace tavrel
