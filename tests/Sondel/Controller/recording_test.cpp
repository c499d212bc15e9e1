// The recorder's MP3 recording: the start with the settings' encoder
// parameters, the once-a-second status with its time and disk limits, and
// the stops with and without a question.

#include "Platform/app/localization.h"
#include "tests/Sondel/Controller/controller_fixture.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

namespace {

using namespace std::chrono_literals;
using sondel::SondelController;
using testing_support::ControllerTest;

// The percentage is cut to a whole number, not rounded: 3725 of 7200 seconds is 51.7 and gives 51,
// and 86399 of 86400 still gives 99, so 100% means the limit is reached. Only the share is capped:
// 7 seconds of 5 show 100%, but the time reads 7 seconds and the size is 7 * 8 = 56 KB. Percent
// and kilobytes have at least two digits, hence "00%" and "00 KB".
TEST(RecordStatusTest, TextsOfTheElapsedTimeTheShareOfTheLimitAndTheKilobytes) {
    struct Case {
        int32_t elapsed, limit, byteRateKB;
        const char *time, *percent, *kilobytes;
        float progress;
    };
    const Case cases[] = {
        {3725, 7200, 16, "01:02:05", "51%", "59600 KB", 51.0f},
        {0, 86400, 16, "00:00:00", "00%", "00 KB", 0.0f},
        {5, 5, 40, "00:00:05", "100%", "200 KB", 100.0f},
        {7, 5, 8, "00:00:07", "100%", "56 KB", 100.0f}, // a late tick: capped
        {86399, 86400, 40, "23:59:59", "99%", "3455960 KB", 99.0f},
    };
    for (const Case &c : cases) {
        const sondel::RecordStatus status = sondel::recordStatus(c.elapsed, c.limit, c.byteRateKB);
        EXPECT_EQ(status.time, c.time) << c.elapsed;
        EXPECT_EQ(status.percent, c.percent) << c.elapsed;
        EXPECT_EQ(status.kilobytes, c.kilobytes) << c.elapsed;
        EXPECT_EQ(status.progress, c.progress) << c.elapsed;
    }
}

// Every test here begins with a controller already set up on one input and one output and with no
// recording open.
class RecordingTest : public ControllerTest {
protected:
    void SetUp() override {
        addInput("Studio Mic");
        addOutput();
        // Comes last because the controller chooses its input during its set-up, so the devices
        // have to exist by then.
        makeController();
    }
    // Counts the entries directly in the recording folder. The iterator throws when the folder
    // does not exist, so this cannot be used after the folder was removed.
    size_t filesInFolder() const {
        size_t count = 0;
        for ([[maybe_unused]] const auto &entry :
             std::filesystem::directory_iterator(recordings.path()))
            ++count;
        return count;
    }
};

// The settings hold positions in lists, not values: channel 0 is mono and 1 joint stereo, rate 0
// is 44100 and 1 is 48000, and bitrate 3 stands for 128 kbit/s. The setters must run before the
// start, which passes the values on to the encoder.
TEST_F(RecordingTest, TheIndicesChooseTheEncodersParameters) {
    struct Case {
        int32_t channel, samplerate, bitrate;
        int32_t mode, rate, kbps;
    };
    const Case cases[] = {
        {1, 1, 3, kMp3ModeJointStereo, 48000, 128},
        {0, 0, 0, kMp3ModeMono, 44100, 64},
        {1, 0, 8, kMp3ModeJointStereo, 44100, 320},
        {1, 1, 5, kMp3ModeJointStereo, 48000, 192},
    };
    for (const Case &c : cases) {
        controller->setMp3Channel(c.channel);
        controller->setMp3Samplerate(c.samplerate);
        controller->setMp3Bitrate(c.bitrate);
        EXPECT_EQ(controller->getValueMp3Bitrate(), c.kbps);
        controller->onClickStartRecord(0, 0, 0);
        ASSERT_TRUE(controller->isRecording());
        const Mp3EncoderConfig config = encoder.configuration();
        EXPECT_EQ(config.channelMode, c.mode) << c.bitrate;
        EXPECT_EQ(config.outputSampleRate, c.rate) << c.bitrate;
        EXPECT_EQ(config.bitRate, c.kbps) << c.bitrate;
        EXPECT_EQ(config.vbrMode, 0);
        controller->stopRecordingWithMessage(SondelController::kStopNow);
        // Names are made from the time in whole seconds, so one second more gives each case a
        // plain name of its own.
        wallTime += 1; // the next file's name
    }
    EXPECT_EQ(view.added.size(), std::size(cases));
}

TEST_F(RecordingTest, AStartShowsTheRecordingAndNothingStartsASecondOne) {
    controller->onClickStartRecord(0, 0, 0);
    ASSERT_TRUE(controller->isRecording());
    EXPECT_TRUE(view.recording);
    EXPECT_FALSE(view.enabled);
    // A limit of zero means a full day for the running recording, while the preference keeps the
    // zero that was entered.
    EXPECT_EQ(controller->totalRecordingTime(), sondel::kDayLimitSeconds) << "00:00:00";
    EXPECT_EQ(prefs.integerForKey("AudioRecordTime"), 0);
    // A start during a recording is ignored; the folder still holding one file shows that no
    // second one was opened.
    controller->onClickStartRecord(0, 0, 0);
    EXPECT_EQ(filesInFolder(), 1u);

    // The answer is scripted beforehand because the question is asked and answered inside
    // onClickStopRecord.
    alerts.answer(ui::kAlertOK);
    controller->onClickStopRecord();
    EXPECT_FALSE(controller->isRecording());
    EXPECT_FALSE(view.recording);
    EXPECT_TRUE(view.enabled);
    ASSERT_EQ(view.added.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(view.added[0]));
    EXPECT_EQ(std::filesystem::path(view.added[0]).parent_path(), recordings.path());
}

// Named by the moment of the start; a name taken goes on with " (1)",
// " (2)", ...
TEST_F(RecordingTest, NamesAreTheMomentThenNumbered) {
    // The name uses local time, and the fixture's wall clock stands at noon UTC; in another zone
    // the hour in the expected names would differ. tzset makes the C library read the changed
    // variable.
    const testing_support::ScopedEnv utc("TZ", "UTC");
    tzset();
    std::vector<std::string> names;
    // The wall clock stands still here, so all three starts want the same name and the second and
    // third have to be numbered.
    for (int i = 0; i < 3; ++i) {
        controller->onClickStartRecord(0, 0, 0);
        controller->stopRecordingWithMessage(SondelController::kStopNow);
    }
    for (const std::string &path : view.added)
        names.push_back(std::filesystem::path(path).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"20240101_120000.mp3", "20240101_120000 (1).mp3",
                                               "20240101_120000 (2).mp3"}));
}

