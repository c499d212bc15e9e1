// The V4L2 backend against the scripted V4L2 device behind the kernel
// seam, with the sound of the same USB device from virtual audio hardware.

#include "Platform/audio/virtual_audio_hardware.h"
#include "Platform/capture/scripted_v4l2_device.h"
#include "Platform/capture/system_capture_backend.h"
#include "Platform/capture/v4l2_capture_device.h"
#include "Platform/capture/video_preview_sink.h"
#include "Tavrel/AV/MP4Writer.h"
#include "tests/Platform/capture/capture_fixtures.h"
#include "tests/support/media_probe.h"
#include "tests/support/recording_formats.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace platform;
using namespace capture_testing;
using testing_support::probeMediaFile;
using testing_support::TempDir;

// Hands every sample to an MP4Writer (format first, then the sample) and
// counts what it handed.
struct WriterFeed : CaptureSampleBufferDelegate {
    // Only a reference to the writer is kept, so the writer must outlive the feed; the tests
    // declare it first.
    explicit WriterFeed(MP4Writer &target) : writer(target) {}
    void captureOutputDidOutputSampleBuffer(CaptureMovieFileOutput *, const SampleBufferRef &sample,
                                            const CaptureConnectionRef &) override {
        if (sample->mediaType() == MediaType::Video) {
            writer.setVideoFormatDescriptionRef(sample->videoFormatDescription());
            writer.addVideoSample(sample);
            // Counted after the writer's call has returned, so a test that sees the new count
            // knows the writer has been handed the sample. The sound count below follows the same
            // rule.
            ++pictures;
        } else {
            writer.setAudioFormatDescriptionRef(sample->audioFormatDescription());
            writer.addAudioSample(sample);
            // Counts sample frames, not buffers, so the total can be compared with the number of
            // I/O cycles times their length.
            audioFrames += sample->numSamples();
        }
    }
    MP4Writer &writer;
    // Atomic because the tests poll these counts while samples are being delivered.
    std::atomic<int64_t> pictures{0};
    std::atomic<int64_t> audioFrames{0};
};

// Shared by the picture node and the sound device below; this common path is what ties the two
// together as one USB device.
constexpr const char *kUsbDevice = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";

// A paced node delivers pictures by itself. With paced set to false, they come only when a test
// calls releasePictures().
ScriptedV4l2NodeSettings lm52Node(bool paced = true) {
    ScriptedV4l2NodeSettings node;
    node.devnode = "/dev/video0";
    node.usbDevice = kUsbDevice;
    node.card = "ZAVRIK LM52";
    node.formats = {{V4L2_PIX_FMT_YUYV, {{720, 576}, {640, 480}}, std::nullopt}};
    node.paced = paced;
    return node;
}

// The node's sound: an input of the same USB device.
VirtualDeviceSettings lm52Sound(bool ownThread) {
    VirtualDeviceSettings sound;
    sound.name = "ZAVRIK LM52";
    sound.uid = "lm52_in";
    sound.direction = AudioDirection::Input;
    sound.sampleRate = 48000;
    sound.channels = 2;
    sound.bufferFrameSizeRange = {14, 4096};
    // The node's USB path followed by the sound interface's own part, so the sound lies under the
    // same USB device.
    sound.registryPath = std::string(kUsbDevice) + "/1-2:1.2/sound/card1";
    // With its own thread the sound flows by itself; without one, a test has to drive it through
    // runIOCycles().
    sound.runsOwnIOThread = ownThread;
    return sound;
}

class V4l2BackendTest : public testing::Test {
protected:
    // The backend is made once the test has its nodes and sound.
    void makeBackend() {
        // The scripted device fills both of the first two roles the backend asks for, so nodes
        // added to or unplugged from it reach the backend without a real kernel.
        backend = std::make_unique<SystemCaptureBackend>(kernel, kernel, audio);
        installed = std::make_unique<ScopedCaptureBackend>(*backend);
    }
    CaptureDeviceRef firstVideoDevice() {
        // An empty list gives null, so a test can assert on the result; calling front() on an
        // empty vector would be undefined.
        const auto devices = CaptureDevice::devicesWithMediaType(CaptureMediaType::Video);
        return devices.empty() ? nullptr : devices.front();
    }

