/*
 * Hosts the capture picture in a black view that is itself moved between the page and the
 * full-screen window, so the same view serves both. The logic hands over a preview sink and a
 * frame, and this class wraps them in a layer inside captureView. Resizes of captureView travel
 * back to the logic through an event filter.
 */
#include "Tavrel/Pages/Step5ViewAV.h"

#include "Platform/app/clock.h"
#include "Platform/app/main_thread.h"
#include "Tavrel/Pages/WizardPages.h"

#include <QEvent>
#include <QLayout>
#include <QMouseEvent>

namespace tavrel {

namespace {

QRect rectOf(const PreviewRect &frame) {
    return {frame.x, frame.y, frame.width, frame.height};
}

} // namespace

Step5ViewAV::Step5ViewAV(const PageContext &context)
    : BaseView(mLogic), mMainWindow(context.window), mControls(this),
      captureView(new QWidget(this)),
      mFullScreen([this] { mLogic.onFullScreen(); }, [this] { mLogic.setFullscreen(false); }),
      mLogic(mControls, *this,
             {context.scheduler, platform::currentClock(), context.freeSpace, context.alerts,
              context.preferences},
             [](std::function<void()> call) { platform::runOnMainThread(std::move(call)); }) {
    setObjectName(QStringLiteral("mStep5ViewAV"));
    captureView->setObjectName(QStringLiteral("captureView"));
    captureView->setGeometry(recordingPageRect(kCaptureViewFrame));
    QPalette black = captureView->palette();
    black.setColor(QPalette::Window, Qt::black);
    captureView->setPalette(black);
    // Without auto-fill a plain child widget does not paint its Window colour, and the black would
    // not show.
    captureView->setAutoFillBackground(true);
    captureView->installEventFilter(this);
    mControls.connectTo(mLogic);
}

Step5ViewAV::~Step5ViewAV() {
    // Members are destroyed in reverse order, mLogic before mFullScreen; a resize while the
    // full-screen window goes would otherwise call a logic that no longer exists.
    captureView->removeEventFilter(this);
    // The logic goes first (it ends the session); the full-screen window,
    // with captureView if it is there, after it.
}

std::pair<double, double> Step5ViewAV::captureViewSize() {
    return {captureView->width(), captureView->height()};
}

void Step5ViewAV::setPreviewLayer(std::shared_ptr<platform::CaptureVideoPreviewSink> sink,
                                  const PreviewRect &frame) {
    removePreviewLayer();
    mPreviewLayer = new CapturePreviewLayer(std::move(sink), captureView);
    mPreviewLayer->setGeometry(rectOf(frame));
    mPreviewLayer->show();
}

void Step5ViewAV::setPreviewLayerFrame(const PreviewRect &frame) {
    if (mPreviewLayer)
        mPreviewLayer->setGeometry(rectOf(frame));
}

void Step5ViewAV::removePreviewLayer() {
    // mPreviewLayer is a QPointer, so it is null if the layer already went with its parent, and
    // deleting null does nothing.
    delete mPreviewLayer.data();
    mPreviewLayer = nullptr;
}

void Step5ViewAV::moveCaptureView(bool fullScreen) {
    if (fullScreen) {
        QWidget *mainWindow = mMainWindow ? mMainWindow.data() : window();
        FullScreenWindow *window = mFullScreen.open(mainWindow);
        mSavedMovieViewRect = captureView->geometry();
        window->layout()->addWidget(captureView);
        // The layout may size the view only later; the logic reads captureViewSize right after
        // this call and needs the full size now.
        captureView->setGeometry(window->rect());
        captureView->show();
        mFullScreen.show();
        return;
    }
    if (FullScreenWindow *window = mFullScreen.window())
        window->layout()->removeWidget(captureView);
    // Changing the parent takes the view out of the window before close() and also hides it, hence
    // the show() below.
    captureView->setParent(this);
    captureView->setGeometry(mSavedMovieViewRect);
    captureView->show();
    mFullScreen.close();
}

bool Step5ViewAV::eventFilter(QObject *watched, QEvent *event) {
    if (watched == captureView && event->type() == QEvent::Resize)
        mLogic.captureViewDidResize();
    // The event is passed on, so captureView still handles its own resize.
    return BaseView::eventFilter(watched, event);
}

void Step5ViewAV::mouseDoubleClickEvent(QMouseEvent *event) {
    if (!mControls.doubleClickedAt(*captureView, event->position().toPoint()))
        BaseView::mouseDoubleClickEvent(event);
}

} // namespace tavrel
