/*
 * Drives the controller through start, sound, stop and the end of a session, first on a fake
 * device whose blocks the test delivers by hand, then on the simulated TQ500 with a tone. Samples
 * go in as 16-bit stereo and reach the audio hook as one interleaved float buffer with a running
 * frame total; Received records them. On the simulator the sound arrives while the test waits, so
 * the tests poll with eventually() and read the records under the mutex. Stopping the adapter sets
 * the frame count back and clears the ended state.
 */
#include "Sondel/TQ500DeviceController.h"

#include "Platform/usb/simulated_stream.h"
#include "tests/Sondel/fake_tq500_device.h"
#include "tests/Tavrel/Device/TQ500/session_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

namespace {

using testing_support::eventually;

// What the recorder's hook saw.
struct Received {
    // A static function with a context pointer, because the hook is passed as a plain function and
    // an address.
    static void hook(void *context, const AudioBufferList *list, uint64_t totalFrames) {
        auto *self = static_cast<Received *>(context);
        const AudioBuffer &buffer = list->mBuffers[0];
        const auto *samples = static_cast<const float *>(buffer.mData);
        std::lock_guard<std::mutex> lock(self->mutex);
        // A list with other than one buffer adds 1000, so the later comparisons of the list count
        // fail.
        self->lists += list->mNumberBuffers == 1 ? 1 : 1000;
        self->channels = buffer.mNumberChannels;
        self->bytes = buffer.mDataByteSize;
        self->totals.push_back(totalFrames);
        // Four bytes to a float; both channels are counted, so a block of 400 frames adds 800
        // samples.
        self->samples.insert(self->samples.end(), samples, samples + buffer.mDataByteSize / 4);
    }
    // Takes the lock itself, so it must not be called by code that already holds the mutex.
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return totals.size();
    }
    std::mutex mutex;
    int lists = 0;
    uint32_t channels = 0;
    uint32_t bytes = 0;
    std::vector<uint64_t> totals;
    std::vector<float> samples;
};

class TQ500DeviceControllerOnFakes : public ::testing::Test {
protected:
    testing_support::FakeTQ500Classes classes;
    TQ500DeviceController adapter;
    Received received;
};

TEST_F(TQ500DeviceControllerOnFakes, NameAndTheCaptureFormat) {
    EXPECT_STREQ(TQ500DeviceController::name(), "ZAVRIK TQ500");
    const AudioStreamBasicDescription format = TQ500DeviceController::basicDescription();
    EXPECT_EQ(format.mSampleRate, 48000);
    EXPECT_EQ(format.mFormatID, kAudioFormatLinearPCM);
    // Float (1) and packed (8) of the Core Audio format flags; two channels of 32 bits make the 8
    // bytes of a frame.
    EXPECT_EQ(format.mFormatFlags, 9u);
    EXPECT_EQ(format.mBytesPerPacket, 8u);
    EXPECT_EQ(format.mFramesPerPacket, 1u);
    EXPECT_EQ(format.mBytesPerFrame, 8u);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
    EXPECT_EQ(format.mBitsPerChannel, 32u);
    EXPECT_EQ(format.mReserved, 0u);
}

TEST_F(TQ500DeviceControllerOnFakes, WithoutADeviceStartFailsAndStopDoesNothing) {
    EXPECT_EQ(adapter.start(), -19);
    adapter.stop();
    IOReturn status = kIOReturnSuccess;
    EXPECT_FALSE(adapter.sessionEnded(&status));
    // Plugged in only after the failed start, which must have left the adapter idle for the next
    // stop to pass the device by.
    auto device = classes.plug();
    adapter.stop(); // still idle: the device is not touched
    EXPECT_EQ(device->stops, 0);
}

TEST_F(TQ500DeviceControllerOnFakes, SecondStartOpensNothingAndTheCountRestartsAfterAStop) {
    std::shared_ptr<testing_support::FakeTQ500Device> device = classes.plug();
    adapter.setAudioHook(&Received::hook, &received);
    ASSERT_EQ(adapter.start(), 0);
    EXPECT_EQ(adapter.start(), 0);
    EXPECT_EQ(classes.attachedCount(), 1);
    EXPECT_EQ(device->starts, 1);
    EXPECT_EQ(device->format, 0) << "composite";

    // 800 shorts are 400 stereo frames, and as floats 3,200 bytes.
    const std::vector<short> block(800, 0);
    device->deliver(block);
    device->deliver(block);
    adapter.stop();
    EXPECT_EQ(device->stops, 1);
    EXPECT_EQ(device->hook, nullptr) << "no hook left on the device";
    ASSERT_EQ(adapter.start(), 0);
    device->deliver(block);
    // The total starts at 1, so blocks of 400 frames give 401 and 801; after the stop it starts
    // over and gives 401 again.
    EXPECT_EQ(received.totals, (std::vector<uint64_t>{401, 801, 401}));
    EXPECT_EQ(received.lists, 3);
    EXPECT_EQ(received.channels, 2u);
    EXPECT_EQ(received.bytes, 3200u);
}

TEST_F(TQ500DeviceControllerOnFakes, SamplesBecomeFloatsAndANullHookIsSkipped) {
    auto device = classes.plug();
    ASSERT_EQ(adapter.start(), 0);
    device->deliver({-32768, 16384}); // no hook yet: nothing happens
    adapter.setAudioHook(&Received::hook, &received);
    // A larger block than the conversion buffer's first size grows it.
    std::vector<short> block(4000, 0);
    // Samples are divided by 32768: the lowest becomes exactly -1, while the highest, 32767, stays
    // just below 1.
    block[0] = -32768;
    block[1] = 16384;
    block[3999] = 32767;
    device->deliver(block);
    ASSERT_EQ(received.samples.size(), 4000u);
    EXPECT_EQ(received.samples[0], -1.0f);
    EXPECT_EQ(received.samples[1], 0.5f);
    EXPECT_EQ(received.samples[3999], 32767.0f / 32768.0f);
    // Counted from 1: the frame delivered without a hook, then 2,000.
    EXPECT_EQ(received.totals, (std::vector<uint64_t>{2002}));
}

