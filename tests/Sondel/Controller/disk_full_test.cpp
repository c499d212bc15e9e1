// A recording that fills its disk: the write that fails stops it with the
// disk-full message, and the file up to that point plays.

#include "Platform/app/localization.h"
#include "tests/Sondel/Controller/controller_fixture.h"
#include "tests/Sondel/Mp3TestSupport.h"
#include "tests/support/small_filesystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace {

using namespace std::chrono_literals;
using testing_support::ControllerTest;

TEST_F(ControllerTest, AFullDiskStopsTheRecordingAndKeepsWhatWasWritten) {
    testing_support::SmallFilesystem disk(2 * 1024 * 1024);
    SKIP_UNLESS_AVAILABLE(disk);
    prefs.setString("AudioRecordFolder", disk.path().string());
    prefs.setInteger("mp3Bitrate", 8); // 320 kbit/s: 2 MB in about 52 s
    // The volume claims plenty of room (the fixture's), so only the failing
    // write can stop the recording.
    const auto mic = addInput("Studio Mic");
    addOutput();
    makeController();
    hardware.runIOCycles(mic, 250); // past the fade-in
    controller->onClickStartRecord(0, 0, 0);
    ASSERT_TRUE(controller->isRecording());
    alerts.answer(ui::kAlertOK);
    int seconds = 0;
    for (; seconds < 120 && controller->isRecording(); ++seconds) {
        hardware.runIOCycles(mic, 100);
        scheduler.advance(1s);
    }
    ASSERT_FALSE(controller->isRecording());
    EXPECT_GT(seconds, 40);
    EXPECT_EQ(encoder.GetWriteError(), ENOSPC);
    ASSERT_EQ(alerts.asked.size(), 1u);
    EXPECT_EQ(alerts.asked[0].message, platform::localizedString("MSG_HDD_FULL"));
    ASSERT_EQ(view.added.size(), 1u) << "the file goes into the table";

    const std::string bytes = testing_support::readFile(view.added[0]);
    const std::vector<mp3_test::FrameSpan> frames = mp3_test::splitFrames(bytes);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().offset + frames.back().length, bytes.size()) << "whole frames only";
    const mp3_test::DecodedAudio decoded = mp3_test::decodeWithFfmpeg(view.added[0]);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.decodeErrors, 0);
    const double played = static_cast<double>(decoded.samples.size()) / 2 / 48000;
    EXPECT_NEAR(played, static_cast<double>(bytes.size()) / 40000.0, 0.5) << "at 320 kbit/s";
    EXPECT_GT(played, 40.0);
}

} // namespace