TEST_F(RecordingTest, AFileThatCannotBeMadeEndsTheStartSilently) {
    // Without its folder the file cannot be created, which makes the start fail.
    std::filesystem::remove_all(recordings.path());
    controller->onClickStartRecord(0, 0, 0);
    EXPECT_FALSE(controller->isRecording());
    EXPECT_FALSE(view.recording);
    EXPECT_TRUE(view.enabled);
    EXPECT_TRUE(alerts.asked.empty());
    // A status timer left behind by the failed start would make this two.
    EXPECT_EQ(scheduler.pendingCount(), 1u) << "the meters' timer only";
}

TEST_F(RecordingTest, ALimitStopsOnTheTickThatReachesItWithoutAQuestion) {
    controller->onClickStartRecord(0, 0, 5);
    EXPECT_EQ(controller->totalRecordingTime(), 5);
    EXPECT_EQ(prefs.integerForKey("AudioRecordTime"), 5);
    // One status comes each second, so four ticks of a five-second limit give 4 * 100 / 5 = 80%.
    scheduler.advance(4s);
    EXPECT_TRUE(controller->isRecording());
    ASSERT_EQ(view.statuses.size(), 4u);
    EXPECT_EQ(view.statuses.back().percent, "80%");
    scheduler.advance(1s);
    EXPECT_FALSE(controller->isRecording()) << "the fifth tick";
    EXPECT_EQ(view.added.size(), 1u);
    EXPECT_TRUE(alerts.asked.empty());
    ASSERT_EQ(view.statuses.size(), 5u) << "the stopping tick shows its status";
    EXPECT_EQ(view.statuses.back().time, "00:00:05");
    EXPECT_EQ(view.statuses.back().percent, "100%");
    scheduler.advance(3s);
    EXPECT_EQ(view.statuses.size(), 5u) << "no status timer after the stop";
}

