#pragma once

// Page 6, recording on the TQ500: the widget over Step5ViewLogic. The
// page owns its playback controller (made once, with the page) and shows
// the live picture in captureView, an RKVideoView at the page's preview
// frame; the other controls are the recording pages' own
// (RecordingPageControls). A double-click in the preview toggles full
// screen (FullScreenWindow): each switch puts a new RKVideoView with the
// old one's pixel format into the full-screen window, or back at the
// preview's place in the page, and the old one goes once the event is
// over.
//
// Main thread (a widget). The preview needs an OpenGL context (the
// programs and the GL tests make the compatibility profile the default).

#include "Tavrel/AV/RKPlaybackController.h"
#include "Tavrel/Pages/FullScreenWindow.h"
#include "Tavrel/Pages/PlaybackEngine.h"
#include "Tavrel/Pages/RecordingPageControls.h"
#include "Tavrel/Pages/Step5ViewLogic.h"
#include "Tavrel/Wizard/BaseView.h"

#include <QPointer>
#include <QRect>

#include <memory>

class RKVideoView;

namespace tavrel {

struct PageContext;

class Step5View final : public BaseView, private Step5Preview {
public:
    // On the page's own playback controller.
    explicit Step5View(const PageContext &context);
    // On an engine of the caller's (tests), which must outlive the page.
    Step5View(const PageContext &context, PlaybackEngine &engine);
    ~Step5View() override;

    Step5ViewLogic &pageLogic() { return mLogic; }
    // The preview the engine draws into now (in the page, or in the
    // full-screen window).
    RKVideoView *previewView() const { return captureView; }
    FullScreenPresentation &fullScreenPresentation() { return mFullScreen; }

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    Step5View(const PageContext &context, std::unique_ptr<RKPlaybackController> controller,
              PlaybackEngine *engine);

    // Step5Preview
    RKFrameView *currentPreview() override;
    void setPreviewAspect(int64_t aspect) override;
    RKFrameView *switchPreview(bool fullScreen) override;

    std::unique_ptr<RKPlaybackController> playbackController; // null on a caller's engine
    std::unique_ptr<RKPlaybackEngine> mOwnEngine;
    PlaybackEngine &mEngine;
    QPointer<QWidget> mMainWindow;
    RecordingPageControls mControls;
    RKVideoView *captureView;
    QRect mSavedMovieViewRect;
    FullScreenPresentation mFullScreen;
    Step5ViewLogic mLogic;
};

} // namespace tavrel
