// The playback page's player view and drag picture, on recordings written
// by the asset writer; the sound goes to a virtual output that never runs,
// so a playing player holds at its time.

#include "Tavrel/AV/MediaPlayerView.h"

#include "Platform/audio/virtual_audio_hardware.h"
#include "Tavrel/AV/PlayerThumbnail.h"
#include "Tavrel/AV/RKVideoView.h"
#include "tests/Platform/media/player_fixture.h"
#include "tests/support/gl_test_app.h"
#include "tests/support/program_log.h"
#include "tests/support/screens.h"

#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

using namespace player_testing;
using platform::MediaPlayer;
using platform::MediaPlayerRef;

class MediaPlayerViewTest : public ::testing::Test {
protected:
    MediaPlayerViewTest() {
        testing_support::glTestApplication();
        platform::VirtualDeviceSettings settings;
        settings.name = "Speakers";
        settings.uid = "speakers";
        settings.direction = platform::AudioDirection::Output;
        output = hardware.addDevice(settings);
    }

    // The grey of the picture in the preview at a point of the frame (640 x
    // 480 coordinates), read back from the view drawn 4:3 in its area.
    static int greyAt(const QImage &image, int x, int y) {
        const double scale = std::min(image.width() / 640.0, image.height() / 480.0);
        const double left = (image.width() - 640 * scale) / 2;
        const double top = (image.height() - 480 * scale) / 2;
        return qGray(image.pixel(int(left + x * scale), int(top + y * scale)));
    }
    // Until the picture with its bar at the picture's place is drawn.
    bool showsPicture(MediaPlayerView &view, int picture) {
        const int barMiddle = MarkedRecording::barLeft(picture) + 20;
        return eventually([&] {
            const QImage image = view.videoView()->grabFramebuffer();
            return greyAt(image, barMiddle, 240) > 170 &&
                   greyAt(image, (barMiddle + 320) % 640, 240) < 140;
        });
    }

    platform::VirtualAudioHardware hardware;
    platform::ScopedAudioHardware installed{hardware};
    platform::AudioDeviceID output = platform::kAudioObjectUnknown;
};

TEST_F(MediaPlayerViewTest, ShowsItsPlayersPictureWithTheControlBarUnderIt) {
    MediaPlayerView view;
    view.resize(336, 252);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_FALSE(view.playPauseButton()->isEnabled());

    MediaPlayerRef player = MediaPlayer::createWithPath(markedRecording(60).string());
    ASSERT_TRUE(player);
    view.setPlayer(player);
    EXPECT_TRUE(showsPicture(view, 0));
    EXPECT_EQ(view.videoView()->geometry(),
              QRect(0, 0, 336, 252 - MediaPlayerView::kControlBarHeight));
    EXPECT_GT(view.playPauseButton()->mapTo(&view, QPoint(0, 0)).y(),
              view.videoView()->geometry().bottom());
    EXPECT_TRUE(view.playPauseButton()->isEnabled());
    EXPECT_EQ(view.positionSlider()->maximum(),
              int(std::lround(platform::seconds(player->currentItem()->duration()) * 1000)));

    const std::filesystem::path file =
        testing_support::screenshotPath("MediaPlayerView_first_picture");
    ASSERT_TRUE(view.grab().save(QString::fromStdString(file.string())));
    std::cout << "screenshot: " << file.string() << "\n";

    // A page that drops its player leaves the view showing it; no player
    // shows black.
    player.reset();
    EXPECT_TRUE(view.player());
    view.setPlayer(nullptr);
    EXPECT_TRUE(eventually(
        [&] { return qGray(view.videoView()->grabFramebuffer().pixel(168, 114)) < 10; }));
    EXPECT_FALSE(view.playPauseButton()->isEnabled());
}

TEST_F(MediaPlayerViewTest, TheControlBarPlaysPausesAndSeeks) {
    MediaPlayerView view;
    view.resize(336, 252);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    MediaPlayerRef player = MediaPlayer::createWithPath(markedRecording(60).string());
    ASSERT_TRUE(player);
    view.setPlayer(player);

    QTest::mouseClick(view.playPauseButton(), Qt::LeftButton);
    EXPECT_EQ(player->rate(), 1.0f);
    QTest::mouseClick(view.playPauseButton(), Qt::LeftButton);
    EXPECT_EQ(player->rate(), 0.0f);

    // Dragging the slider seeks; the slider then follows the player.
    QSlider *slider = view.positionSlider();
    slider->setSliderDown(true);
    slider->setSliderPosition(1500);
    slider->setSliderDown(false);
    EXPECT_DOUBLE_EQ(platform::seconds(player->currentTime()), 1.5);
    EXPECT_TRUE(showsPicture(view, 44)); // the picture on show at 1.5 s
    QTest::qWait(250);
    EXPECT_EQ(slider->value(), 1500);

    // Played to the end (the output's cycles run here), Play starts again
    // from the start.
    QTest::mouseClick(view.playPauseButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] {
        hardware.runIOCycles(output, 1);
        return player->rate() == 0.0f;
    }));
    QTest::qWait(50);
    QTest::mouseClick(view.playPauseButton(), Qt::LeftButton);
    EXPECT_EQ(player->rate(), 1.0f);
    EXPECT_EQ(platform::seconds(player->currentTime()), 0.0);
    player->pause();
}

TEST_F(MediaPlayerViewTest, ADragPictureIsThePictureOnShowAndBlankWithoutAFile) {
    const auto blank = [](const QImage &image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) != 0)
                    return false;
        return true;
    };
    const QImage none = playerThumbnail(nullptr);
    EXPECT_EQ(none.size(), QSize(320, 240));
    EXPECT_TRUE(blank(none));

    MediaPlayerRef player = MediaPlayer::createWithPath(markedRecording(60).string());
    ASSERT_TRUE(player);
    player->seekToTime(platform::makeMediaTime(1, 1));
    const QImage picture = playerThumbnail(player.get());
    ASSERT_EQ(picture.size(), QSize(320, 240));
    EXPECT_FALSE(blank(picture));
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 255);
    // The picture on show at 1 s, halved.
    const int bar = (MarkedRecording::barLeft(29) + 20) / 2;
    EXPECT_GT(qGray(picture.pixel(bar, 120)), 180);
    EXPECT_LT(qGray(picture.pixel((bar + 160) % 320, 120)), 140);
}

// (What the first view does when it is made.)
TEST_F(MediaPlayerViewTest, AFileThatDoesNotPlayLeavesOneLineInTheProgramLog) {
    testing_support::ProgramLogCapture log;
    routeMediaLogToProgramLog();
    testing_support::TempDir folder;
    const auto text = folder.path() / "notes.mp4";
    std::ofstream(text) << "not a recording\n";
    EXPECT_FALSE(MediaPlayer::createWithPath(text.string()));
    const auto lines = log.messages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(text.string()), std::string::npos) << lines[0];
}

} // namespace
