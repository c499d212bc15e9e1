// Sessions and their outputs on the virtual capture backend: the movie
// file output's recording and events, channel power and volume, the
// preview sink, the A/V sync pair, device notices and runtime errors.

#include "Platform/capture/video_preview_sink.h"
#include "Platform/capture/virtual_capture_backend.h"
#include "Platform/media/asset_export_session.h"
#include "tests/Platform/capture/capture_fixtures.h"
#include "tests/support/media_probe.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using namespace platform;
using namespace capture_testing;
using testing_support::probeMediaFile;
using testing_support::TempDir;

// Keeps what the delegate was handed: each picture's time and whether it
// flashes (not the picture: its buffer goes back to the source's pool), and
// the sound.
struct SampleLog : CaptureSampleBufferDelegate {
    struct Picture {
        double seconds;
        size_t width;
        bool flash;
    };
    void captureOutputDidOutputSampleBuffer(CaptureMovieFileOutput *, const SampleBufferRef &sample,
                                            const CaptureConnectionRef &) override {
        // The tests read the log while samples may still be arriving, so both lists are touched
        // only under this mutex.
        std::lock_guard<std::mutex> lock(mutex);
        if (sample->mediaType() == MediaType::Audio) {
            // Sound is kept as the sample itself because the tests read its floats and timing
            // later. The early return matters: everything below needs an image buffer, which a
            // sound sample is not expected to carry.
            sound.push_back(sample);
            return;
        }
        const auto &image = *sample->imageBuffer();
        // A picture counts as a flash when the second byte at its base address is 235. Only that
        // one byte is read, so the check depends on the pixel layout the virtual device delivers.
        pictures.push_back({seconds(sample->sampleTimingInfo()[0].presentationTimeStamp),
                            image.width(), image.baseAddress()[1] == 235});
    }
    // Returns a copy, so the caller can loop over it without holding the lock while deliveries go
    // on.
    std::vector<Picture> takenPictures() {
        std::lock_guard<std::mutex> lock(mutex);
        return pictures;
    }
    std::vector<SampleBufferRef> takenSound() {
        std::lock_guard<std::mutex> lock(mutex);
        return sound;
    }
    std::mutex mutex;
    std::vector<Picture> pictures;
    std::vector<SampleBufferRef> sound;
};

class SessionOutputsTest : public testing::Test {
protected:
    // A running session on the device with a movie file output.
    void run(const VirtualCaptureDeviceSettings &settings) {
        device = backend.addDevice(settings);
        CaptureError error;
        input = CaptureDeviceInput::create(device, &error);
        ASSERT_NE(input, nullptr) << error.description;
        output->setSampleBufferDelegate(&log);
        session.beginConfiguration();
        session.addInput(input);
        session.addOutput(output);
        session.commitConfiguration();
        session.startRunning();
        ASSERT_TRUE(session.isRunning());
    }
    // The output keeps a plain pointer to the log, and the log, declared last, is destroyed first.
    // Stopping the session and clearing the delegate here ends deliveries before that happens. It
    // also runs for a test that never started the session.
    void TearDown() override {
        session.stopRunning();
        output->setSampleBufferDelegate(nullptr);
    }

    // Declaration order matters: the installed scope refers to the backend, so the backend comes
    // first. Destruction runs in reverse, so the session, the input and the device are gone before
    // the backend is uninstalled and destroyed.
    VirtualCaptureBackend backend;
    ScopedCaptureBackend installed{backend};
    CaptureDeviceRef device;
    CaptureDeviceInputRef input;
    CaptureSession session;
    std::shared_ptr<CaptureMovieFileOutput> output = std::make_shared<CaptureMovieFileOutput>();
    SampleLog log;
};