    // The backend uses the kernel and the audio hardware, and the installed scope uses the
    // backend. Each is declared after what it depends on, so destruction in reverse order takes
    // the scope down first and the scripted hardware last.
    ScriptedV4l2Device kernel;
    VirtualAudioHardware audio;
    ScopedAudioHardware audioInstalled{audio};
    std::unique_ptr<SystemCaptureBackend> backend;
    std::unique_ptr<ScopedCaptureBackend> installed;
};

TEST_F(V4l2BackendTest, ListsVideoCaptureNodesByCardNameWithTheSoundOfTheirUsbDevice) {
    kernel.addNode(lm52Node());
    ScriptedV4l2NodeSettings metadata = lm52Node();
    metadata.devnode = "/dev/video1";
    // These capabilities lack video capture, as on the second node that many USB cameras offer for
    // metadata. Card name and USB path match the real node, so only the capabilities can tell them
    // apart.
    metadata.deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    kernel.addNode(metadata);
    ScriptedV4l2NodeSettings compressedOnly;
    compressedOnly.devnode = "/dev/video2";
    compressedOnly.card = "Web Camera";
    compressedOnly.formats = {{V4L2_PIX_FMT_MJPEG, {{640, 480}}, std::nullopt}};
    kernel.addNode(compressedOnly);
    ScriptedV4l2NodeSettings other;
    // No USB path is set here, so this node has no sound to be paired with even though a sound
    // device is present.
    other.devnode = "/dev/video3";
    other.card = "Other Capture";
    kernel.addNode(other);
    audio.addDevice(lm52Sound(false));
    makeBackend();

    const auto video = CaptureDevice::devicesWithMediaType(CaptureMediaType::Video);
    ASSERT_EQ(video.size(), 2u) << "the metadata node and the MJPEG-only node are left out";
    EXPECT_EQ(video[0]->localizedName(), "ZAVRIK LM52");
    EXPECT_TRUE(video[0]->hasMediaType(CaptureMediaType::Audio));
    EXPECT_TRUE(video[0]->hasMediaType(CaptureMediaType::Muxed));
    EXPECT_EQ(video[1]->localizedName(), "Other Capture");
    EXPECT_FALSE(video[1]->hasMediaType(CaptureMediaType::Audio));

    // The sound device is also listed in its own right, under its audio uid, and appears just once
    // although the video device offers its sound as well.
    const auto sound = CaptureDevice::devicesWithMediaType(CaptureMediaType::Audio);
    ASSERT_EQ(sound.size(), 1u);
    EXPECT_EQ(sound[0]->localizedName(), "ZAVRIK LM52");
    EXPECT_EQ(sound[0]->uniqueID(), "lm52_in");
}

