// The recorder's controller against the test services' PulseAudio, with a
// 997 Hz sine source of its own: a recording limited to three seconds, in
// real time, on the system's clock.

#include "Sondel/Controller/SondelController.h"
#include "tests/Sondel/Mp3TestSupport.h"
#include "tests/Sondel/pulse/sine_input.h"
#include "tests/support/tone_frequency.h"
#include "tests/support/ui/scripted_alerts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Timers on the test's thread in real time: run() fires what falls due on
// the system clock, as the program's event loop would.
class RealTimeScheduler final : public platform::Scheduler {
public:
    TimerID scheduleAfter(std::chrono::nanoseconds delay, Callback callback) override {
        // A zero interval marks a timer that fires once.
        return add(delay, std::chrono::nanoseconds(0), std::move(callback));
    }
    TimerID scheduleEvery(std::chrono::nanoseconds interval, Callback callback) override {
        return add(interval, interval, std::move(callback));
    }
    // Erasing by key does nothing for a timer that has already fired or was cancelled before.
    void cancel(TimerID timer) override { mTimers.erase(timer); }

    // Until `done` holds or `limit` has passed.
    template <class Done> void run(Done done, std::chrono::nanoseconds limit) {
        const auto end = now() + limit;
        // One callback at most runs per pass, so `done` is asked again after each. The limit is
        // checked only between callbacks and does not interrupt one.
        while (!done() && now() < end) {
            // With equal due times the lower id wins, as the map is ordered by id and min_element
            // returns the first minimum.
            auto due = std::min_element(mTimers.begin(), mTimers.end(), [](auto &a, auto &b) {
                return a.second.due < b.second.due;
            });
            if (due == mTimers.end() || due->second.due > now()) {
                // A short sleep instead of one until the next timer, because `done` may depend on
                // the clock or on another thread.
                std::this_thread::sleep_for(1ms);
                continue;
            }
            const TimerID id = due->first;
            // Shares ownership of the function, so it survives the call even if the callback
            // cancels its own timer.
            const auto callback = due->second.callback;
            // The entry is moved on or erased before the call, since the callback may change the
            // map and leave `due` dangling. Counting from the old due time avoids drift: a 10 ms
            // timer due at 100 and fired at 135 then catches up for 110, 120 and 130 and next
            // waits for 140.
            if (due->second.interval.count() > 0)
                due->second.due += due->second.interval;
            else
                mTimers.erase(due);
            (*callback)();
            (void)id;
        }
    }

private:
    struct Timer {
        std::chrono::nanoseconds due, interval;
        std::shared_ptr<Callback> callback;
    };
    static std::chrono::nanoseconds now() { return platform::systemClock().now(); }
    TimerID add(std::chrono::nanoseconds delay, std::chrono::nanoseconds interval,
                Callback callback) {
        // Ids only count up from 1, so a late cancel cannot hit a newer timer.
        mTimers[mNext] = {now() + delay, interval, std::make_shared<Callback>(std::move(callback))};
        return mNext++;
    }
    TimerID mNext = 1;
    // Not locked: timers must be set, cancelled and run on the same thread.
    std::map<TimerID, Timer> mTimers;
};

using SondelControllerOnPulse = testing_support::RecorderOnASineSource;

