#include "Sondel/Skin/AudioSpectrumView.h"

#include "Sondel/Skin/SkinDrawing.h"

#include <algorithm>

namespace sondel {

namespace {
// The lowest band value a byte can carry. A peak that has fallen below it
// draws and rises exactly as one at it, so the fall stops there and the
// peaks' arithmetic stays in range however long the view runs.
constexpr int32_t kLowestBandValue = -128;
constexpr int32_t kMarkerHeight = 2;
} // namespace

AudioSpectrumView::AudioSpectrumView(platform::Scheduler &scheduler, QWidget *parent)
    : BSimpleSkinView(parent), mScheduler(scheduler) {
    // The base class saw the entry into the window before this class
    // existed.
    if (parent)
        startDropTimer();
}

AudioSpectrumView::~AudioSpectrumView() {
    mScheduler.cancel(mDropTimer);
}

void AudioSpectrumView::setPeakBarImagePath(const QString &path) {
    mPeakImage = path.isEmpty() ? QImage() : QImage(path);
}

void AudioSpectrumView::setAudioGraphData(std::span<const uint8_t, kBands> data) {
    for (int i = 0; i < kBands; ++i) {
        int32_t value = static_cast<int8_t>(data[i]);
        if (value > 100)
            value = 0;
        nAudioData[i] = value;
        nAudioData_TOP[i] = std::max(nAudioData_TOP[i], value);
    }
    update();
}

void AudioSpectrumView::updateDropPeaks() {
    for (int32_t &peak : nAudioData_TOP)
        peak = std::max(peak - kDropStep, kLowestBandValue);
}

void AudioSpectrumView::viewDidMoveToWindow() {
    BSimpleSkinView::viewDidMoveToWindow();
    startDropTimer();
}

void AudioSpectrumView::startDropTimer() {
    if (mDropTimer != 0)
        return;
    mDropTimer = mScheduler.scheduleEvery(kDropInterval, [this] { updateDropPeaks(); });
}

void AudioSpectrumView::drawContent(QPainter &painter) {
    const qreal imageWidth = mPeakImage.width();
    const int barWidth = mPeakImage.width();
    const int imageHeight = mPeakImage.height();
    for (int i = 0; i < kBands; ++i) {
        const int x = 2 + i * (barWidth + 1);
        const int bar = nAudioData[i] * imageHeight / 100;
        skin::drawImagePart(painter, mPeakImage, QRectF(0, 0, imageWidth, bar),
                            QRectF(x, 0, barWidth, bar), height());
        // The marker is the bar image's colour just below the peak's height.
        const int peak = nAudioData_TOP[i] * imageHeight / 100;
        skin::drawImagePart(painter, mPeakImage,
                            QRectF(0, peak - kMarkerHeight, imageWidth, kMarkerHeight),
                            QRectF(x, peak, barWidth, kMarkerHeight), height());
    }
}

} // namespace sondel
