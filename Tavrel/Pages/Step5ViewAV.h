#pragma once

// Page 7, recording on the LM52 or the TQ300: the widget over
// Step5ViewAVLogic. captureView, a black view at the page's preview frame
// (26, 115.5, 320 x 240), hosts the preview layer (CapturePreviewLayer),
// which the logic places at the picture's shape; the other controls are
// the recording pages' own (RecordingPageControls). A double-click in the
// preview toggles full screen: captureView itself moves into the
// full-screen window (FullScreenWindow) and back.
//
// Main thread (a widget). No OpenGL: the preview layer paints the
// session's pictures.

#include "Tavrel/Pages/CapturePreviewLayer.h"
#include "Tavrel/Pages/FullScreenWindow.h"
#include "Tavrel/Pages/RecordingPageControls.h"
#include "Tavrel/Pages/Step5ViewAVLogic.h"
#include "Tavrel/Wizard/BaseView.h"

#include <QPointer>
#include <QRect>

namespace tavrel {

struct PageContext;

class Step5ViewAV final : public BaseView, private Step5ViewAVPreview {
public:
    explicit Step5ViewAV(const PageContext &context);
    ~Step5ViewAV() override;

    Step5ViewAVLogic &pageLogic() { return mLogic; }
    // The view that hosts the preview (in the page, or in the full-screen
    // window), and its layer (null while the page has no session).
    QWidget *previewView() const { return captureView; }
    CapturePreviewLayer *previewLayer() const { return mPreviewLayer; }
    FullScreenPresentation &fullScreenPresentation() { return mFullScreen; }

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Step5ViewAVPreview
    std::pair<double, double> captureViewSize() override;
    void setPreviewLayer(std::shared_ptr<platform::CaptureVideoPreviewSink> sink,
                         const PreviewRect &frame) override;
    void setPreviewLayerFrame(const PreviewRect &frame) override;
    void removePreviewLayer() override;
    void moveCaptureView(bool fullScreen) override;

    QPointer<QWidget> mMainWindow;
    RecordingPageControls mControls;
    QWidget *captureView;
    QPointer<CapturePreviewLayer> mPreviewLayer;
    QRect mSavedMovieViewRect;
    FullScreenPresentation mFullScreen;
    Step5ViewAVLogic mLogic;
};

} // namespace tavrel
