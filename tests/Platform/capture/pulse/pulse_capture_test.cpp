// Sound capture against the private PulseAudio daemon of scripts/test (its
// default sink test_out at 44,100 Hz). The tests load sinks and sources of
// their own: a tone played into a null sink comes back through a remapped
// source of its monitor, which is no monitor itself and so is listed.
// Without a reachable server the tests skip.

#include "Platform/audio/pulse_audio_hardware.h"
#include "Platform/capture/audio_preview_output.h"
#include "Platform/capture/movie_file_output.h"
#include "Platform/capture/scripted_v4l2_device.h"
#include "Platform/capture/system_capture_backend.h"
#include "tests/Platform/capture/capture_fixtures.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numbers>

namespace {

using namespace platform;
using namespace std::chrono_literals;
using capture_testing::NoticeLog;
using testing_support::LoadedModule;
using testing_support::waitUntil;

// The level is that of the RMS, not of the peak: 0.5 / √2 is 0.354, and 20 · log10(0.354) is
// -9.03.
const double kToneLevel = 20.0 * std::log10(0.5 / std::sqrt(2.0)); // a 0.5 sine: -9.03 dB

// Plays a 1 kHz sine of amplitude 0.5 into an output device.
class TonePlayer {
public:
    // The IO procedure gets a pointer to this object, which must therefore not move while it
    // plays. The rate is fetched before the start, because fill() reads it on the IO thread. If
    // creating or starting fails, started() stays false and it is up to the test to check it.
    TonePlayer(AudioHardware &hardware, AudioDeviceID output)
        : mHardware(hardware), mOutput(output) {
        double rate = 0;
        hardware.getNominalSampleRate(output, rate);
        mRate = rate;
        if (hardware.createIOProcID(output, &TonePlayer::fill, this, mProc) == 0)
            mStarted = hardware.startDevice(output, mProc) == 0;
    }
    // A procedure of 0 means that none was created. Otherwise it is destroyed here, before the
    // members that fill() uses are gone.
    ~TonePlayer() {
        if (mProc)
            mHardware.destroyIOProcID(mOutput, mProc);
    }
    bool started() const { return mStarted; }

private:
    // Runs on the IO thread. mFrame carries on from one buffer to the next, so the sine has no
    // jump at the seams, which would disturb the measured level.
    static void fill(AudioDeviceID, const AudioBufferList *, const AudioTimeStamp *,
                     AudioBufferList *output, const AudioTimeStamp *, void *clientData) {
        auto *self = static_cast<TonePlayer *>(clientData);
        auto *samples = static_cast<float *>(output->mBuffers[0].mData);
        // A frame is two interleaved floats, 8 bytes, and both channels get the same value. At
        // 48,000 Hz a period is 48 frames long, and frame 12 reaches the peak of 0.5.
        const size_t frames = output->mBuffers[0].mDataByteSize / 8;
        for (size_t i = 0; i < frames; ++i, ++self->mFrame) {
            const float value = float(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 *
                                                     double(self->mFrame) / self->mRate));
            samples[i * 2] = samples[i * 2 + 1] = value;
        }
    }
    AudioHardware &mHardware;
    const AudioDeviceID mOutput;
    AudioDeviceIOProcID mProc = 0;
    bool mStarted = false;
    double mRate = 48000;
    int64_t mFrame = 0; // IO thread
};