TEST_F(SondelControllerOnPulse, ThreeSecondsOfASineSourceRecordItsPitchForThreeSeconds) {
    const std::string name = useSineSource("sondel_sine");
    ASSERT_FALSE(name.empty());
    prefs.setInteger("mp3Samplerate", 0); // 44,100 Hz
    prefs.setInteger("mp3Bitrate", 5);    // 192 kbit/s

    RealTimeScheduler scheduler;
    testing_support::ScriptedAlerts alerts;
    AudioAnalyzer analyzer;
    CEncoder encoder;
    CNoiseReduction reduction;
    ui::VolumeFreeSpace freeSpace;
    sondel::SondelControllerServices services{scheduler, platform::systemClock(), alerts,
                                              freeSpace};
    services.runOnMainThread = [](std::function<void()>) {}; // no refresh wanted here
    services.processing = {&analyzer, &encoder, &reduction};
    struct TableView final : sondel::SondelControllerView {
        void showLevels(const sondel::MeterLevels &levels) override {
            // Keeps the first time only; later levels do not move it.
            if (levels.left > -80.0f && !sounding)
                sounding = platform::systemClock().now();
        }
        void addFileList(const std::string &path) override { added.push_back(path); }
        std::optional<std::chrono::nanoseconds> sounding; // the fade-in's first sound
        std::vector<std::string> added;
    } view;
    // Declared after the services, the processing objects and the view, so it is destroyed before
    // them.
    sondel::SondelController controller(services);
    controller.setView(&view);
    controller.setUp();
    ASSERT_EQ(controller.audioDevicdName(), name);
    // The stream's first 1.25 s are silent, the next 0.75 s fade in.
    scheduler.run([&] { return view.sounding.has_value(); }, 10s);
    ASSERT_TRUE(view.sounding) << "the source's sound reaches the meters";
    // One second outlasts the 0.75 s fade-in, so the recording starts at full level and its first
    // samples can pass the half-peak threshold below.
    scheduler.run([&] { return platform::systemClock().now() > *view.sounding + 1s; }, 2s);
    controller.onClickStartRecord(0, 0, 3);
    ASSERT_TRUE(controller.isRecording());
    // The ten seconds are only a ceiling; the wait ends as soon as the recording does.
    scheduler.run([&] { return !controller.isRecording(); }, 10s);
    ASSERT_FALSE(controller.isRecording()) << "the limit stops it";
    controller.releaseAudioController();
    ASSERT_EQ(view.added.size(), 1u);

    // Bare MPEG-1 Layer III frames at the chosen rate and bit rate.
    const std::string bytes = testing_support::readFile(view.added[0]);
    const std::vector<mp3_test::FrameSpan> frames = mp3_test::splitFrames(bytes);
    ASSERT_FALSE(frames.empty());
    // The last frame must end where the data ends, which rules out a trailing tag.
    EXPECT_EQ(frames.back().offset + frames.back().length, bytes.size()) << "frames only";
    EXPECT_NE(bytes.substr(0, 3), "ID3");
    for (const mp3_test::FrameSpan &span : frames) {
        const std::string f = bytes.substr(span.offset, span.length);
        ASSERT_EQ(mp3_test::versionBits(f), 3) << "MPEG-1";
        ASSERT_EQ(mp3_test::layerBits(f), 1) << "Layer III";
        ASSERT_EQ(mp3_test::rateIndex(f), 0) << "44,100 Hz";
        ASSERT_EQ(mp3_test::bitRateIndex(f), mp3_test::mpeg1BitRateIndex(192));
        // Either word would mark an encoder's information frame, which holds no sound of the
        // recording.
        ASSERT_EQ(f.find("Xing"), std::string::npos);
        ASSERT_EQ(f.find("Info"), std::string::npos);
    }

    const mp3_test::DecodedAudio decoded = mp3_test::decodeWithFfmpeg(view.added[0]);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.decodeErrors, 0);
    ASSERT_EQ(decoded.sampleRate, 44100);
    const int channels = decoded.channels;
    EXPECT_NEAR(
        testing_support::strongestFrequency(decoded.samples, channels, 44100, 900, 1100, 0.25),
        997.0, 2.0);
    // The tone's span in the file, from its first sample above half its peak
    // to its last: three seconds within one frame (1,152 samples).
    float peak = 0.0f;
    // Steps over interleaved samples, so only the first channel is measured.
    for (size_t i = 0; i < decoded.samples.size(); i += static_cast<size_t>(channels))
        peak = std::max(peak, std::fabs(decoded.samples[i]));
    // With pure silence no sample would exceed half the peak, and `first` would stay at SIZE_MAX.
    ASSERT_GT(peak, 0.01f);
    size_t first = SIZE_MAX, last = 0;
    for (size_t f = 0; f < decoded.samples.size() / static_cast<size_t>(channels); ++f) {
        // Half the peak skips the encoder's near-silent padding. A 997 Hz cycle is about 44
        // samples and stays below half its peak for some 7 at a stretch, so each edge is found to
        // within a few samples.
        if (std::fabs(decoded.samples[f * static_cast<size_t>(channels)]) > peak / 2) {
            first = std::min(first, f);
            last = f;
        }
    }
    // Both ends count, hence the 1. Three seconds are 132,300 samples, which do not fill a whole
    // number of frames (about 114.8), so one frame, some 26 ms, is allowed either way.
    const double span = static_cast<double>(last - first + 1) / 44100.0;
    EXPECT_NEAR(span, 3.0, 1152.0 / 44100.0);
}

} // namespace
