// The player in real time: a ten-second recording on the default output of
// the test services' sound server (a null sink), and a recording played
// with no output at all.

#include "Platform/media/media_player.h"

#include "Platform/app/notification_center.h"
#include "Platform/audio/virtual_audio_hardware.h"
#include "tests/Platform/media/player_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <iostream>

namespace {

using namespace platform;
using namespace player_testing;

// When the sound first reached the output, and when each click did (the
// first loud sample of each), from the output's IO cycles.
class OutputTimes {
public:
    // Gives the player a function that notes times in this object. The lock lets the test read
    // them while cycles still come in.
    MediaPlayer::OutputTap tap() {
        return [this](const float *samples, uint32_t frames, uint32_t channels, double rate,
                      int64_t cycleNs) {
            std::lock_guard<std::mutex> lock(mMutex);
            // Zero stands for no cycle yet. The first cycle counts however quiet its samples are.
            if (mFirstSound == 0)
                mFirstSound = cycleNs;
            for (uint32_t i = 0; i < frames; ++i) {
                // Samples are interleaved, and the first channel alone decides whether a frame is
                // loud.
                if (std::fabs(samples[size_t(i) * channels]) <= 0.4f)
                    continue;
                // The frame's offset in the cycle is added to the cycle's time: at 48000 Hz, frame
                // 480 lies 10,000,000 ns in.
                const int64_t at = cycleNs + int64_t(std::llround(i * 1e9 / rate));
                // A click has many loud samples. Those within half a second of the last noted
                // click belong to it, while marks 6 s apart count as two.
                if (mClicks.empty() || at - mClicks.back() > 500'000'000)
                    mClicks.push_back(at);
                // The first loud sample settles the cycle, whether it began a click or carried one
                // on, so a cycle adds at most one.
                return;
            }
        };
    }
    int64_t firstSound() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mFirstSound;
    }
    std::vector<int64_t> clicks() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mClicks;
    }

private:
    mutable std::mutex mMutex;
    int64_t mFirstSound = 0;
    std::vector<int64_t> mClicks;
};

// Takes a picture as a flash when its mean luma is above 200. Each bright picture shown gives its
// own entry, so a flash shown twice would fail the count of two below.
std::vector<int64_t> flashTimes(const RecordingSink &sink) {
    std::vector<int64_t> times;
    for (const auto &shown : sink.shown())
        if (shown.brief.meanLuma > 200.0)
            times.push_back(shown.shownNs);
    return times;
}

TEST(MediaPlayerRealTime, TenSecondsPlayToTheEndInTenSecondsWithEachFlashOnItsClick) {
    coreApplication();
    // Flashes and clicks 2 s and 8 s in.
    const auto &path = markedRecording(300, {60, 240});
    // Listens from before the player is made, so lines logged during its creation count as well.
    MediaLogCapture log;
    MediaPlayerRef player = MediaPlayer::createWithPath(path.string());
    ASSERT_TRUE(player);
    RecordingSink sink;
    player->setFrameSink(&sink);
    OutputTimes output;
    player->setOutputTapForTesting(output.tap());
    int ended = 0;
    ObserverRegistration endNotice(NotificationCenter::defaultCenter(),
                                   MediaPlayerItemDidPlayToEndTimeNotification, nullptr,
                                   [&](const Notification &) { ++ended; });
    int ticks = 0;
    player->addPeriodicTimeObserverForInterval(makeMediaTime(1, 10), [&](MediaTime) { ++ticks; });
    // The first picture is shown before play is called. Waiting for it keeps the opening of the
    // file out of the measured start-up time.
    ASSERT_TRUE(eventually([&] { return sink.count() == 1; }));

    const int64_t start = steadyNowNs();
    player->play();
    ASSERT_TRUE(eventually([&] { return ended > 0; }, 15s));
    // From the first sound that reached the output: the null sink of the
    // test services asks a new stream for sound only after up to a second.
    const int64_t end = steadyNowNs();
    const double startUp = (output.firstSound() - start) / 1e9;
    const double elapsed = (end - output.firstSound()) / 1e9;
    std::cout << "the output took the first sound " << startUp << " s after play; "
              << seconds(player->currentItem()->duration()) << " s played in " << elapsed
              << " s from there, " << sink.count() << " pictures, " << ticks << " ticks\n";
    // Start-up has its own limit, so a slow output can't blur the check on the playing time.
    EXPECT_LT(startUp, 2.5);
    EXPECT_NEAR(elapsed, 10.0, 0.5);
    EXPECT_EQ(ended, 1);
    // Up to ten of the 300 pictures may be missed. The count includes the one shown before play.
    EXPECT_GE(sink.count(), 290u);
    // One tick each tenth of a second makes 100 over ten seconds.
    EXPECT_NEAR(ticks, 100, 10);
    EXPECT_TRUE(log.messages().empty());

    const auto flashes = flashTimes(sink);
    const auto heard = output.clicks();
    // Both counts must hold before the loop pairs flash and click by index.
    ASSERT_EQ(flashes.size(), 2u);
    ASSERT_EQ(heard.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        std::cout << "flash " << i << " shown " << (flashes[i] - heard[i]) / 1e6
                  << " ms after its click reached the output\n";
        // Picture 60 falls at 2 s, so a picture lasts about 33 ms, and 40 ms allows little more
        // than one picture of drift either way.
        EXPECT_LE(std::llabs(flashes[i] - heard[i]), 40'000'000) << "mark " << i;
    }
}

TEST(MediaPlayerRealTime, WithoutAnOutputThePicturesKeepTimeByTheClock) {
    coreApplication();
    VirtualAudioHardware noDevices;
    // Installed before the player is created, so that it finds no output device, and declared
    // first so that it outlasts the player.
    ScopedAudioHardware installed(noDevices);
    MediaLogCapture log;
    MediaPlayerRef player = MediaPlayer::createWithPath(markedRecording(30).string());
    ASSERT_TRUE(player);
    // The notice is due on creation, before play is called.
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("plays without sound"), std::string::npos);
    RecordingSink sink;
    player->setFrameSink(&sink);
    int ended = 0;
    ObserverRegistration endNotice(NotificationCenter::defaultCenter(),
                                   MediaPlayerItemDidPlayToEndTimeNotification, nullptr,
                                   [&](const Notification &) { ++ended; });
    const int64_t start = steadyNowNs();
    player->play();
    ASSERT_TRUE(eventually([&] { return ended > 0; }, 5s));
    // Timed from play itself, as there is no first sound to wait for: the 30 pictures should take
    // 30 frame lengths, give or take 0.2 s.
    EXPECT_NEAR((steadyNowNs() - start) / 1e9, 30 * MarkedRecording::kFrameSeconds, 0.2);
    EXPECT_GE(sink.count(), 28u);
}

} // namespace
