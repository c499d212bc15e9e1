#pragma once

// A 30-band spectrum display over its skin: one bar per band, cut from the
// image of one full-height bar, with a 2-pixel peak marker above each bar.
// Band values are percent of the bar image's height (0 to 100; the
// analyzer's bands run from 0 to 99); a value above 100 counts as 0 and the
// bytes 128 to 255 read as negative values, which draw no bar. The bars are
// the bar image's width wide and stand 1 pixel apart, the first at x 2.
//
// The peaks fall by 4 every 0.2 s (20 a second) on a repeating timer that
// starts when the view first enters a window and runs as long as the view
// lives: one timer per view, however often it enters a window. A new band
// value above its peak lifts it; lowered peaks show at the next redraw,
// which the next set of band values asks for.
//
// Main thread: the setters, the painting and the timer's callback. The
// scheduler must outlive the view.

#include "Platform/app/scheduler.h"
#include "Sondel/Skin/BSimpleSkinView.h"

#include <array>
#include <cstdint>
#include <span>

namespace sondel {

class AudioSpectrumView : public BSimpleSkinView {
public:
    static constexpr int kBands = 30;
    static constexpr std::chrono::milliseconds kDropInterval{200};
    static constexpr int32_t kDropStep = 4;

    explicit AudioSpectrumView(platform::Scheduler &scheduler, QWidget *parent = nullptr);
    ~AudioSpectrumView() override;

    // The image of one full-height bar (none when it cannot be loaded).
    void setPeakBarImagePath(const QString &path);
    // Takes a new set of band values, lifts the peaks they pass and asks
    // for a redraw.
    void setAudioGraphData(std::span<const uint8_t, kBands> data);
    // Lowers every peak by 4; asks for no redraw.
    void updateDropPeaks();

    // The base behaviour, then the drop timer when the view has none yet.
    void viewDidMoveToWindow() override;

    const QImage &peakImage() const { return mPeakImage; }
    const std::array<int32_t, kBands> &audioData() const { return nAudioData; }
    const std::array<int32_t, kBands> &peakData() const { return nAudioData_TOP; }

protected:
    void drawContent(QPainter &painter) override;

private:
    void startDropTimer();

    platform::Scheduler &mScheduler;
    platform::Scheduler::TimerID mDropTimer = 0;
    QImage mPeakImage;
    std::array<int32_t, kBands> nAudioData{};
    std::array<int32_t, kBands> nAudioData_TOP{};
};

} // namespace sondel
