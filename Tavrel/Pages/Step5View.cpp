/*
 * Hosts the live picture and the recording controls, and replaces the picture view when full
 * screen is entered or left. Both public constructors meet in a private one that binds mEngine
 * either to the page's own playback engine or to the caller's. The logic drives the view through
 * the Step5Preview overrides.
 */
#include "Tavrel/Pages/Step5View.h"

#include "Platform/app/clock.h"
#include "Tavrel/AV/RKVideoView.h"
#include "Tavrel/Pages/WizardPages.h"

#include <QLayout>
#include <QMouseEvent>

namespace tavrel {

Step5View::Step5View(const PageContext &context)
    : Step5View(context, std::make_unique<RKPlaybackController>(), nullptr) {}

Step5View::Step5View(const PageContext &context, PlaybackEngine &engine)
    : Step5View(context, nullptr, &engine) {}

// Exactly one of controller and engine is set. The member order matters: mOwnEngine refers to
// playbackController, mEngine may refer to mOwnEngine, and mLogic, last, is given mControls and
// mEngine.
Step5View::Step5View(const PageContext &context, std::unique_ptr<RKPlaybackController> controller,
                     PlaybackEngine *engine)
    : BaseView(mLogic), playbackController(std::move(controller)),
      mOwnEngine(playbackController ? std::make_unique<RKPlaybackEngine>(*playbackController)
                                    : nullptr),
      mEngine(engine ? *engine : *mOwnEngine), mMainWindow(context.window), mControls(this),
      captureView(new RKVideoView(this)),
      mFullScreen([this] { mLogic.onFullScreen(); }, [this] { mLogic.setFullscreen(false); }),
      mLogic(mControls, *this, mEngine,
             {context.scheduler, platform::currentClock(), context.freeSpace, context.alerts,
              context.preferences}) {
    setObjectName(QStringLiteral("mStep5View"));
    captureView->setObjectName(QStringLiteral("captureView"));
    captureView->setGeometry(recordingPageRect(kCaptureViewFrame));
    mControls.connectTo(mLogic);
}

Step5View::~Step5View() {
    // The logic goes first: it takes the preview from the engine.
}

RKFrameView *Step5View::currentPreview() {
    return captureView;
}

void Step5View::setPreviewAspect(int64_t aspect) {
    captureView->setAspectRaito(aspect == kAspect16_9 ? 1 : 0);
}

RKFrameView *Step5View::switchPreview(bool fullScreen) {
    RKVideoView *old = captureView;
    const QSurfaceFormat pixelFormat = old->pixelFormat();
    old->hide();
    // deleteLater leaves the old view alive until control is back in the event loop, so its
    // geometry can still be read below.
    old->deleteLater();
    if (fullScreen) {
        QWidget *mainWindow = mMainWindow ? mMainWindow.data() : window();
        FullScreenWindow *window = mFullScreen.open(mainWindow);
        mSavedMovieViewRect = old->geometry();
        captureView = new RKVideoView(window->rect(), pixelFormat, window);
        window->layout()->addWidget(captureView);
        mFullScreen.show();
    } else {
        captureView = new RKVideoView(mSavedMovieViewRect, pixelFormat, this);
        // A child added to a parent that is already visible stays hidden until show() is called.
        captureView->show();
        mFullScreen.close();
    }
    captureView->setObjectName(QStringLiteral("captureView"));
    return captureView;
}

void Step5View::mouseDoubleClickEvent(QMouseEvent *event) {
    // A double-click that the controls do not take goes on to the base class.
    if (!mControls.doubleClickedAt(*captureView, event->position().toPoint()))
        BaseView::mouseDoubleClickEvent(event);
}

} // namespace tavrel