TEST_F(SessionOutputsTest, TheMovieOutputRecordsAMovieThatExportsToMpeg4WithTheSameStreams) {
    run({});
    VideoSettings video;
    video.width = 640;
    video.height = 480;
    video.averageBitRate = 4194304;
    AudioSettings sound;
    sound.bitRate = 131072;
    sound.sampleRate = 48000;
    sound.numberOfChannels = 2;
    // Settings belong to a connection, looked up by media type, so this has to follow run(), which
    // joins the input and the output.
    output->setOutputSettings(output->connectionWithMediaType(CaptureMediaType::Video), video);
    output->setOutputSettings(output->connectionWithMediaType(CaptureMediaType::Audio), sound);
    TempDir folder;
    const auto movie = folder.path() / "KTW_test.mov";
    RecordingEvents events;
    output->startRecordingToOutputFileURL(movie.string(), &events);
    EXPECT_TRUE(output->isRecording());
    // Waiting for the first event keeps start-up time out of the two-second sleep. Without it the
    // recorded length could miss the 2.0 ± 0.3 s checked below.
    ASSERT_TRUE(waitUntil([&] { return !events.seen().empty(); }));
    std::this_thread::sleep_for(2s);
    output->stopRecording();
    // Finishing is asynchronous: stopRecording() only sets it going. The events object was passed
    // by address and has to stay alive until the finish event has come.
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }, 10s));
    EXPECT_EQ(events.seen(), (std::vector<std::string>{"start", "will-finish", "finish"}));
    EXPECT_FALSE(events.error) << events.error->description;
    EXPECT_FALSE(std::filesystem::exists(movie.string() + ".part"));
    EXPECT_EQ(testing_support::topLevelBoxes(movie).front(), "ftyp");
    // An ftyp box opens with a 4-byte size and the 4-byte type, so the major brand is bytes 8 to
    // 11. QuickTime's brand is "qt" padded with two spaces.
    EXPECT_EQ(testing_support::readFile(movie).substr(8, 4), "qt  ") << "a QuickTime movie";

    const auto recorded = probeMediaFile(movie, false);
    ASSERT_TRUE(recorded.opened && recorded.video && recorded.audio) << recorded.error;
    EXPECT_EQ(recorded.video->codec, "h264");
    EXPECT_EQ(recorded.video->width, 640);
    EXPECT_EQ(recorded.audio->codec, "aac");
    EXPECT_NEAR(recorded.video->durationSeconds, 2.0, 0.3);

    // The export: a new MPEG-4 file with the same streams and length.
    const auto exported = folder.path() / "recording.mp4";
    // Passthrough copies the encoded packets instead of encoding again, which is why the packet
    // counts and start times below can be compared for equality.
    auto exportSession = AssetExportSession::create(movie.string(), AssetExportPreset::Passthrough);
    exportSession->setOutputURL(exported.string());
    exportSession->setOutputFileType(AssetFileType::MPEG4);
    // Atomic because the completion handler may run on another thread. Status and progress are
    // read only after it has been set.
    std::atomic<bool> done{false};
    exportSession->exportAsynchronously([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }, 10s));
    EXPECT_EQ(exportSession->status(), AssetExportSessionStatus::Completed)
        << exportSession->error();
    EXPECT_FLOAT_EQ(exportSession->progress(), 1.0f);
    const auto copy = probeMediaFile(exported, false);
    ASSERT_TRUE(copy.opened && copy.video && copy.audio) << copy.error;
    EXPECT_EQ(copy.video->codec, "h264");
    EXPECT_EQ(copy.audio->codec, "aac");
    EXPECT_EQ(copy.video->packets.size(), recorded.video->packets.size());
    EXPECT_EQ(copy.audio->packets.size(), recorded.audio->packets.size());
    EXPECT_EQ(copy.video->startSeconds, recorded.video->startSeconds);
    EXPECT_EQ(copy.audio->startSeconds, recorded.audio->startSeconds);
    // The containers end the last picture a little differently.
    EXPECT_NEAR(copy.video->durationSeconds, recorded.video->durationSeconds, 1001.0 / 30000);
    // Sound gets a tolerance of 1 ms, against one picture (1001/30000 s, about 33.4 ms) for the
    // video above.
    EXPECT_NEAR(copy.audio->durationSeconds, recorded.audio->durationSeconds, 1e-3);
    // A different brand shows that the container was rewritten and the movie not just copied under
    // a new name.
    EXPECT_NE(testing_support::readFile(exported).substr(8, 4), "qt  ");
}

