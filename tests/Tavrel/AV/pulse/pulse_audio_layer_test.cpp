// The audio device layer on a real PulseAudio server: the private daemon of
// scripts/test, with its null sink test_out "Test Out" at 44,100 Hz and its
// null source test_in "Test In" at 48,000 Hz. Without a reachable server the
// tests skip. Devices the tests need beyond those they load themselves and
// unload again.

#include "Platform/app/notification_center.h"
#include "Platform/audio/pulse_audio_hardware.h"
#include "Tavrel/AV/AHLAudioDevice.h"
#include "Tavrel/AV/AHLAudioLog.h"
#include "Tavrel/AudioVolume/ERInputVolumeControl.h"
#include "tests/support/program_log.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>

namespace {

using namespace std::chrono_literals;
using platform::PulseAudioHardware;
using testing_support::LoadedModule;
using testing_support::ProgramLogCapture;
using testing_support::ScopedEnv;
using testing_support::waitUntil;

// The `hardware` pointer that the tests use comes from the base class. The tests reach the same
// devices by two routes, the AHL device classes and that pointer, and compare what the two report.
class PulseAudioLayerTest : public testing_support::PulseServerTest {
protected:
    // As a member it is constructed after the base class and before SetUp() and the test body, so
    // the lines of the whole test are captured.
    ProgramLogCapture log;
};

TEST_F(PulseAudioLayerTest, NullSinkIsListedWithItsUIDAsDefaultWithTenMillisecondBuffers) {
    const auto outputs = AHLAudioOutput::allDevices();
    // Searches the full list on purpose: a lookup by UID would not show that the sink is listed.
    const auto found = std::find_if(outputs.begin(), outputs.end(),
                                    [](const auto &device) { return device->UID() == "test_out"; });
    ASSERT_NE(found, outputs.end());
    EXPECT_EQ((*found)->name(), "Test Out");

    const auto output = AHLAudioOutput::defaultDevice();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->UID(), "test_out");
    uint32_t frames = 0;
    ASSERT_EQ(hardware->getBufferFrameSize(output->deviceID(), frames), 0);
    // Ten milliseconds at the device's own rate: 44100 / 100 = 441 frames here, 48000 / 100 = 480
    // for the source below.
    EXPECT_EQ(frames, 441u);
    const auto format = output->stream()->basicDescription();
    EXPECT_EQ(format.mSampleRate, 44100);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
    EXPECT_EQ(format.mFormatFlags, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);

    const auto input = AHLAudioInput::deviceWithUID("test_in");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->name(), "Test In");
    ASSERT_EQ(hardware->getBufferFrameSize(input->deviceID(), frames), 0);
    EXPECT_EQ(frames, 480u);
    // Monitor sources are no inputs; a sink is no input either.
    EXPECT_EQ(AHLAudioInput::deviceWithUID("test_out.monitor"), nullptr);
    EXPECT_EQ(AHLAudioInput::deviceWithUID("test_out"), nullptr);
    // Checked last, so it covers the two lookups above that find nothing: a miss must not log.
    EXPECT_TRUE(log.messages().empty());
}

// Written on the IO thread and read by the test, hence the atomics. `inside` is set first and
// cleared last, so once it reads false after a stop, no callback is still at work.
struct OutputProbe : AHLAudioDeviceDelegate {
    void audioOutputDidRequestBufferList(AHLAudioOutput *, AudioBufferList *list,
                                         const AudioTimeStamp *) override {
        inside = true;
        if (std::this_thread::get_id() == mainThread)
            calledOnMain = true;
        // Two interleaved channels of 4-byte floats make 8 bytes a frame: 3528 bytes are 441
        // frames.
        frames = list->mBuffers[0].mDataByteSize / 8;
        std::this_thread::sleep_for(1ms); // widen the window a stop must wait out
        ++calls;
        inside = false;
    }
    // Taken when the probe is constructed, so the probe has to be made on the test's main thread
    // for the comparison to mean anything.
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> inside{false};
    std::atomic<bool> calledOnMain{false};
    std::atomic<uint32_t> frames{0};
    std::atomic<int> calls{0};
};

TEST_F(PulseAudioLayerTest, OutputCyclesArriveOnAnIOThreadAndNoneAfterStop) {
    const auto output = AHLAudioOutput::deviceWithUID("test_out");
    ASSERT_NE(output, nullptr);
    OutputProbe probe;
    output->setDelegate(&probe);
    // The second round shows that a stopped device can be started again with the same delegate.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(output->start());
        ASSERT_TRUE(waitUntil([&] { return probe.calls >= 5; }, 3000ms));
        output->stop();
        EXPECT_FALSE(probe.inside) << "stop returned during a cycle";
        const int calls = probe.calls;
        // About ten cycles of 10 ms, enough for a cycle that outlived the stop to show in the
        // count.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(probe.calls, calls) << "a cycle after stop";
        // Without the reset the next round's wait would be met at once by the old count, and prove
        // nothing about the restart.
        probe.calls = 0;
    }
    EXPECT_FALSE(probe.calledOnMain);
    EXPECT_EQ(probe.frames, 441u);
}