TEST_F(V4l2BackendTest, PicksThePreferredFormatAt640x480WhenOfferedAndTheLargestForHigh) {
    // Widths run from 160 to 1280 in steps of 16, heights from 120 to 960 in steps of 8. 640 = 160
    // + 30 × 16 and 480 = 120 + 45 × 8, so 640 x 480 is on the grid, and 1280 x 960 is its largest
    // size.
    v4l2_frmsize_stepwise range{160, 1280, 16, 120, 960, 8};
    struct Case {
        const char *meaning;
        std::vector<ScriptedV4l2Format> formats;
        // Empty means that the 640 x 480 preset must be reported as unsupported; High is expected
        // to give a format in every case.
        std::optional<CaptureVideoFormat> at640x480;
        CaptureVideoFormat high;
    };
    // In the first two cases the preferred format is listed second, so simply taking the first one
    // offered would fail. Sizes count only within the chosen format.
    const Case cases[] = {
        {"YUYV first, its 640 x 480; its largest for High",
         {{V4L2_PIX_FMT_UYVY, {{640, 480}}, std::nullopt},
          {V4L2_PIX_FMT_YUYV, {{720, 576}, {640, 480}}, std::nullopt}},
         CaptureVideoFormat{kCVPixelFormatType_422YpCbCr8_yuvs, 640, 480},
         {kCVPixelFormatType_422YpCbCr8_yuvs, 720, 576}},
        {"UYVY before NV12",
         {{V4L2_PIX_FMT_NV12, {{640, 480}}, std::nullopt},
          {V4L2_PIX_FMT_UYVY, {{320, 240}, {640, 480}}, std::nullopt}},
         CaptureVideoFormat{kCVPixelFormatType_422YpCbCr8, 640, 480},
         {kCVPixelFormatType_422YpCbCr8, 640, 480}},
        {"no 640 x 480: only High",
         {{V4L2_PIX_FMT_YUYV, {{720, 576}, {352, 288}}, std::nullopt}},
         std::nullopt,
         {kCVPixelFormatType_422YpCbCr8_yuvs, 720, 576}},
        {"NV12 alone",
         {{V4L2_PIX_FMT_NV12, {{640, 480}}, std::nullopt}},
         CaptureVideoFormat{kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 640, 480},
         {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 640, 480}},
        {"a stepwise range holding 640 x 480",
         {{V4L2_PIX_FMT_YUYV, {}, range}},
         CaptureVideoFormat{kCVPixelFormatType_422YpCbCr8_yuvs, 640, 480},
         {kCVPixelFormatType_422YpCbCr8_yuvs, 1280, 960}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.meaning);
        // Each case gets its own scripted device and calls probe() directly, without a backend.
        // The fixture's audio hardware has no devices here, so only pictures are involved.
        ScriptedV4l2Device nodes;
        ScriptedV4l2NodeSettings settings;
        settings.formats = c.formats;
        nodes.addNode(settings);
        const auto device = V4l2CaptureDevice::probe(nodes, nodes.nodes().front(), audio);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->supportsSessionPreset(CaptureSessionPreset::Preset640x480),
                  c.at640x480.has_value());
        const auto at640 = device->videoFormatForPreset(CaptureSessionPreset::Preset640x480);
        // Fatal on purpose: once both sides agree, the expected value can be dereferenced below
        // whenever a format was returned.
        ASSERT_EQ(at640.has_value(), c.at640x480.has_value());
        if (at640) {
            EXPECT_EQ(at640->pixelFormat, c.at640x480->pixelFormat);
            EXPECT_EQ(at640->width, 640);
        }
        const auto high = device->videoFormatForPreset(CaptureSessionPreset::High);
        ASSERT_TRUE(high.has_value());
        EXPECT_EQ(high->pixelFormat, c.high.pixelFormat);
        EXPECT_EQ(high->width, c.high.width);
        EXPECT_EQ(high->height, c.high.height);
        EXPECT_EQ(nodes.openFiles(), 0) << "probing closes the node";
    }
}

TEST_F(V4l2BackendTest, InputsOfABusyOrUnpluggedNodeFailWithTheDevicesReason) {
    kernel.addNode(lm52Node());
    makeBackend();
    const auto device = firstVideoDevice();
    ASSERT_NE(device, nullptr);

    // The node turns busy after it has been listed, so it is making the input that has to find
    // this out, not the listing.
    kernel.setBusy("/dev/video0", true);
    CaptureError error;
    EXPECT_EQ(CaptureDeviceInput::create(device, &error), nullptr);
    EXPECT_EQ(error.code, CaptureErrorCode::DeviceInUse);
    EXPECT_NE(error.description.find("ZAVRIK LM52"), std::string::npos) << error.description;
    // A failed attempt must not keep the node open, or the file would leak and could hold the
    // device.
    EXPECT_EQ(kernel.openFiles(), 0);

    kernel.setBusy("/dev/video0", false);
    // The same device object works again once the node is free, so the earlier failure is not
    // remembered. The input is a temporary and is dropped at once.
    EXPECT_NE(CaptureDeviceInput::create(device, &error), nullptr);
    kernel.unplug("/dev/video0");
    EXPECT_EQ(CaptureDeviceInput::create(device, &error), nullptr);
    EXPECT_EQ(error.code, CaptureErrorCode::DeviceNotConnected);
}