TEST_F(SessionOutputsTest, RecordingsThatCannotBeMadeEndWithAReasonAndNoStart) {
    run({});
    TempDir folder;
    const auto existing = folder.path() / "taken.mov";
    // The temporary stream is destroyed at the end of this statement, so the text is written and
    // the file closed before a recording is tried on it. The last check of the test reads it back
    // to prove the refusal left the file alone.
    std::ofstream(existing) << "keep";
    struct Case {
        const char *meaning;
        std::string path;
        CaptureErrorCode code;
    };
    const Case cases[] = {
        {"an existing file", existing.string(), CaptureErrorCode::FileAlreadyExists},
        {"a missing folder", (folder.path() / "none" / "x.mov").string(),
         CaptureErrorCode::FileWriteFailed},
    };
    // Both cases use the same output, so a refused recording must leave it able to take the next
    // request.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.meaning);
        RecordingEvents events;
        output->startRecordingToOutputFileURL(c.path, &events);
        ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
        EXPECT_EQ(std::count(events.events.begin(), events.events.end(), "start"), 0);
        ASSERT_TRUE(events.error);
        EXPECT_EQ(events.error->code, c.code);
        // This flag tells a recording that never came about from one that was cut short but left a
        // usable movie, as when the device is removed.
        EXPECT_FALSE(events.error->recordingSuccessfullyFinished);
        EXPECT_FALSE(output->isRecording());
    }
    EXPECT_EQ(testing_support::readFile(existing), "keep");
}

TEST_F(SessionOutputsTest, ARecordingStoppedBeforeAnySampleLeavesNoFile) {
    TempDir folder;
    const auto movie = folder.path() / "empty.mov";
    RecordingEvents events;
    // Since run() is not called, the output has no input to draw from and no sample can arrive
    // between start and stop. The events therefore lack "start" but still end with "finish".
    output->startRecordingToOutputFileURL(movie.string(), &events); // no session runs
    output->stopRecording();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    EXPECT_EQ(events.seen(), (std::vector<std::string>{"will-finish", "finish"}));
    ASSERT_TRUE(events.error);
    EXPECT_EQ(events.error->code, CaptureErrorCode::NoDataCaptured);
    // Checking the whole folder, not just the movie's name, also rules out a leftover working
    // file.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(SessionOutputsTest, AStopAtTheStartEventGivesAShortCompleteMovie) {
    run({});
    TempDir folder;
    const auto movie = folder.path() / "KTW_pre.mov";
    RecordingEvents events;
    // The test body never calls stopRecording() itself; the stop comes from the events object at
    // the start event. The order of events must hold even then, and the file must still open.
    events.stopAtStart = true; // as the page's pre-recording does
    output->startRecordingToOutputFileURL(movie.string(), &events);
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }, 10s));
    EXPECT_EQ(events.seen(), (std::vector<std::string>{"start", "will-finish", "finish"}));
    EXPECT_FALSE(events.error);
    EXPECT_TRUE(probeMediaFile(movie, false).opened);
}

