#pragma once

// Page 7's preview layer: the capture session's newest picture (from its
// preview sink) drawn stretched over the whole layer, which the page
// places at the picture's shape inside its preview view. Before the first
// picture, and without a sink, the layer is black.
//
// Main thread (a widget). It looks for a new picture every
// kRefreshInterval; the sink is shared, so the layer may outlive the
// session.

#include "Platform/capture/video_preview_sink.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>

namespace tavrel {

// A picture of the capture layer as an RGB image of its size (BT.601
// video range): '2vuy', 'yuvs', '420v' and 'y420'. A null image for
// another layout.
QImage captureImage(platform::PixelBuffer &picture);

class CapturePreviewLayer final : public QWidget {
public:
    static constexpr std::chrono::milliseconds kRefreshInterval{15};

    CapturePreviewLayer(std::shared_ptr<platform::CaptureVideoPreviewSink> sink, QWidget *parent);

    // The picture on show (null before the first).
    const QImage &picture() const { return mPicture; }
    // Takes the sink's newest picture now, if it is new.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<platform::CaptureVideoPreviewSink> mSink;
    uint64_t mSequence = 0;
    QImage mPicture;
    QTimer mTimer;
};

} // namespace tavrel