TEST_F(PulseAudioLayerTest, LoadingANullSinkPostsTheChangeNoticeOnce) {
    AHLAudioOutput::allDevices(); // installs the layer's listener
    std::atomic<int> posts{0};
    platform::ObserverRegistration observer(platform::NotificationCenter::defaultCenter(),
                                            platform::AHLAudioHardwareDevicesDidChangeNotification,
                                            AHLAudioDevice::classIdentity(),
                                            [&](const platform::Notification &) { ++posts; });

    // Three levels of quoting reach the server: double quotes around the whole argument, escaped
    // ones around the property list, and single quotes around the value, which contains a space.
    LoadedModule sink("module-null-sink sink_name=ahl_plugged "
                      "\"sink_properties=\\\"device.description='Plugged In'\\\"\"");
    ASSERT_TRUE(sink.loaded());
    // Waits for the first notice, then lets time pass before comparing exactly: one module can
    // cause several server events, and they must come out as a single notice.
    ASSERT_TRUE(waitUntil([&] { return posts >= 1; }, 3000ms));
    std::this_thread::sleep_for(400ms); // longer than a burst
    EXPECT_EQ(posts, 1);
    const auto device = AHLAudioOutput::deviceWithUID("ahl_plugged");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->name(), "Plugged In");
    const auto id = device->deviceID();

    sink.unload();
    ASSERT_TRUE(waitUntil([&] { return posts >= 2; }, 3000ms));
    std::this_thread::sleep_for(400ms);
    // The count runs on through the test: one for the load, one for the unload.
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(AHLAudioOutput::deviceWithUID("ahl_plugged"), nullptr);

    // Back under the same name, the device keeps its ID.
    LoadedModule again("module-null-sink sink_name=ahl_plugged");
    ASSERT_TRUE(waitUntil([&] { return posts >= 3; }, 3000ms));
    const auto back = AHLAudioOutput::deviceWithUID("ahl_plugged");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->deviceID(), id);
}

TEST_F(PulseAudioLayerTest, SourceVolumeRoundTripsPerChannel) {
    ERInputVolumeControl control;
    ASSERT_TRUE(control.selectInputDevice("Test In"));
    EXPECT_EQ(control.numberOfInputChannels(), 3) << "master and two channels";
    const auto id = control.selectedDevice()->deviceID();

    // The order matters: ending at 1.0 leaves both channels full, which the single-channel step
    // below starts from.
    for (float volume : {0.5f, 1.0f}) {
        control.setInputDeviceVolume(volume);
        EXPECT_FLOAT_EQ(control.getInputDeviceVolume(), volume);
        for (uint32_t element = 0; element < 3; ++element) {
            // Outside the volume range, so a call that reports success without writing a value
            // fails the comparison.
            float read = -1.0f;
            ASSERT_EQ(hardware->getInputVolume(id, element, read), 0);
            EXPECT_FLOAT_EQ(read, volume) << "element " << element;
        }
    }

    // One channel alone: the master is the louder one.
    ASSERT_EQ(hardware->setInputVolume(id, 2, 0.5f), 0);
    float master = 0, left = 0, right = 0;
    hardware->getInputVolume(id, 0, master);
    hardware->getInputVolume(id, 1, left);
    hardware->getInputVolume(id, 2, right);
    EXPECT_FLOAT_EQ(master, 1.0f);
    EXPECT_FLOAT_EQ(left, 1.0f);
    EXPECT_FLOAT_EQ(right, 0.5f);
    // The server has it too: a fresh connection reads the same.
    PulseAudioHardware fresh;
    ASSERT_TRUE(fresh.isServerReachable());
    platform::AudioDeviceID freshID = 0;
    // Looked up again by UID, since `id` was given out by the other hardware object.
    ASSERT_EQ(fresh.getDeviceForUID("test_in", freshID), 0);
    fresh.getInputVolume(freshID, 2, right);
    EXPECT_FLOAT_EQ(right, 0.5f);
    // The source outlives this test, so it is put back to full volume for the others.
    control.setInputDeviceVolume(1.0f);
}

// One delegate serves both devices, whose callbacks may run at the same time. Only `recorded` is
// shared between threads, and the mutex guards it.
struct ToneAndRecorder : AHLAudioDeviceDelegate {
    void audioOutputDidRequestBufferList(AHLAudioOutput *, AudioBufferList *list,
                                         const AudioTimeStamp *) override {
        auto *samples = static_cast<float *>(list->mBuffers[0].mData);
        const uint32_t frames = list->mBuffers[0].mDataByteSize / 8;
        for (uint32_t i = 0; i < frames; ++i) {
            const auto value = static_cast<float>(0.5 * std::sin(phase));
            samples[2 * i] = samples[2 * i + 1] = value;
            // The phase carries over from one buffer to the next, so the sine has no jumps at
            // their edges. At 48,000 Hz a period is 48 frames.
            phase += 2.0 * std::numbers::pi * 1000.0 / 48000.0;
        }
    }
    void audioInputDidReceiveBufferList(AHLAudioInput *, const AudioBufferList *list,
                                        const AudioTimeStamp *) override {
        const auto *samples = static_cast<const float *>(list->mBuffers[0].mData);
        // Counts single samples, not frames: 480 stereo frames are 3840 bytes, or 960 samples.
        const uint32_t count = list->mBuffers[0].mDataByteSize / 4;
        std::lock_guard<std::mutex> lock(mutex);
        recorded.insert(recorded.end(), samples, samples + count);
    }
    double phase = 0.0; // output IO thread only
    std::mutex mutex;
    std::vector<float> recorded;
};