// Adds a capture backend on top of the server connection of the base class. Tests call
// makeBackend() themselves, because some need their modules loaded before it and one needs them
// loaded after.
class PulseCaptureTest : public testing_support::PulseServerTest {
protected:
    // Takes things down from the top: the scope that installs the backend, then the backend, and
    // last the base class, whose hardware the backend refers to.
    void TearDown() override {
        capture.reset();
        backend.reset();
        PulseServerTest::TearDown();
    }
    void makeBackend() {
        // The scripted device serves as both video arguments and has no nodes, so the sound
        // devices of the server are the only ones the tests deal with.
        backend = std::make_unique<SystemCaptureBackend>(noNodes, noNodes, *hardware);
        capture = std::make_unique<ScopedCaptureBackend>(*backend);
    }
    // The listed sound device of that name, once the server has told of it.
    CaptureDeviceRef soundDevice(const std::string &name) {
        // Stays null if the device does not turn up within three seconds, so callers have to check
        // it before use.
        CaptureDeviceRef found;
        waitUntil(
            [&] {
                for (const auto &device :
                     CaptureDevice::devicesWithMediaType(CaptureMediaType::Audio))
                    if (device->localizedName() == name)
                        found = device;
                return found != nullptr;
            },
            3000ms);
        return found;
    }
    // A sink just loaded may not be known to the hardware yet, hence the polling. On a timeout the
    // result is kAudioObjectUnknown.
    AudioDeviceID outputWithUID(const std::string &uid) {
        AudioDeviceID device = kAudioObjectUnknown;
        waitUntil(
            [&] {
                hardware->getDeviceForUID(uid, device);
                return device != kAudioObjectUnknown;
            },
            3000ms);
        return device;
    }
    // A running session on the device's sound into a movie file output.
    std::shared_ptr<CaptureMovieFileOutput> record(CaptureSession &session,
                                                   const CaptureDeviceRef &device) {
        // If the input cannot be created, the failure is reported and an output without a session
        // is returned; settledPower() then reads silence instead of crashing. No file is written:
        // the output is only there for its level meters. Stopping the session is left to the
        // caller.
        CaptureError error;
        auto input = CaptureDeviceInput::create(device, &error);
        EXPECT_NE(input, nullptr) << error.description;
        auto output = std::make_shared<CaptureMovieFileOutput>();
        if (!input)
            return output;
        session.addInput(input);
        session.addOutput(output);
        session.startRunning();
        return output;
    }
    // The power of channel 0 once it has settled near expected (within
    // a decibel), or its last reading.
    static float settledPower(const CaptureMovieFileOutput &output, double expected) {
        const auto connection = output.connectionWithMediaType(CaptureMediaType::Audio);
        if (!connection || connection->audioChannels().empty())
            return CaptureAudioChannel::kSilencePowerLevel;
        const auto &channel = *connection->audioChannels()[0];
        // The result of the wait is ignored on purpose. If the level never comes near, the last
        // reading is returned and the caller's check shows the actual number.
        waitUntil([&] { return std::fabs(channel.averagePowerLevel() - expected) < 1.0; }, 3000ms);
        // The second reading keeps a level that merely passes through the expected value on its
        // way elsewhere from counting as settled.
        std::this_thread::sleep_for(200ms); // and stays there
        return channel.averagePowerLevel();
    }

    // Declared before the backend that refers to it, so it is also destroyed after it.
    ScriptedV4l2Device noNodes;
    std::unique_ptr<SystemCaptureBackend> backend;
    std::unique_ptr<ScopedCaptureBackend> capture;
};

TEST_F(PulseCaptureTest, ANullSourceNamedLm52IsListedAndItsComingAndGoingPostOneNoticeEach) {
    // The backend and both logs exist before the source is loaded, so its arrival is a change to
    // report and not part of the first listing.
    makeBackend();
    NoticeLog connected(CaptureDeviceWasConnectedNotification);
    NoticeLog disconnected(CaptureDeviceWasDisconnectedNotification);
    LoadedModule source("module-null-source source_name=lm52_null rate=48000 "
                        "\"description='ZAVRIK LM52'\"");
    ASSERT_TRUE(source.loaded());
    const auto device = soundDevice("ZAVRIK LM52");
    ASSERT_NE(device, nullptr);
    // The unique ID is the server's source name, while the name shown to users comes from the
    // description.
    EXPECT_EQ(device->uniqueID(), "lm52_null");
    EXPECT_TRUE(device->hasMediaType(CaptureMediaType::Audio));
    EXPECT_FALSE(device->hasMediaType(CaptureMediaType::Video));
    // The pause gives a duplicate notice time to arrive; comparing the whole list then proves that
    // there was exactly one.
    std::this_thread::sleep_for(400ms); // longer than a burst of server events
    EXPECT_EQ(connected.names(), std::vector<std::string>{"ZAVRIK LM52"});

    source.unload();
    ASSERT_TRUE(waitUntil([&] { return !disconnected.names().empty(); }, 3000ms));
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(disconnected.names(), std::vector<std::string>{"ZAVRIK LM52"});
    // The reference taken earlier stays valid after the source is gone and reports the loss
    // itself.
    EXPECT_FALSE(device->isConnected());
    EXPECT_EQ(connected.names().size(), 1u);
}

