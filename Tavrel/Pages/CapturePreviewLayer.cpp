/*
 * Turns captured YCbCr pictures into RGB images and paints the latest one over the widget. A timer
 * calls refresh, which polls the shared sink, converts a picture only when its sequence number has
 * changed, and schedules a repaint. paintEvent then draws the kept image, so painting never
 * touches the sink or the pixel buffer.
 */
#include "Tavrel/Pages/CapturePreviewLayer.h"

#include <QPainter>

#include <algorithm>

namespace tavrel {

namespace {

// BT.601, video range, in 16.16 fixed point.
inline QRgb rgb(int y, int cb, int cr) {
    // 76309 / 65536 is about 255 / 219, stretching luma 16 to 235 over 0 to 255. The 32768 added
    // below rounds to nearest: Y 235 with neutral chroma gives 219 x 76309 = 16711671, just short
    // of 255 x 65536, which would otherwise truncate to 254.
    const int c = (y - 16) * 76309;
    const int d = cb - 128;
    const int e = cr - 128;
    const auto clamp = [](int v) { return std::clamp(v >> 16, 0, 255); };
    return qRgb(clamp(c + 104597 * e + 32768), clamp(c - 25675 * d - 53279 * e + 32768),
                clamp(c + 132201 * d + 32768));
}

// Interleaved 4:2:2: the byte offsets of Y0, Cb, Y1 and Cr in a pair.
void convert422(const platform::PixelBuffer &picture, int y0, int cb, int y1, int cr,
                QImage &image) {
    for (int row = 0; row < image.height(); ++row) {
        // Rows are located by the buffer's own stride, since it may be wider than the visible
        // pixels.
        const uint8_t *in = picture.baseAddress() + size_t(row) * picture.bytesPerRow();
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(row));
        for (int x = 0; x + 1 < image.width(); x += 2, in += 4) {
            out[x] = rgb(in[y0], in[cb], in[cr]);
            out[x + 1] = rgb(in[y1], in[cb], in[cr]);
        }
    }
}

// 4:2:0: a luma plane and either one CbCr plane or a Cb and a Cr plane.
void convert420(const platform::PixelBuffer &picture, QImage &image) {
    const bool biPlanar = picture.planeCount() == 2;
    for (int row = 0; row < image.height(); ++row) {
        const uint8_t *luma =
            picture.baseAddressOfPlane(0) + size_t(row) * picture.bytesPerRowOfPlane(0);
        // Two picture rows share a chroma row: rows 4 and 5 both read chroma row 2.
        const size_t chromaRow = size_t(row / 2);
        const uint8_t *blue =
            picture.baseAddressOfPlane(1) + chromaRow * picture.bytesPerRowOfPlane(1);
        const uint8_t *red =
            biPlanar ? blue + 1
                     : picture.baseAddressOfPlane(2) + chromaRow * picture.bytesPerRowOfPlane(2);
        const int step = biPlanar ? 2 : 1;
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(row));
        for (int x = 0; x < image.width(); ++x) {
            // Halve first, then scale: x = 5 gives 2 x 2 = 4 with interleaved chroma (Cb at byte
            // 4, Cr at 5), but index 2 with separate planes.
            const int pair = x / 2 * step;
            out[x] = rgb(luma[x], blue[pair], red[pair]);
        }
    }
}

} // namespace

QImage captureImage(platform::PixelBuffer &picture) {
    const OSType format = picture.pixelFormatType();
    // Unsupported layouts leave before the lock is taken, so no unlock is owed.
    if (format != kCVPixelFormatType_422YpCbCr8 && format != kCVPixelFormatType_422YpCbCr8_yuvs &&
        format != kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange &&
        format != kCVPixelFormatType_420YpCbCr8Planar)
        return {};
    QImage image(int(picture.width()), int(picture.height()), QImage::Format_RGB32);
    if (picture.lockBaseAddress(kCVPixelBufferLock_ReadOnly) != kCVReturnSuccess)
        return {};
    if (format == kCVPixelFormatType_422YpCbCr8)
        convert422(picture, 1, 0, 3, 2, image);
    else if (format == kCVPixelFormatType_422YpCbCr8_yuvs)
        convert422(picture, 0, 1, 2, 3, image);
    else
        convert420(picture, image);
    picture.unlockBaseAddress(kCVPixelBufferLock_ReadOnly);
    return image;
}

CapturePreviewLayer::CapturePreviewLayer(std::shared_ptr<platform::CaptureVideoPreviewSink> sink,
                                         QWidget *parent)
    : QWidget(parent), mSink(std::move(sink)) {
    setObjectName(QStringLiteral("previewLayer"));
    // Qt no longer clears the background, so paintEvent must cover the whole rectangle on both of
    // its paths.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Clicks go to the preview view beneath (its double-click).
    setAttribute(Qt::WA_TransparentForMouseEvents);
    mTimer.setInterval(kRefreshInterval);
    QObject::connect(&mTimer, &QTimer::timeout, this, [this] { refresh(); });
    if (mSink)
        mTimer.start();
}

void CapturePreviewLayer::refresh() {
    if (!mSink)
        return;
    const platform::CaptureVideoPreviewSink::Picture newest = mSink->newestPicture();
    if (!newest.buffer || newest.sequence == mSequence)
        return;
    // Recorded before converting, so a picture that yields a null image is not retried at each
    // tick; the layer shows black until a new sequence number arrives.
    mSequence = newest.sequence;
    mPicture = captureImage(*newest.buffer);
    update();
}

void CapturePreviewLayer::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (mPicture.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), mPicture);
}

} // namespace tavrel
