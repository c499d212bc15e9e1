// Page 7's capture session on virtual devices: the preset and the inputs
// each kind of device gets, the samples reaching the writer with the gain
// in them, the channels the meters read, and the pre-recordings, whose
// files never outlive their end.

#include "Tavrel/Pages/PageCaptureSession.h"

#include "Tavrel/Pages/PreRecordingFile.h"
#include "tests/Tavrel/Pages/capture/capture_page_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/media_probe.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using capture_page_testing::CaptureWorld;
using capture_page_testing::deviceNamed;
using platform::CaptureSessionPreset;
using tavrel::PageCaptureSession;
using testing_support::eventually;

// The link itself is looked at, so a dangling symbolic link counts as existing. So does a path
// whose state cannot be read, since just a clear "not found" gives false.
bool exists(const std::string &path) {
    std::error_code ignored;
    return std::filesystem::symlink_status(path, ignored).type() !=
           std::filesystem::file_type::not_found;
}

// Collects the ends the session reports. The lock is there because a report may arrive on another
// thread while the test polls count(). filesRemained stays true once set, so one leftover file
// among several ends is not forgotten.
struct PreRecordingEnds {
    void add(const std::string &path, std::optional<platform::CaptureError> error) {
        std::lock_guard<std::mutex> lock(mutex);
        paths.push_back(path);
        errors.push_back(std::move(error));
        // The files are gone before the page hears of the end.
        filesRemained = filesRemained || exists(path) || exists(path + ".part");
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return paths.size();
    }
    std::mutex mutex;
    std::vector<std::string> paths;
    std::vector<std::optional<platform::CaptureError>> errors;
    bool filesRemained = false;
};

class PageCaptureSessionTest : public testing::Test {
protected:
    // The callback writes to `ends` through this fixture, so a session must be gone before the
    // fixture is; the tests hold theirs in local variables.
    std::unique_ptr<PageCaptureSession> makeSession() {
        return std::make_unique<PageCaptureSession>(
            [this](const std::string &path, std::optional<platform::CaptureError> error) {
                ends.add(path, std::move(error));
            });
    }

    CaptureWorld world;
    PreRecordingEnds ends;
};

// A device listing just 720 x 576 leaves the session at High. The one that does offer 640 x 480 is
// selected second, which shows that the preset is chosen anew on each selection and not once per
// session.
TEST_F(PageCaptureSessionTest, TheSessionAsksSixFortyByFourEightyWhenTheDeviceOffersIt) {
    auto offers = deviceNamed("ZAVRIK LM52");
    auto doesNot = deviceNamed("ZAVRIK TQ300");
    doesNot.sizes = {{720, 576}};
    const auto lm52 = world.backend.addDevice(offers);
    const auto tq300 = world.backend.addDevice(doesNot);
    auto session = makeSession();
    EXPECT_EQ(session->setSelectedVideoDevice(tq300), std::nullopt);
    EXPECT_EQ(session->sessionPreset(), CaptureSessionPreset::High);
    EXPECT_EQ(session->setSelectedVideoDevice(lm52), std::nullopt);
    EXPECT_EQ(session->sessionPreset(), CaptureSessionPreset::Preset640x480);
    EXPECT_EQ(session->selectedVideoDevice(), lm52);
}

TEST_F(PageCaptureSessionTest, AVideoDeviceWithItsOwnSoundTakesTheSoundSelection) {
    auto pictureOnly = deviceNamed("ZAVRIK LM52 Video");
    pictureOnly.providesAudio = false;
    auto soundOnly = deviceNamed("ZAVRIK LM52 Audio");
    soundOnly.providesVideo = false;
    const auto video = world.backend.addDevice(pictureOnly);
    const auto sound = world.backend.addDevice(soundOnly);
    const auto both = world.backend.addDevice(deviceNamed("ZAVRIK LM52"));

    auto session = makeSession();
    session->setSelectedVideoDevice(video);
    EXPECT_EQ(session->setSelectedAudioDevice(sound), std::nullopt);
    EXPECT_FALSE(session->selectedVideoDeviceProvidesAudio());
    EXPECT_EQ(session->selectedAudioDevice(), sound);

    session->setSelectedVideoDevice(both);
    EXPECT_TRUE(session->selectedVideoDeviceProvidesAudio());
    EXPECT_EQ(session->selectedAudioDevice(), nullptr) << "cleared by the muxed device";
    // Choosing a sound device beside a muxed one is not an error: the call reports none, yet the
    // selection stays empty, so a caller has to read it back to learn what is in use.
    EXPECT_EQ(session->setSelectedAudioDevice(sound), std::nullopt);
    EXPECT_EQ(session->selectedAudioDevice(), nullptr) << "the video device gives the sound";

    // A device that went away is cleared by the refresh's step.
    session->setSelectedVideoDevice(video);
    session->setSelectedAudioDevice(sound);
    // The two lists are the video and the sound devices still present. The sound list is empty, so
    // the sound selection goes while the listed video device stays selected.
    session->clearSelectionsNotIn({video}, {});
    EXPECT_EQ(session->selectedVideoDevice(), video);
    EXPECT_EQ(session->selectedAudioDevice(), nullptr);
}

// A failed opening must leave no half-made selection: the error is returned to the caller and the
// selected device reads as null.
TEST_F(PageCaptureSessionTest, ADeviceThatCannotBeOpenedGivesItsErrorAndNoInput) {
    auto held = deviceNamed("ZAVRIK LM52");
    held.busy = true;
    const auto device = world.backend.addDevice(held);
    auto session = makeSession();
    const auto error = session->setSelectedVideoDevice(device);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, platform::CaptureErrorCode::DeviceInUse);
    EXPECT_EQ(session->selectedVideoDevice(), nullptr);
}

