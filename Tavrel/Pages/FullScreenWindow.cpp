/*
 * Puts a window over a whole screen and reports when the user or a change of screens calls for its
 * end. open() makes the window and connects the screen signals, the caller fills it, show()
 * displays it, and close() takes down both window and connections. Esc, a double-click or the loss
 * of the screen merely calls the owner's callback; the window stays until close() or the
 * destructor.
 */
#include "Tavrel/Pages/FullScreenWindow.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace tavrel {

FullScreenWindow::FullScreenWindow(QScreen *screen) : QWidget(nullptr, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FullScreenWindow"));
    // Closing the widget does not delete it; its lifetime is left to FullScreenPresentation.
    setAttribute(Qt::WA_DeleteOnClose, false);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    // Lets the window take the keyboard focus that show() gives it, without which Esc would not
    // arrive here.
    setFocusPolicy(Qt::StrongFocus);
    auto *content = new QVBoxLayout(this);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    if (screen) {
        setScreen(screen);
        setGeometry(screen->geometry());
    }
}

void FullScreenWindow::setExitFunction(std::function<void()> exitFunction) {
    mExitFunction = std::move(exitFunction);
}

void FullScreenWindow::cancelOperation() {
    if (mExitFunction)
        mExitFunction();
}

void FullScreenWindow::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        cancelOperation();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FullScreenWindow::mouseDoubleClickEvent(QMouseEvent *) {
    cancelOperation();
}

FullScreenPresentation::FullScreenPresentation(std::function<void()> exitFunction,
                                               std::function<void()> screenGone)
    : mExitFunction(std::move(exitFunction)), mScreenGone(std::move(screenGone)) {}

// Deletes the window at once, unlike close(), so this must not run from within one of the window's
// own event handlers.
FullScreenPresentation::~FullScreenPresentation() {
    for (const QMetaObject::Connection &connection : mScreenConnections)
        disconnect(connection);
    delete mWindow.data();
}

FullScreenWindow *FullScreenPresentation::open(QWidget *mainWindow) {
    // A second open() first drops the earlier window and its connections, so that no screen signal
    // is handled twice.
    close();
    QScreen *screen = mainWindow ? mainWindow->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    mFullscreenScreen = screen;
    mWindow = new FullScreenWindow(screen);
    mWindow->setExitFunction(mExitFunction);
    watchScreens();
    return mWindow;
}

void FullScreenPresentation::show() {
    if (!mWindow)
        return;
    // Placed on the chosen screen before going full screen, because the window fills the screen it
    // is on.
    if (mFullscreenScreen)
        mWindow->setGeometry(mFullscreenScreen->geometry());
    mWindow->showFullScreen();
    mWindow->raise();
    mWindow->activateWindow();
    mWindow->setFocus();
}

void FullScreenPresentation::close() {
    for (const QMetaObject::Connection &connection : mScreenConnections)
        disconnect(connection);
    mScreenConnections.clear();
    mFullscreenScreen = nullptr;
    if (mWindow) {
        mWindow->setExitFunction({});
        mWindow->hide();
        mWindow->deleteLater();
        // Cleared at once though the object lives until the event loop deletes it, so isOpen() is
        // false and open() may follow directly.
        mWindow = nullptr;
    }
}

void FullScreenPresentation::watchScreens() {
    auto *application = qGuiApp;
    mScreenConnections.append(
        connect(application, &QGuiApplication::screenAdded, this,
                [this](QScreen *) { screenParametersDidChange(QGuiApplication::screens()); }));
    mScreenConnections.append(
        connect(application, &QGuiApplication::screenRemoved, this, [this](QScreen *removed) {
            QList<QScreen *> screens = QGuiApplication::screens();
            // Taken out in case the list still holds the screen that is going, which would
            // otherwise pass for present.
            screens.removeAll(removed);
            screenParametersDidChange(screens);
        }));
    if (mFullscreenScreen)
        mScreenConnections.append(
            connect(mFullscreenScreen, &QScreen::geometryChanged, this, [this](const QRect &) {
                screenParametersDidChange(QGuiApplication::screens());
            }));
}

void FullScreenPresentation::screenParametersDidChange(const QList<QScreen *> &screens) {
    if (!mWindow)
        return;
    // The QPointer turns null when the screen object is destroyed, which counts as gone too. The
    // callback may call close() and clear the members used below, hence the return right after it.
    if (!mFullscreenScreen || !screens.contains(mFullscreenScreen.data())) {
        if (mScreenGone)
            mScreenGone();
        return;
    }
    const QRect frame = mFullscreenScreen->geometry();
    // Another display coming or going also ends up here; with the geometry unchanged the window is
    // left alone.
    if (mWindow->geometry() != frame) {
        mWindow->setGeometry(frame);
        mWindow->update();
    }
}

} // namespace tavrel