TEST_F(SessionOutputsTest, ChannelPowerReadsTheToneAndFollowsTheVolume) {
    VirtualCaptureDeviceSettings settings;
    settings.toneAmplitude = 0.5f;
    settings.syncInterval = 0ms; // no clicks in the measurement
    run(settings);
    const auto connection = output->connectionWithMediaType(CaptureMediaType::Audio);
    ASSERT_NE(connection, nullptr);
    ASSERT_EQ(connection->audioChannels().size(), 2u);
    const auto &left = *connection->audioChannels()[0];
    // A sine of amplitude 0.5 has an RMS of 0.5 / √2 = 0.354, and 20·log10(0.354) is -9.03 dB.
    const double level = decibels(0.5 / std::sqrt(2.0)); // -9.03 dB
    // Until the first sound has been measured there is no real level to compare, so the test waits
    // for one above -100 dB.
    ASSERT_TRUE(waitUntil([&] { return left.averagePowerLevel() > -100.0f; }));
    EXPECT_NEAR(left.averagePowerLevel(), level, 0.1);

    for (const auto &channel : connection->audioChannels())
        channel->setVolume(0.5f);
    // Halving the volume lowers the level by 20·log10(2) = 6.02 dB, from -9.03 to -15.05. The
    // threshold of 3 dB lies about halfway, so the old level cannot end the wait.
    ASSERT_TRUE(waitUntil([&] { return left.averagePowerLevel() < level - 3.0; }));
    EXPECT_NEAR(left.averagePowerLevel(), level - 6.02, 0.1);
    // The samples handed on are scaled alike.
    std::this_thread::sleep_for(50ms);
    // Lets the samples already queued reach the log, so that the last block taken is one scaled by
    // the new volume.
    output->waitUntilDelivered();
    const auto sound = log.takenSound();
    ASSERT_FALSE(sound.empty());
    const auto &last = *sound.back()->dataBuffer();
    float peak = 0.0f;
    // The buffer holds 4-byte floats, and memcpy reads them without assuming anything about the
    // alignment of the bytes. Both channels are scanned; the expected peak is the tone times the
    // volume, 0.5 × 0.5 = 0.25.
    for (size_t i = 0; i < last.size() / 4; ++i) {
        float value;
        std::memcpy(&value, last.data() + i * 4, 4);
        peak = std::max(peak, std::fabs(value));
    }
    EXPECT_NEAR(peak, 0.25f, 0.01f);
}

TEST_F(SessionOutputsTest, AMonoDeviceHasOneChannelAndAPictureOnlyDeviceNone) {
    VirtualCaptureDeviceSettings mono;
    mono.channels = 1;
    run(mono);
    EXPECT_EQ(output->connectionWithMediaType(CaptureMediaType::Audio)->audioChannels().size(), 1u);

    session.stopRunning();
    // The mono input has to go first, or its sound would still give the output an audio
    // connection. The session stays stopped from here on: connections follow the inputs, not the
    // running state.
    session.removeInput(input);
    VirtualCaptureDeviceSettings silent;
    silent.name = "Silent";
    silent.providesAudio = false;
    session.addInput(CaptureDeviceInput::create(backend.addDevice(silent), nullptr));
    EXPECT_EQ(output->connectionWithMediaType(CaptureMediaType::Audio), nullptr);
    EXPECT_NE(output->connectionWithMediaType(CaptureMediaType::Video), nullptr);
}