TEST_F(V4l2BackendTest, NodesInTheUdevFeedPostOneNoticeEachNamingTheDevice) {
    // Made before any node exists, so that the nodes arrive as news rather than in the first
    // listing.
    makeBackend();
    NoticeLog connected(CaptureDeviceWasConnectedNotification);
    NoticeLog disconnected(CaptureDeviceWasDisconnectedNotification);

    kernel.addNode(lm52Node());
    ScriptedV4l2NodeSettings metadata = lm52Node();
    metadata.devnode = "/dev/video1";
    metadata.deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    kernel.addNode(metadata);
    ASSERT_TRUE(waitUntil([&] { return connected.count() >= 1; }));
    kernel.unplug("/dev/video1"); // never listed: no notice
    kernel.unplug("/dev/video0");
    ASSERT_TRUE(waitUntil([&] { return disconnected.count() >= 1; }));
    // The waits above end at the first notice. This pause lets any extra one arrive, for instance
    // for the metadata node, before the exact lists are compared.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(connected.names(), std::vector<std::string>{"ZAVRIK LM52"});
    EXPECT_EQ(disconnected.names(), std::vector<std::string>{"ZAVRIK LM52"});
    // Listeners can match the device that left against the object they already hold only if both
    // notices carry the same one.
    EXPECT_EQ(connected.senders(), disconnected.senders()) << "the same device object";
    EXPECT_TRUE(CaptureDevice::devicesWithMediaType(CaptureMediaType::Video).empty());
}

// A session on the node's pictures and its USB device's sound into an
// MP4Writer through the movie file output, in lock step: one picture at a
// time and the sound up to its end, each taken by the writer before the
// next, so nothing is dropped however fast the machine runs.
TEST_F(V4l2BackendTest, ThirtySecondsThroughTheSessionIntoMP4WriterHaveNoGapAndStayInStep) {
    constexpr int kSeconds = 30;
    // Integer arithmetic from left to right: 30 × 30000 / 1001 = 899.1, cut to 899 whole pictures,
    // or 29.997 s.
    constexpr int kPictures = kSeconds * 30000 / 1001;
    // Neither the pictures nor the sound run on their own here, so the test is the only clock and
    // the result does not depend on machine speed.
    kernel.addNode(lm52Node(false));
    const AudioDeviceID sound = audio.addDevice(lm52Sound(false));
    makeBackend();
    const auto device = firstVideoDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->hasMediaType(CaptureMediaType::Muxed));

    CaptureError error;
    auto input = CaptureDeviceInput::create(device, &error);
    ASSERT_NE(input, nullptr) << error.description;
    auto session = std::make_unique<CaptureSession>();
    auto output = std::make_shared<CaptureMovieFileOutput>();
    MP4Writer writer;
    WriterFeed feed(writer);
    output->setSampleBufferDelegate(&feed);
    session->beginConfiguration();
    ASSERT_TRUE(session->canSetSessionPreset(CaptureSessionPreset::Preset640x480));
    session->setSessionPreset(CaptureSessionPreset::Preset640x480);
    session->addInput(input);
    session->addOutput(output);
    session->commitConfiguration();
    session->startRunning();
    ASSERT_TRUE(session->isRunning());

    int64_t cycles = 0;
    int pictures = 0;
    auto step = [&] {
        kernel.releasePictures("/dev/video0", 1);
        ++pictures;
        // Total sound up to the end of this picture, at 1601.6 frames a picture. Computing it from
        // the running count keeps the rounding from adding up, and int64_t is needed because the
        // product passes the range of int well before the last picture.
        const int64_t soundFrames = int64_t(pictures) * 1001 * 48000 / 30000;
        // Rounds up to whole cycles of 480 frames and takes off those already run. Picture 1 needs
        // 1601 frames, so 4 cycles; picture 2 brings the total to 3203 frames, 7 cycles, so 3 more
        // are run.
        const int64_t more = (soundFrames + 479) / 480 - cycles;
        audio.runIOCycles(sound, int(more));
        cycles += more;
        // The step ends only when the counts match exactly and, if a file is open, the writer is
        // recording. Feeding further before that could put samples where the file would not have
        // them.
        return waitUntil([&] {
            return feed.pictures == pictures && feed.audioFrames == cycles * 480 &&
                   (!writer.isFileOpen() || writer.isRecording());
        });
    };
    // Run before the file is started so that the writer already knows both formats. This picture
    // is not part of the recording, which is why the loop below makes kPictures more and the file
    // must hold exactly that many.
    ASSERT_TRUE(step()) << "the formats arrive";
    TempDir folder;
    const auto path = folder.path() / "recording.mp4";
    ASSERT_EQ(writer.startRecordingToPath(path.string()), 0);
    for (int n = 0; n < kPictures; ++n)
        ASSERT_TRUE(step()) << "picture " << n;
    EXPECT_EQ(writer.stopRecording(), AssetWriterStatus::Completed) << writer.lastStopError();
    session->stopRunning();
    EXPECT_EQ(output->droppedSampleCount(), 0u);

    const auto file = probeMediaFile(path, false);
    testing_support::expectRecordingFormats(file);
    // A fatal failure inside the helper returns only from the helper, so it is checked here before
    // the streams are dereferenced.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(int(file.video->packets.size()), kPictures);
    std::vector<int64_t> times;
    for (const auto &packet : file.video->packets)
        times.push_back(packet.pts);
    // Packets come in decoding order, which can differ from display order when the encoder
    // reorders pictures. Only the sorted times can show a gap.
    std::sort(times.begin(), times.end());
    const int64_t frame = times[1] - times[0];
    for (size_t i = 1; i < times.size(); ++i)
        ASSERT_EQ(times[i] - times[i - 1], frame) << "a gap before picture " << i;
    // Turns the spacing from time base units into seconds. With a time base of 1/30000, for
    // example, 1001 units are 0.033367 s.
    EXPECT_NEAR(double(frame) * file.video->timeBaseNum / file.video->timeBaseDen, 1001.0 / 30000,
                1e-6);
    EXPECT_NEAR(file.video->durationSeconds, kPictures * 1001.0 / 30000, 1001.0 / 30000);
    EXPECT_NEAR(file.audio->durationSeconds, file.video->durationSeconds, 1001.0 / 30000)
        << "picture and sound within a frame of each other";
}

