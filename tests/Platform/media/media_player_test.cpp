// The player on recordings written by the asset writer, with its sound on a
// virtual output whose IO cycles the tests run themselves, so that the
// sound's clock moves only when a test says.

#include "Platform/media/media_player.h"

#include "Platform/app/notification_center.h"
#include "Platform/audio/virtual_audio_hardware.h"
#include "Platform/media/asset_image_generator.h"
#include "tests/Platform/media/player_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>

namespace {

using namespace platform;
using namespace player_testing;

constexpr double kFrame = MarkedRecording::kFrameSeconds;

MediaTime secondsTime(double s) {
    return makeMediaTime(int64_t(std::llround(s * 1e9)), 1000000000);
}

// Counts a notice from any sender, and where the last one came.
struct NoticeCount {
    explicit NoticeCount(const char *name)
        : registration(NotificationCenter::defaultCenter(), name, nullptr,
                       [this](const Notification &notice) {
                           ++count;
                           sender = notice.sender;
                           mainThread = onMainThread();
                       }) {}
    int count = 0;
    const void *sender = nullptr;
    bool mainThread = false;
    ObserverRegistration registration;
};

class MediaPlayerTest : public ::testing::Test {
protected:
    MediaPlayerTest() {
        coreApplication();
        VirtualDeviceSettings settings;
        settings.name = "Speakers";
        settings.uid = "speakers";
        settings.direction = AudioDirection::Output;
        settings.sampleRate = 44100;
        output = hardware.addDevice(settings);
    }

    MediaPlayerRef load(const std::filesystem::path &path) {
        MediaPlayerRef player = MediaPlayer::createWithPath(path.string());
        EXPECT_TRUE(player);
        if (player) {
            sink.watch(player.get());
            player->setFrameSink(&sink);
        }
        return player;
    }
    // Runs IO cycles of the output (10 ms each) until `done` holds or
    // `cycles` have run; after each, waits for the picture due by then.
    template <typename Done> void playCycles(const MediaPlayer &player, int cycles, Done done) {
        for (int i = 0; i < cycles && !done(); ++i) {
            hardware.runIOCycles(output, 1);
            const double now = seconds(player.currentTime());
            eventually([&] { return done() || sink.last().brief.seconds + kFrame > now; }, 500ms);
        }
    }