TEST_F(SessionOutputsTest, PresetsPickTheSizeAndTheFlashAndClickShareTheirInstant) {
    VirtualCaptureDeviceSettings settings;
    settings.sizes = {{720, 576}, {640, 480}};
    settings.syncInterval = 500ms;
    run(settings);
    auto preview = std::make_shared<CaptureVideoPreviewSink>();
    // The preview joins while the session is running, unlike the movie output, which run() added
    // beforehand.
    session.addOutput(preview);
    ASSERT_TRUE(waitUntil([&] { return preview->newestPicture().sequence > 0; }));
    EXPECT_EQ(preview->newestPicture().buffer->width(), 720u) << "High: the largest";
    session.setSessionPreset(CaptureSessionPreset::Preset640x480);
    const uint64_t before = preview->newestPicture().sequence;
    // Asks for two newer pictures, so that a single one already on its way at the old size cannot
    // end the wait.
    ASSERT_TRUE(waitUntil([&] { return preview->newestPicture().sequence > before + 1; }));
    EXPECT_EQ(preview->newestPicture().buffer->width(), 640u);

    ASSERT_TRUE(waitUntil([&] { return log.takenSound().size() > 150; }));
    output->waitUntilDelivered();
    // The flashes' times and the clicks' times.
    std::vector<double> flashes, clicks;
    for (const auto &picture : log.takenPictures()) {
        // Pictures taken before the preset changed are 720 wide and are left out.
        if (picture.width == 640 && picture.flash)
            flashes.push_back(picture.seconds);
    }
    for (const auto &block : log.takenSound()) {
        const auto *samples = reinterpret_cast<const float *>(block->dataBuffer()->data());
        const double start = seconds(block->sampleTimingInfo()[0].presentationTimeStamp);
        for (int64_t i = 0; i < block->numSamples(); ++i) {
            // The block's time is that of its first sample; sample i comes i / 48000 s later, so
            // sample 480 is 10 ms in.
            const double at = start + double(i) / 48000.0;
            // Samples are interleaved stereo, so i * 2 is the left channel. A full-scale 1.0 marks
            // a click, and the 0.1 s gap counts several such samples in a row as one click while
            // staying well under the 500 ms between clicks.
            if (samples[i * 2] == 1.0f && (clicks.empty() || at - clicks.back() > 0.1))
                clicks.push_back(at);
        }
    }
    ASSERT_GE(flashes.size(), 1u);
    ASSERT_GE(clicks.size(), 2u);
    // Only flashes are matched to clicks, not the reverse: clicks from before the size change have
    // no flash in the list. A flash can only be shown at a picture's time, hence the tolerance of
    // one picture.
    for (double flash : flashes) {
        const auto nearest =
            std::min_element(clicks.begin(), clicks.end(), [&](double a, double b) {
                return std::fabs(a - flash) < std::fabs(b - flash);
            });
        EXPECT_LT(std::fabs(*nearest - flash), 1001.0 / 30000) << "within one picture";
    }
}

TEST_F(SessionOutputsTest, ARemovedDeviceEndsTheSessionOnceAndItsRecordingIsComplete) {
    // The logs are made before run() adds the device, or its connection notice would be missed.
    NoticeLog connected(CaptureDeviceWasConnectedNotification);
    NoticeLog disconnected(CaptureDeviceWasDisconnectedNotification);
    NoticeLog runtimeErrors(CaptureSessionRuntimeErrorNotification);
    run({});
    TempDir folder;
    const auto movie = folder.path() / "cut.mov";
    RecordingEvents events;
    output->startRecordingToOutputFileURL(movie.string(), &events);
    ASSERT_TRUE(waitUntil([&] { return !events.seen().empty(); }));
    std::this_thread::sleep_for(300ms);

    backend.removeDevice(device);
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }, 10s));
    // Gives a second, unwanted notice time to show up, so that the counts below mean exactly once.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(runtimeErrors.count(), 1u);
    EXPECT_EQ(connected.names(), std::vector<std::string>{"ZAVRIK LM52"});
    EXPECT_EQ(disconnected.names(), std::vector<std::string>{"ZAVRIK LM52"});
    EXPECT_FALSE(session.isRunning());
    ASSERT_TRUE(events.error);
    // An error and a complete movie go together here: the error says why the recording ended, the
    // flag that the file can be used.
    EXPECT_TRUE(events.error->recordingSuccessfullyFinished);
    EXPECT_TRUE(probeMediaFile(movie, false).opened);
    EXPECT_TRUE(CaptureDevice::devicesWithMediaType(CaptureMediaType::Video).empty());

    CaptureError error;
    // The test still holds the device object, but a removed device can no longer be made into an
    // input.
    EXPECT_EQ(CaptureDeviceInput::create(device, &error), nullptr);
    EXPECT_EQ(error.code, CaptureErrorCode::DeviceNotConnected);
    VirtualCaptureDeviceSettings busy;
    busy.busy = true;
    EXPECT_EQ(CaptureDeviceInput::create(backend.addDevice(busy), &error), nullptr);
    EXPECT_EQ(error.code, CaptureErrorCode::DeviceInUse);
}

} // namespace