TEST_F(V4l2BackendTest, UnpluggedMidStreamTheSessionEndsWithOneNoticeAndTheFileIsFinished) {
    kernel.addNode(lm52Node());
    // Pictures and sound both run by themselves here, so the test polls for progress instead of
    // stepping.
    const AudioDeviceID sound = audio.addDevice(lm52Sound(true));
    makeBackend();
    const auto device = firstVideoDevice();
    ASSERT_NE(device, nullptr);
    auto input = CaptureDeviceInput::create(device, nullptr);
    ASSERT_NE(input, nullptr);
    CaptureSession session;
    auto output = std::make_shared<CaptureMovieFileOutput>();
    MP4Writer writer;
    WriterFeed feed(writer);
    output->setSampleBufferDelegate(&feed);
    session.addInput(input);
    session.addOutput(output);
    NoticeLog runtimeErrors(CaptureSessionRuntimeErrorNotification);
    session.startRunning();
    // Both kinds of sample must have reached the writer before the file is started, so that it has
    // both formats.
    ASSERT_TRUE(waitUntil([&] { return feed.pictures > 0 && feed.audioFrames > 0; }));
    TempDir folder;
    const auto path = folder.path() / "unplugged.mp4";
    ASSERT_EQ(writer.startRecordingToPath(path.string()), 0);
    // The count runs from the start of the session, not of the file, so the file may hold fewer
    // than 31 pictures at this point.
    ASSERT_TRUE(waitUntil([&] { return feed.pictures > 30; }));

    // The node and its sound go together, as when the cable is pulled.
    kernel.unplug("/dev/video0");
    audio.removeDevice(sound);
    ASSERT_TRUE(waitUntil([&] { return runtimeErrors.count() >= 1; }));
    std::this_thread::sleep_for(200ms);
    // Two devices vanish, yet the session must report a single error. The pause before this gives
    // a second one time to appear.
    EXPECT_EQ(runtimeErrors.count(), 1u);
    EXPECT_FALSE(session.isRunning());
    ASSERT_TRUE(session.lastRuntimeError().has_value());
    EXPECT_EQ(session.lastRuntimeError()->code, CaptureErrorCode::DeviceNotConnected);
    // The writer is not stopped by the session's end. The test stops it, and it must complete the
    // file with the samples it already has.
    EXPECT_EQ(writer.stopRecording(), AssetWriterStatus::Completed);
    const auto file = probeMediaFile(path, false);
    ASSERT_TRUE(file.opened) << file.error;
    EXPECT_TRUE(file.video && file.audio);
    session.removeInput(input);
    // Both the session and the test hold the input. The node is expected to be closed only after
    // both have let go of it, hence the two steps before the check.
    input.reset();
    EXPECT_EQ(kernel.openFiles(), 0) << "the node is closed with its input";
}