    MediaLogCapture log;
    VirtualAudioHardware hardware;
    ScopedAudioHardware installed{hardware};
    AudioDeviceID output = kAudioObjectUnknown;
    RecordingSink sink;
};

TEST_F(MediaPlayerTest, FilesThatDoNotPlayGiveNoPlayerAndOneLogLine) {
    testing_support::TempDir folder;
    const auto recording = markedRecording(30);
    const auto cut = [&](const char *name, uintmax_t bytes) {
        const auto path = folder.path() / name;
        std::filesystem::copy_file(recording, path);
        std::filesystem::resize_file(path, bytes);
        return path;
    };
    const auto text = folder.path() / "notes.mp4";
    std::ofstream(text) << "Tape 3: the wedding, second half.\n";
    struct Case {
        const char *what;
        std::filesystem::path path;
    } cases[] = {
        {"no file", folder.path() / "missing.mp4"},
        {"an empty file", cut("empty.mp4", 0)},
        {"text", text},
        {"the first 4 KB of a recording", cut("head.mp4", 4096)},
        {"a recording cut in half (no index)",
         cut("half.mp4", std::filesystem::file_size(recording) / 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MediaLogCapture lines;
        std::string error;
        EXPECT_FALSE(MediaPlayer::createWithPath(c.path.string(), &error));
        EXPECT_FALSE(error.empty());
        const auto messages = lines.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(c.path.string()), std::string::npos) << messages[0];
    }
}

TEST_F(MediaPlayerTest, ATenSecondRecordingLoadsPausedAtItsStart) {
    const auto &path = markedRecording(300);
    MediaPlayerRef player = load(path);
    ASSERT_TRUE(player);
    const MediaPlayerItemRef item = player->currentItem();
    ASSERT_TRUE(item);
    EXPECT_NEAR(seconds(item->duration()), 300 * kFrame, kFrame);
    EXPECT_EQ(item->width(), 640);
    EXPECT_EQ(item->height(), 480);
    EXPECT_NEAR(item->displayAspect(), 4.0 / 3.0, 1e-6);
    EXPECT_TRUE(item->hasAudio());
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_EQ(player->volume(), 1.0f);

    // The first picture is shown, at the file's size; time stands still.
    ASSERT_TRUE(eventually([&] { return sink.count() == 1; }));
    const auto probed = testing_support::probeMediaFile(path, true);
    ASSERT_TRUE(probed.video);
    expectSameBrief(sink.last().brief, probedPictureAt(*probed.video, 0.0));
    EXPECT_EQ(sink.last().width, 640);
    EXPECT_FALSE(sink.last().onMainThread);
    hardware.runIOCycles(output, 20);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(seconds(player->currentTime()), 0.0);
    EXPECT_EQ(sink.count(), 1u);
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(MediaPlayerTest, ASeekToFiveSecondsShowsThePictureOfFiveSeconds) {
    const auto &path = markedRecording(300);
    MediaPlayerRef player = load(path);
    ASSERT_TRUE(player);
    ASSERT_TRUE(eventually([&] { return sink.count() == 1; }));
    NoticeCount jumped(MediaPlayerItemTimeJumpedNotification);
    int completions = 0;
    bool finished = false, completedOnMain = false;
    int jumpsBeforeCompletion = -1;
    player->seekToTime(secondsTime(5.0), [&](bool done) {
        ++completions;
        finished = done;
        completedOnMain = onMainThread();
        jumpsBeforeCompletion = jumped.count;
    });
    EXPECT_DOUBLE_EQ(seconds(player->currentTime()), 5.0); // at once
    ASSERT_TRUE(eventually([&] { return completions == 1; }));
    EXPECT_TRUE(finished);
    EXPECT_TRUE(completedOnMain);
    EXPECT_EQ(jumpsBeforeCompletion, 1);
    EXPECT_EQ(jumped.sender, player->currentItem().get());
    EXPECT_TRUE(jumped.mainThread);

    // The picture on show at 5 s is the one that began before it (the
    // 150th), decoded from the key frame before it.
    ASSERT_EQ(sink.count(), 2u);
    const auto probed = testing_support::probeMediaFile(path, true);
    ASSERT_TRUE(probed.video);
    const auto expected = probedPictureAt(*probed.video, 5.0);
    EXPECT_NEAR(expected.seconds, 149 * kFrame, 1e-6);
    expectSameBrief(sink.last().brief, expected);
    EXPECT_DOUBLE_EQ(seconds(player->currentTime()), 5.0);
    EXPECT_EQ(player->rate(), 0.0f);
}

TEST_F(MediaPlayerTest, SeeksStayWithinTheItemAndAnOvertakenSeekEndsUnfinished) {
    const auto &path = markedRecording(60);
    MediaPlayerRef player = load(path);
    ASSERT_TRUE(player);
    ASSERT_TRUE(eventually([&] { return sink.count() == 1; }));
    const auto probed = testing_support::probeMediaFile(path, true);
    ASSERT_TRUE(probed.video);
    const double duration = seconds(player->currentItem()->duration());

    std::vector<bool> results;
    player->seekToTime(secondsTime(1.0), [&](bool done) { results.push_back(done); });
    player->seekToTime(secondsTime(99.0), [&](bool done) { results.push_back(done); });
    EXPECT_DOUBLE_EQ(seconds(player->currentTime()), duration);
    ASSERT_TRUE(eventually([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
    expectSameBrief(sink.last().brief, probed.video->pictures.back());

    player->seekToTime(secondsTime(-3.0), [&](bool done) { results.push_back(done); });
    ASSERT_TRUE(eventually([&] { return results.size() == 3; }));
    EXPECT_EQ(seconds(player->currentTime()), 0.0);
    expectSameBrief(sink.last().brief, probed.video->pictures.front());
}

// Playing: the time is the sound handed to the output, each picture is
// shown once the sound has reached it, the volume scales the sound, the
// observer hears every tenth of a second, and the end pauses the player.
TEST_F(MediaPlayerTest, PlaysByTheSoundHandedToTheOutput) {
    const auto &path = markedRecording(60, {30});
    MediaPlayerRef player = load(path);
    ASSERT_TRUE(player);
    ASSERT_TRUE(eventually([&] { return sink.count() == 1; }));
    NoticeCount ended(MediaPlayerItemDidPlayToEndTimeNotification);
    std::vector<double> observed;
    bool observedOffMain = false;
    const auto observer = player->addPeriodicTimeObserverForInterval(
        makeMediaTime(100000000, 1000000000), [&](MediaTime time) {
            observed.push_back(seconds(time));
            observedOffMain |= !onMainThread();
        });
    player->setVolume(0.5f);
    // The sound as handed to the output, without the silence of cycles the
    // decoder had nothing ready for (a loaded machine starts late).
    std::mutex soundLock;
    std::vector<float> sound;
    player->setOutputTapForTesting(
        [&](const float *samples, uint32_t frames, uint32_t channels, double, int64_t) {
            std::lock_guard<std::mutex> lock(soundLock);
            sound.insert(sound.end(), samples, samples + size_t(frames) * channels);
        });

    player->play();
    EXPECT_EQ(player->rate(), 1.0f);
    playCycles(*player, 400, [&] { return ended.count > 0; });
    ASSERT_EQ(ended.count, 1);
    EXPECT_TRUE(ended.mainThread);
    EXPECT_EQ(player->rate(), 0.0f);
    const double duration = seconds(player->currentItem()->duration());
    EXPECT_NEAR(seconds(player->currentTime()), duration, 0.02);

    // Every picture once, in order, none before its time.
    const auto shown = sink.shown();
    EXPECT_EQ(shown.size(), 60u);
    for (size_t i = 1; i < shown.size(); ++i) {
        EXPECT_GT(shown[i].brief.seconds, shown[i - 1].brief.seconds);
        EXPECT_GE(shown[i].playerSeconds, shown[i].brief.seconds - 0.003) << i;
    }

    // The click at 1 s, at half its level, 1 s into the sound.
    const std::vector<float> handed = [&] {
        std::lock_guard<std::mutex> lock(soundLock);
        return sound;
    }();
    ASSERT_FALSE(handed.empty());
    size_t loudest = 0;
    for (size_t i = 0; i < handed.size(); i += 2)
        if (std::fabs(handed[i]) > std::fabs(handed[loudest]))
            loudest = i;
    const auto probed = testing_support::probeMediaFile(path, true);
    ASSERT_TRUE(probed.audio);
    float filePeak = 0.0f;
    for (float sample : probed.audio->channel0)
        filePeak = std::max(filePeak, std::fabs(sample));
    EXPECT_NEAR(std::fabs(handed[loudest]), filePeak * 0.5f, filePeak * 0.1f);
    EXPECT_NEAR(double(loudest / 2) / 44100.0, MarkedRecording::secondsOf(30), 0.005);

    // About one call per tenth of a second, and one each at the start and
    // the end; all on the main thread, in order.
    EXPECT_GE(observed.size(), 18u);
    EXPECT_LE(observed.size(), 26u);
    EXPECT_FALSE(observedOffMain);
    EXPECT_TRUE(std::is_sorted(observed.begin(), observed.end()));
    player->removeTimeObserver(observer);

    // At the end, playing ends at once.
    observed.clear();
    player->play();
    ASSERT_TRUE(eventually([&] { return ended.count == 2; }));
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_TRUE(observed.empty());
}

TEST_F(MediaPlayerTest, ASinkSetLaterGetsThePictureOnShowAtItsSize) {
    MediaPlayerRef player = MediaPlayer::createWithPath(markedRecording(30).string());
    ASSERT_TRUE(player);
    RecordingSink small({320, 240});
    player->setFrameSink(&small);
    ASSERT_TRUE(eventually([&] { return small.count() == 1; }));
    EXPECT_EQ(small.last().width, 320);
    EXPECT_EQ(small.last().height, 240);
    player->setFrameSink(nullptr);
    player->seekToTime(secondsTime(0.5));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(small.count(), 1u);
}

TEST_F(MediaPlayerTest, ANewItemReplacesTheOldAndPlaysFromItsStart) {
    MediaPlayerRef player = load(markedRecording(30));
    ASSERT_TRUE(player);
    ASSERT_TRUE(eventually([&] { return sink.count() == 1; }));
    std::vector<bool> results;
    player->seekToTime(secondsTime(0.5), [&](bool done) { results.push_back(done); });
    // The new one begins with a flash.
    MediaPlayerItemRef next = MediaPlayerItem::create(markedRecording(60, {0}).string());
    ASSERT_TRUE(next);
    ASSERT_TRUE(player->replaceCurrentItemWithPlayerItem(next));
    EXPECT_EQ(player->currentItem(), next);
    EXPECT_EQ(seconds(player->currentTime()), 0.0);
    ASSERT_TRUE(eventually([&] { return sink.last().brief.meanLuma > 200.0 && !results.empty(); }));
    // The seek ended either way, once (finished unless the new item came first).
    QCoreApplication::processEvents();
    EXPECT_EQ(results.size(), 1u);

    ASSERT_TRUE(player->replaceCurrentItemWithPlayerItem(nullptr));
    EXPECT_FALSE(player->currentItem());
    EXPECT_EQ(seconds(player->currentTime()), 0.0);
    player->play();
    EXPECT_EQ(player->rate(), 0.0f);
}

TEST(AssetImageGenerator, GivesThePictureAtATimeScaled) {
    const auto &path = markedRecording(60);
    std::string reason;
    const auto image = copyImageAtTime(path.string(), makeMediaTime(1, 1), 320, 240, &reason);
    ASSERT_TRUE(image) << reason;
    ASSERT_EQ(image->width, 320);
    ASSERT_EQ(image->height, 240);
    ASSERT_EQ(image->pixels.size(), 320u * 240u);
    // The picture on show at 1 s (the 30th): its bar is bright, the ramp
    // darker above than below.
    const auto grey = [&](int x, int y) { return int(image->pixels[size_t(y * 320 + x)] & 0xff); };
    const int bar = (MarkedRecording::barLeft(29) + 20) / 2;
    EXPECT_GT(grey(bar, 120), 180);
    EXPECT_LT(grey((bar + 160) % 320, 10) + 60, grey((bar + 160) % 320, 230));
    EXPECT_EQ(image->pixels[0] >> 24, 0xffu);

    EXPECT_FALSE(copyImageAtTime("/nonexistent/tape.mp4", kMediaTimeZero, 320, 240, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(copyImageAtTime(path.string(), kMediaTimeZero, 0, 240));
}

} // namespace