// On the simulated TQ500, with its tone.
class TQ500DeviceControllerOnTheSimulator : public testing_support::SessionTest {
protected:
    TQ500DeviceControllerOnTheSimulator() {
        sim.setAudioSource(std::make_shared<platform::ToneAudio>());
    }
    TQ500DeviceController adapter;
    Received received;
};

TEST_F(TQ500DeviceControllerOnTheSimulator, ASecondOfSoundArrivesAsFloatListsOfTheTone) {
    adapter.setAudioHook(&Received::hook, &received);
    ASSERT_EQ(adapter.start(), 0);
    // 120 blocks of 400 frames are 48,000 frames, one second, and also what the loop over the
    // samples below needs to stay in range.
    ASSERT_TRUE(eventually([&] { return received.count() >= 120; }));
    adapter.stop();
    IOReturn status = kIOReturnError;
    EXPECT_FALSE(adapter.sessionEnded(&status)) << "stopped, not ended by itself";

    // Held to the end of the test, after the stop and the last call of count(), which would lock
    // the same mutex again.
    std::lock_guard<std::mutex> lock(received.mutex);
    EXPECT_EQ(received.lists, static_cast<int>(received.totals.size()));
    EXPECT_EQ(received.bytes, 3200u);
    // A lost or repeated block would break the even steps of 401, 801, 1,201.
    for (size_t i = 0; i < received.totals.size(); ++i)
        ASSERT_EQ(received.totals[i], 1 + 400 * (i + 1)) << "block " << i;
    // The tone at the frames the session counted: 1 kHz, a quarter of full
    // scale, both channels alike. Where the stream starts on the tone is the
    // bus's business: find the phase from the first frames.
    platform::ToneAudio tone;
    // At 48,000 Hz a 1 kHz tone repeats after 48 frames, so one period is enough and the index
    // wraps around it.
    std::vector<int16_t> reference(2 * 48);
    tone.fillFrames(0, 48, reference.data());
    // 48 stands for not found, as the shifts run from 0 to 47.
    size_t offset = 48;
    for (size_t shift = 0; shift < 48 && offset == 48; ++shift) {
        bool match = true;
        // Eight frames in a row settle the phase: a sine takes most values twice in a period, but
        // once rising and once falling.
        for (size_t i = 0; i < 8 && match; ++i)
            match = std::fabs(received.samples[2 * i] -
                              reference[2 * ((i + shift) % 48)] / 32768.0f) < 1e-6f;
        if (match)
            offset = shift;
    }
    ASSERT_LT(offset, 48u) << "the sound is not the simulator's tone";
    for (size_t frame = 0; frame < 48000; ++frame) {
        const float expected = reference[2 * ((frame + offset) % 48)] / 32768.0f;
        ASSERT_NEAR(received.samples[2 * frame], expected, 1e-6f) << "frame " << frame;
        ASSERT_EQ(received.samples[2 * frame + 1], received.samples[2 * frame]) << frame;
    }
}

TEST_F(TQ500DeviceControllerOnTheSimulator, AnotherProgramHoldingTheDeviceIsReported) {
    sim.setOpenedByAnotherProgram(true);
    adapter.setAudioHook(&Received::hook, &received);
    ASSERT_EQ(adapter.start(), 0) << "the device is opened by the session, later";
    IOReturn status = kIOReturnSuccess;
    testing::internal::CaptureStderr();
    const bool ended = eventually([&] { return adapter.sessionEnded(&status); });
    EXPECT_TRUE(adapter.sessionEnded(&status)) << "the answer stays";
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(status, kIOReturnExclusiveAccess);
    // The state was polled repeatedly, and the exact match shows that the end was logged once.
    EXPECT_EQ(logged, "ZAVRIK TQ500: the capture session ended: kIOReturnExclusiveAccess\n");
    EXPECT_EQ(received.count(), 0u);
    adapter.stop();
    // The stop clears the ended state, which asking for it does not.
    EXPECT_FALSE(adapter.sessionEnded(&status));
}

TEST_F(TQ500DeviceControllerOnTheSimulator, DeviceLeavingEndsTheSessionWithNoDevice) {
    adapter.setAudioHook(&Received::hook, &received);
    ASSERT_EQ(adapter.start(), 0);
    // Waits until sound is flowing, so that the device leaves a running session.
    ASSERT_TRUE(eventually([&] { return received.count() >= 5; }));
    std::atomic<int> notices{0};
    // Registered before the device is unplugged, or the notice could be missed. It is declared
    // after the counter that it refers to and so is removed first.
    platform::ObserverRegistration observer(platform::NotificationCenter::defaultCenter(),
                                            RKDeviceDidDisconnectNotification, nullptr,
                                            [&](const platform::Notification &) { ++notices; });
    testing::internal::CaptureStderr();
    sim.unplug();
    IOReturn status = kIOReturnSuccess;
    const bool ended = eventually([&] { return adapter.sessionEnded(&status); });
    // Ends the capture before the ASSERT can leave the test; the text itself is not checked.
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(status, kIOReturnNoDevice);
    EXPECT_EQ(notices.load(), 1);
    adapter.stop();
}

} // namespace