TEST_F(V4l2BackendTest, AStalledNodeIsWaitedForAndStopsAtOnce) {
    kernel.addNode(lm52Node());
    makeBackend();
    auto input = CaptureDeviceInput::create(firstVideoDevice(), nullptr);
    ASSERT_NE(input, nullptr);
    CaptureSession session;
    auto preview = std::make_shared<CaptureVideoPreviewSink>();
    session.addInput(input);
    session.addOutput(preview);
    session.startRunning();
    ASSERT_TRUE(waitUntil([&] { return preview->newestPicture().sequence > 2; }));
    kernel.setStalled("/dev/video0", true);
    // Lets pictures already on their way arrive before the number is noted, so that none of them
    // looks like progress during the stall.
    std::this_thread::sleep_for(100ms);
    const uint64_t stalledAt = preview->newestPicture().sequence;
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(preview->newestPicture().sequence, stalledAt);
    EXPECT_TRUE(session.isRunning()) << "a stall is no error";

    kernel.setStalled("/dev/video0", false);
    ASSERT_TRUE(waitUntil([&] { return preview->newestPicture().sequence > stalledAt; }));
    // Stalled again so that stopRunning() is called while no picture is coming: it must not wait
    // for one, and has to return within a second.
    kernel.setStalled("/dev/video0", true);
    const auto before = std::chrono::steady_clock::now();
    session.stopRunning();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_FALSE(kernel.isStreaming("/dev/video0"));
    EXPECT_EQ(kernel.mappedBuffers(), 0);
    // The preview still offers its last picture after streaming has ended and no buffers are
    // mapped.
    const auto picture = preview->newestPicture();
    ASSERT_NE(picture.buffer, nullptr);
    EXPECT_EQ(picture.buffer->pixelFormatType(), kCVPixelFormatType_422YpCbCr8_yuvs);
}

// Run under ThreadSanitizer too: stops land while pictures and sound are
// on their way through the outputs.
TEST_F(V4l2BackendTest, StoppingWhileSamplesArriveLeavesNothingRunning) {
    kernel.addNode(lm52Node());
    audio.addDevice(lm52Sound(true));
    makeBackend();
    // One input serves all eight rounds while the session and its outputs are new each time, so
    // the node must be able to start again after every stop.
    auto input = CaptureDeviceInput::create(firstVideoDevice(), nullptr);
    ASSERT_NE(input, nullptr);
    // No recording is ever started on this writer; it only takes in samples. Writer and feed live
    // outside the loop, so they outlast every output that delivers to them.
    MP4Writer writer;
    WriterFeed feed(writer);
    // A fixed seed gives the same waits on every run. Each is 20 to 79 ms, so the stops fall at
    // varying points of the stream.
    std::mt19937 random(7);
    for (int round = 0; round < 8; ++round) {
        CaptureSession session;
        auto output = std::make_shared<CaptureMovieFileOutput>();
        auto preview = std::make_shared<CaptureVideoPreviewSink>();
        output->setSampleBufferDelegate(&feed);
        session.beginConfiguration();
        session.addInput(input);
        session.addOutput(output);
        session.addOutput(preview);
        session.commitConfiguration();
        session.startRunning();
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 60));
        // Odd rounds take the output away from the running session and even rounds leave it for
        // the stop, so both ways of ending deliveries are covered.
        if (round % 2)
            session.removeOutput(output); // while running
        session.stopRunning();
        EXPECT_FALSE(kernel.isStreaming("/dev/video0"));
        // Frees the input for the next round's session.
        session.removeInput(input);
    }
    // Guards against an empty pass: if no picture had ever arrived, the stops would have had
    // nothing to interrupt.
    EXPECT_GT(feed.pictures.load(), 0);
    EXPECT_EQ(kernel.mappedBuffers(), 0);
}

} // namespace