TEST_F(PulseAudioLayerTest, TonePlayedToASinkIsRecordedBackFromItsMonitor) {
    LoadedModule sink("module-null-sink sink_name=ahl_tone rate=48000 "
                      "\"sink_properties=\\\"device.description='Tone Sink'\\\"\"");
    ASSERT_TRUE(sink.loaded());
    // The monitor made into an input of its own, since monitors are no inputs.
    LoadedModule recorder("module-remap-source master=ahl_tone.monitor source_name=ahl_tone_rec "
                          "\"source_properties=\\\"device.description='Tone Recorder'\\\"\"");
    ASSERT_TRUE(recorder.loaded());
    std::shared_ptr<AHLAudioOutput> output;
    std::shared_ptr<AHLAudioInput> input;
    ASSERT_TRUE(waitUntil(
        [&] {
            output = AHLAudioOutput::deviceWithUID("ahl_tone");
            input = AHLAudioInput::deviceWithUID("ahl_tone_rec");
            return output && input;
        },
        3000ms));

    ToneAndRecorder tone;
    output->setDelegate(&tone);
    input->setDelegate(&tone);
    ASSERT_TRUE(input->start());
    ASSERT_TRUE(output->start());
    const bool enough = waitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(tone.mutex);
            // 67,200 samples, which is 0.7 s of stereo at 48,000 Hz. The lock is needed because
            // the input's thread may be growing the vector.
            return tone.recorded.size() >= 2 * 48000 * 7 / 10;
        },
        4000ms);
    // Both devices stop before `enough` is asserted, so a timeout does not leave them running with
    // a delegate that is about to go out of scope.
    output->stop();
    input->stop();
    ASSERT_TRUE(enough);

    // The level of the last 0.25 s: a sine of amplitude 0.5 has an RMS of
    // 0.5 / sqrt(2).
    std::lock_guard<std::mutex> lock(tone.mutex);
    // 12,000 stereo frames, or 250 whole periods of the tone. Taking the end of at least 67,200
    // samples skips the silence before the tone arrives and keeps the start index from going below
    // zero.
    const size_t window = 2 * 12000;
    double sum = 0.0;
    for (size_t i = tone.recorded.size() - window; i < tone.recorded.size(); ++i)
        sum += static_cast<double>(tone.recorded[i]) * tone.recorded[i];
    // About 0.354, give or take 0.02. Both channels carry the same value, so averaging over all
    // samples gives the level of either one.
    EXPECT_NEAR(std::sqrt(sum / window), 0.5 / std::numbers::sqrt2, 0.02);
}

TEST(PulseAudioWithoutServer, EveryCallFailsCleanlyWithOneLogLine) {
    ProgramLogCapture log;
    platform::setAudioHardwareLog(&AHLLogLine);
    // Set before the hardware is constructed, as is the log function, so that the constructor
    // already meets the unreachable server and its messages are captured.
    ScopedEnv server("PULSE_SERVER", "unix:/nonexistent/pulse/native");
    const auto begin = std::chrono::steady_clock::now();
    PulseAudioHardware hardware;
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    // Puts this object behind the AHL classes used below. Declared after `hardware`, it is
    // destroyed first.
    platform::ScopedAudioHardware installed(hardware);
    EXPECT_FALSE(hardware.isServerReachable());

    std::vector<platform::AudioDeviceID> devices;
    EXPECT_EQ(hardware.getDevices(devices), platform::kAudioHardwareNotRunningError);
    platform::AudioDeviceIOProcID proc = 0;
    EXPECT_EQ(hardware.createIOProcID(
                  1, [](auto, auto, auto, auto, auto, auto) {}, nullptr, proc),
              platform::kAudioHardwareNotRunningError);
    EXPECT_EQ(AHLAudioOutput::defaultDevice(), nullptr);
    EXPECT_TRUE(AHLAudioInput::allDevices().empty());
    ERInputVolumeControl control;
    EXPECT_TRUE(control.deviceList()->empty());

    const auto lines = log.messages();
    ASSERT_FALSE(lines.empty());
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(lines[0].rfind("PulseAudio: no server (", 0), 0u) << lines[0];
    // Lines from other parts are allowed. Those with this prefix must number one, however many
    // calls failed above.
    size_t serverLines = 0;
    for (const auto &line : lines)
        serverLines += line.starts_with("PulseAudio:") ? 1 : 0;
    EXPECT_EQ(serverLines, 1u);
    platform::setAudioHardwareLog(nullptr);
}

} // namespace