TEST_F(RecordingTest, CancelKeepsTheRecordingAndTheStatusRunsWhileAsked) {
    controller->onClickStartRecord(0, 1, 0);
    scheduler.advance(2s);
    // The callback runs while the question is open, so three ticks come before Cancel is returned:
    // 2 + 3 make the five statuses expected below.
    alerts.answerAfter([&] { scheduler.advance(3s); }, ui::kAlertCancel);
    controller->onClickStopRecord();
    ASSERT_EQ(alerts.asked.size(), 1u);
    EXPECT_EQ(alerts.asked[0].message, platform::localizedString("MSG_StopRecord"));
    EXPECT_TRUE(alerts.asked[0].yesNo);
    EXPECT_TRUE(controller->isRecording());
    ASSERT_EQ(view.statuses.size(), 5u);
    EXPECT_EQ(view.statuses.back().time, "00:00:05");
    // One more tick shows that the status timer outlived the cancelled question.
    scheduler.advance(1s);
    EXPECT_EQ(view.statuses.size(), 6u);
}

TEST_F(RecordingTest, ALimitReachedWhileAskedClosesTheQuestionAndStopsOnce) {
    controller->onClickStartRecord(0, 0, 3);
    scheduler.advance(1s);
    // The user would answer OK after the limit's tick came.
    alerts.answerAfter([&] { scheduler.advance(2s); }, ui::kAlertOK);
    controller->onClickStopRecord();
    ASSERT_EQ(alerts.asked.size(), 1u);
    EXPECT_TRUE(alerts.asked[0].answer.dismissed) << "the limit closed the question";
    EXPECT_FALSE(controller->isRecording());
    EXPECT_EQ(view.added.size(), 1u) << "stopped once";
}

TEST_F(RecordingTest, TooLittleFreeSpaceStopsWithTheDiskFullMessage) {
    freeSpace.bytes = 50'000'000;
    controller->onClickStartRecord(0, 0, 0);
    scheduler.advance(2s);
    EXPECT_TRUE(controller->isRecording()) << "50,000,000 bytes free are enough";
    // One byte below the bound: exactly 50,000,000 still records, as the two ticks before showed.
    freeSpace.bytes = 49'999'999;
    alerts.answer(ui::kAlertOK);
    scheduler.advance(1s);
    EXPECT_FALSE(controller->isRecording());
    EXPECT_EQ(view.added.size(), 1u);
    ASSERT_EQ(alerts.asked.size(), 1u);
    EXPECT_EQ(alerts.asked[0].message, platform::localizedString("MSG_HDD_FULL"));
    EXPECT_FALSE(alerts.asked[0].yesNo);
}

TEST_F(RecordingTest, TheTimeAndTheDiskLimitInOneTickStopOnceAndTellTheDiskIsFull) {
    controller->onClickStartRecord(0, 0, 2);
    scheduler.advance(1s);
    // Lowered only after the first tick, so that the second one meets both the two-second limit
    // and the lack of space.
    freeSpace.bytes = 10'000'000;
    alerts.answer(ui::kAlertOK);
    scheduler.advance(1s);
    EXPECT_FALSE(controller->isRecording());
    EXPECT_EQ(view.added.size(), 1u);
    // A time limit alone stops without an alert, so this single one comes from the full disk: the
    // message is not lost when both fall together.
    EXPECT_EQ(alerts.asked.size(), 1u);
}

} // namespace