TEST_F(PageCaptureSessionTest, EverySampleReachesTheWriterWithTheGainInTheRecordedSound) {
    auto settings = deviceNamed("ZAVRIK LM52");
    settings.syncInterval = 0ms; // no clicks: the tone alone
    const auto device = world.backend.addDevice(settings);
    auto session = makeSession();
    session->setSelectedVideoDevice(device);
    session->setRecordingFormat2(640, 480);
    session->startRunning();
    ASSERT_TRUE(session->isRunning());

    session->setAudioGain(2.0f);
    EXPECT_EQ(session->audioChannelVolumes(), (std::vector<float>{2.0f, 2.0f}));
    EXPECT_EQ(session->audioPreviewVolume(), 2.0f);

    testing_support::TempDir folder;
    // Starting gives 0 on success and fails until a sample of each kind has arrived, so the call
    // is repeated until it is accepted instead of being made once after startRunning().
    const std::string path = (folder.path() / "take.mp4").string();
    // The writer learns both formats from the first samples.
    ASSERT_TRUE(eventually([&] { return session->mp4Writer().startRecordingToPath(path) == 0; }));
    std::this_thread::sleep_for(1500ms);
    // A 0.25 sine at twice the gain: 0.5 x 0.707 RMS, -9 dB.
    for (float level : session->audioChannelPowerLevels())
        EXPECT_NEAR(level, -9.0f, 0.5f);
    EXPECT_EQ(session->mp4Writer().stopRecording(), platform::AssetWriterStatus::Completed);

    const auto probed = testing_support::probeMediaFile(path, true);
    ASSERT_TRUE(probed.video && probed.audio) << probed.error;
    EXPECT_EQ(probed.video->codec, "h264");
    EXPECT_EQ(probed.video->width, 640);
    EXPECT_EQ(probed.audio->codec, "aac");
    EXPECT_EQ(probed.audio->sampleRate, 48000);
    EXPECT_EQ(probed.audio->channels, 2);
    const auto &sound = probed.audio->channel0;
    // More than one second at 48000 samples per second must have arrived, which the 1.5 s wait
    // above leaves room for.
    ASSERT_GT(sound.size(), 48000u);
    double sum = 0;
    // The first quarter is left out, so the start of the track does not weigh on the average; the
    // divisor below leaves out the same share. Of 60000 samples, the last 45000 count.
    for (size_t i = sound.size() / 4; i < sound.size(); ++i)
        sum += double(sound[i]) * sound[i];
    const double rms = std::sqrt(sum / double(sound.size() - sound.size() / 4));
    // About 0.354 is expected. Without the gain the 0.25 sine would give 0.177, far outside the
    // tolerance, so a gain applied to the preview or the meters alone would fail here.
    EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.03) << "the gain is in the file";
}

TEST_F(PageCaptureSessionTest, AMonoDeviceGivesOneChannelToTheMeters) {
    auto settings = deviceNamed("ZAVRIK LM52");
    settings.channels = 1;
    const auto device = world.backend.addDevice(settings);
    auto session = makeSession();
    EXPECT_TRUE(session->audioChannelPowerLevels().empty()) << "no sound connection yet";
    session->setSelectedVideoDevice(device);
    session->startRunning();
    // The level is polled because the connection exists before sound has passed through it.
    // Waiting for more than -30 dB makes sure that the single channel carries the tone and is not
    // merely listed.
    ASSERT_TRUE(eventually([&] {
        const auto levels = session->audioChannelPowerLevels();
        return levels.size() == 1 && levels[0] > -30.0f;
    }));
}

// No stop is called here: the pre-recording ends by itself once samples flow, and the test waits
// for the report. The files are checked inside the callback, as a check made afterwards could miss
// a file removed too late.
TEST_F(PageCaptureSessionTest, APreRecordingStopsAtItsStartAndItsFileIsGoneWhenItsEndIsTold) {
    const auto device = world.backend.addDevice(deviceNamed("ZAVRIK LM52"));
    auto session = makeSession();
    session->setSelectedVideoDevice(device);
    session->setRecordingFormat2(640, 480);
    session->startRunning();
    const auto path = tavrel::makePreRecordingPath();
    ASSERT_TRUE(path.has_value());
    session->startPreRecording(*path);
    ASSERT_TRUE(eventually([&] { return ends.count() == 1; }));
    EXPECT_EQ(ends.paths[0], *path);
    // The description is read just when the comparison fails, and then an error is present, so the
    // empty optional is not accessed on success.
    EXPECT_EQ(ends.errors[0], std::nullopt) << ends.errors[0]->description;
    EXPECT_FALSE(ends.filesRemained);
    EXPECT_FALSE(session->isPreRecording());
}

// Both ways of ending are tried: with samples arriving, where the pre-recording may finish before
// the session does, and with a session that was not started, where it is still waiting for its
// first sample.
TEST_F(PageCaptureSessionTest, EndingTheSessionEndsAPreRecordingAndLeavesNoFile) {
    const auto device = world.backend.addDevice(deviceNamed("ZAVRIK LM52"));
    for (const bool running : {true, false}) {
        auto session = makeSession();
        session->setSelectedVideoDevice(device);
        if (running)
            session->startRunning();
        const auto path = tavrel::makePreRecordingPath();
        ASSERT_TRUE(path.has_value());
        session->startPreRecording(*path);
        // Destroying the session has to finish the removal before it returns, since the checks
        // below follow at once, without waiting. Both the final name and the ".part" name must be
        // gone.
        session.reset();
        EXPECT_FALSE(exists(*path)) << running;
        EXPECT_FALSE(exists(*path + ".part")) << running;
    }
    // The one that never got a sample ended with the session, untold.
    EXPECT_LE(ends.count(), 1u);
}

} // namespace