TEST_F(PulseCaptureTest, AToneArrivesAtItsLevelAndAVolumeOfAHalfLowersItBySixDecibels) {
    // The sink comes first, since the remapped source names its monitor as master. Locals are
    // destroyed in reverse, so the source is also released before the sink.
    LoadedModule sink("module-null-sink sink_name=lm52_sink rate=48000");
    LoadedModule source("module-remap-source master=lm52_sink.monitor source_name=lm52_tone "
                        "\"source_properties=\\\"device.description='ZAVRIK LM52'\\\"\"");
    ASSERT_TRUE(sink.loaded() && source.loaded());
    makeBackend();
    // The tone goes into lm52_sink, out of its monitor into lm52_tone, and from there into the
    // session. No step should change the level, so the meter is expected to show that of the
    // generated sine.
    TonePlayer tone(*hardware, outputWithUID("lm52_sink"));
    ASSERT_TRUE(tone.started());
    const auto device = soundDevice("ZAVRIK LM52");
    ASSERT_NE(device, nullptr);

    CaptureSession session;
    const auto output = record(session, device);
    ASSERT_TRUE(session.isRunning());
    const auto connection = output->connectionWithMediaType(CaptureMediaType::Audio);
    ASSERT_NE(connection, nullptr);
    EXPECT_NEAR(settledPower(*output, kToneLevel), kToneLevel, 1.0);
    // Halving the amplitude lowers the level by 20 · log10(2), which is 6.02 dB: from -9.03 to
    // about -15.05. Setting every channel keeps them alike, though only channel 0 is measured.
    for (const auto &channel : connection->audioChannels())
        channel->setVolume(0.5f);
    EXPECT_NEAR(settledPower(*output, kToneLevel - 6.02), kToneLevel - 6.02, 1.0);
    session.stopRunning();
}

TEST_F(PulseCaptureTest, TheAudioPreviewPlaysOnTheDefaultNullSinkAtItsVolume) {
    LoadedModule sink("module-null-sink sink_name=lm52_sink rate=48000");
    LoadedModule source("module-remap-source master=lm52_sink.monitor source_name=lm52_tone "
                        "\"source_properties=\\\"device.description='ZAVRIK LM52'\\\"\"");
    // What the default output plays comes back through this one.
    LoadedModule probe("module-remap-source master=test_out.monitor source_name=preview_probe "
                       "\"source_properties=\\\"device.description='Preview Probe'\\\"\"");
    ASSERT_TRUE(sink.loaded() && source.loaded() && probe.loaded());
    makeBackend();
    TonePlayer tone(*hardware, outputWithUID("lm52_sink"));
    ASSERT_TRUE(tone.started());
    const auto device = soundDevice("ZAVRIK LM52");
    const auto probeDevice = soundDevice("Preview Probe");
    ASSERT_TRUE(device && probeDevice);

    // The first of two sessions. It takes the tone from lm52_tone and plays it through the preview
    // on test_out; the second records the monitor of test_out through preview_probe, so what is
    // measured is what was really played.
    CaptureSession monitored;
    CaptureError error;
    auto input = CaptureDeviceInput::create(device, &error);
    ASSERT_NE(input, nullptr) << error.description;
    auto preview = std::make_shared<CaptureAudioPreviewOutput>();
    monitored.addInput(input);
    monitored.addOutput(preview);
    monitored.startRunning();
    // The preview holds an output device only while its session runs, and with none chosen it
    // takes the default one, here test_out.
    ASSERT_NE(preview->outputDevice(), kAudioObjectUnknown);
    std::string uid;
    hardware->getDeviceUID(preview->outputDevice(), uid);
    EXPECT_EQ(uid, "test_out");

    CaptureSession listening;
    const auto heard = record(listening, probeDevice);
    // Before any volume is set, the preview has to pass the tone on at its original level.
    EXPECT_NEAR(settledPower(*heard, kToneLevel), kToneLevel, 1.0);
    preview->setVolume(0.0f);
    // The target of the wait is full silence, but the check only asks for less than -60 dB, so a
    // small remainder in the signal path does not fail it.
    EXPECT_LT(settledPower(*heard, CaptureAudioChannel::kSilencePowerLevel), -60.0f);
    listening.stopRunning();
    monitored.stopRunning();
    // Stopping the session makes the preview give up its device again.
    EXPECT_EQ(preview->outputDevice(), kAudioObjectUnknown);
}

} // namespace
