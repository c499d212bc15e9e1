/*
 * Tests the audio input, output and stream wrappers against simulated hardware, so no real device
 * is needed. The fixture installs that hardware for the length of a test; a test then adds
 * devices, wraps them by ID, and compares what the wrapper reports with what the hardware holds.
 * Faults switched on in the hardware show how failed calls are logged and survived. For running
 * audio, a counting delegate receives the cycles, which the test either drives by hand or leaves
 * to the device's own thread.
 */
#include "Tavrel/AV/AHLAudioDevice.h"

#include "Platform/app/notification_center.h"
#include "Platform/audio/virtual_audio_hardware.h"
#include "tests/support/program_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <regex>
#include <thread>

namespace {

using platform::AudioDirection;
using platform::VirtualAudioHardware;
using platform::VirtualDeviceSettings;
using platform::VirtualFault;
using testing_support::ProgramLogCapture;

// Builds the settings of an output device. The UID is derived before the name is moved away, since
// a moved-from string can no longer be relied on; "Speakers" thus gets "Speakers-uid", the form
// the UID lookups below expect.
VirtualDeviceSettings output(std::string name, double rate = 48000.0,
                             platform::AudioValueRange range = {14, 4096}) {
    VirtualDeviceSettings settings;
    settings.uid = name + "-uid";
    settings.name = std::move(name);
    settings.direction = AudioDirection::Output;
    settings.sampleRate = rate;
    settings.bufferFrameSizeRange = range;
    return settings;
}

VirtualDeviceSettings input(std::string name, double rate = 48000.0) {
    VirtualDeviceSettings settings = output(std::move(name), rate);
    settings.direction = AudioDirection::Input;
    return settings;
}

class AHLAudioDeviceTest : public ::testing::Test {
protected:
    // Asks the hardware rather than the wrapper, so a test sees the size that really took effect.
    // If the query fails, the test is marked failed but continues, because a function that returns
    // a value cannot use the ASSERT macros.
    uint32_t bufferFrames(platform::AudioDeviceID id) {
        uint32_t frames = 0;
        EXPECT_EQ(hardware.getBufferFrameSize(id, frames), 0);
        return frames;
    }

    ProgramLogCapture log;
    VirtualAudioHardware hardware;
    // Must stay declared after the hardware it refers to: members are destroyed in reverse order,
    // so the installation ends while the hardware still exists.
    platform::ScopedAudioHardware installed{hardware};
};

TEST_F(AHLAudioDeviceTest, SizesTheIOBufferToAboutTenMilliseconds) {
    // The expected size is a hundredth of the rate, clamped to the device's range. At 44100 Hz
    // that is 441 frames, raised to 512 when the range starts there; at 48000 Hz it is 480, cut to
    // 256 when the range ends there.
    struct Case {
        const char *meaning;
        double rate;
        platform::AudioValueRange range;
        uint32_t frames;
    } cases[] = {
        {"48 kHz inside 14..4096", 48000, {14, 4096}, 480},
        {"44.1 kHz inside the range", 44100, {14, 4096}, 441},
        {"range minimum 512 wins", 44100, {512, 4096}, 512},
        {"range maximum 256 wins", 48000, {14, 256}, 256},
        {"96 kHz", 96000, {14, 4096}, 960},
    };
    for (const Case &c : cases) {
        const auto id = hardware.addDevice(output(c.meaning, c.rate, c.range));
        // Creating the wrapper is what sets the buffer size. The object is dropped at once, and
        // the size is then read back from the hardware.
        ASSERT_NE(AHLAudioOutput::initWithDeviceID(id), nullptr) << c.meaning;
        EXPECT_EQ(bufferFrames(id), c.frames) << c.meaning;
    }
}

TEST_F(AHLAudioDeviceTest, DefaultOutputOfFortyEightKilohertzGetsFourHundredEightyFrames) {
    // Added first so that a wrapper which simply took the first output would fail the test.
    hardware.addDevice(output("Other"));
    const auto id = hardware.addDevice(output("Speakers"));
    hardware.setDefaultDevice(AudioDirection::Output, id);
    const auto device = AHLAudioOutput::defaultDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->deviceID(), id);
    EXPECT_EQ(device->name(), "Speakers");
    EXPECT_EQ(device->UID(), "Speakers-uid");
    EXPECT_FALSE(device->isInput());
    EXPECT_EQ(bufferFrames(id), 480u);
}

TEST_F(AHLAudioDeviceTest, ClassOperationsKeepToTheirDirection) {
    const auto speakers = hardware.addDevice(output("Speakers"));
    const auto microphone = hardware.addDevice(input("Microphone"));
    const auto line = hardware.addDevice(input("Line In"));
    auto silent = input("No Stream");
    // An input device without a stream must not be listed, hence two inputs below although three
    // were added.
    silent.hasStream = false;
    hardware.addDevice(silent);

    const auto inputs = AHLAudioInput::allDevices();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0]->deviceID(), microphone);
    EXPECT_EQ(inputs[1]->deviceID(), line);
    ASSERT_EQ(AHLAudioOutput::allDevices().size(), 1u);

    // No default was set in this test; the hardware then reports the first input added.
    EXPECT_EQ(AHLAudioInput::defaultDevice()->deviceID(), microphone);
    EXPECT_EQ(AHLAudioInput::deviceWithUID("Line In-uid")->deviceID(), line);
    EXPECT_EQ(AHLAudioInput::deviceWithUID("Speakers-uid"), nullptr);
    EXPECT_EQ(AHLAudioOutput::deviceWithUID("Speakers-uid")->deviceID(), speakers);
    EXPECT_EQ(AHLAudioOutput::deviceWithUID("nothing"), nullptr);
    EXPECT_EQ(AHLAudioOutput::initWithDeviceID(platform::kAudioObjectUnknown), nullptr);
    // An ID of the wrong direction gives null, just like an unknown ID.
    EXPECT_EQ(AHLAudioOutput::initWithDeviceID(microphone), nullptr);
    // A lookup that finds nothing is an ordinary result, not a failed platform call, so it must
    // leave no log line.
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(AHLAudioDeviceTest, DeviceWithIODeviceFindsTheAudioHardwareBelowARegistryEntry) {
    auto usb = input("USB Audio");
    usb.registryPath = "/sys/devices/pci0000:00/usb1/1-2/1-2:1.0/sound/card1";
    const auto id = hardware.addDevice(usb);
    // The path asked for is an ancestor of the device's own registry path. The sibling 1-3 below
    // must not match, and neither must the output class, because the device is an input.
    const auto device = AHLAudioInput::deviceWithIODevice("/sys/devices/pci0000:00/usb1/1-2");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->deviceID(), id);
    EXPECT_EQ(AHLAudioInput::deviceWithIODevice("/sys/devices/pci0000:00/usb1/1-3"), nullptr);
    EXPECT_EQ(AHLAudioOutput::deviceWithIODevice("/sys/devices/pci0000:00/usb1/1-2"), nullptr);
}

TEST_F(AHLAudioDeviceTest, EqualityAndHashFollowClassAndDevice) {
    const auto id = hardware.addDevice(output("Speakers"));
    const auto other = hardware.addDevice(output("Other"));
    auto a = AHLAudioOutput::initWithDeviceID(id);
    auto b = AHLAudioOutput::initWithDeviceID(id);
    auto c = AHLAudioOutput::initWithDeviceID(other);
    EXPECT_TRUE(a->isEqual(*b));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->isEqual(*c));

    // A device that works both ways is one input and one output object.
    auto both = input("Headset");
    both.duplex = true;
    const auto headset = hardware.addDevice(both);
    auto in = AHLAudioInput::initWithDeviceID(headset);
    auto out = AHLAudioOutput::initWithDeviceID(headset);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    // Both wrappers hold the same device ID, so only the class tells them apart. Equality is
    // checked from each side, as it has to be symmetric.
    EXPECT_FALSE(in->isEqual(*out));
    EXPECT_FALSE(out->isEqual(*in));
}

TEST_F(AHLAudioDeviceTest, DescriptionNamesClassAddressNameIDAndDirection) {
    auto settings = input("Built-in Microphone");
    hardware.addDevice(settings);
    const auto device = AHLAudioInput::allDevices().at(0);
    char address[32];
    // The description contains the object's own address, so the expected text can only be put
    // together at run time.
    snprintf(address, sizeof address, "%p", static_cast<const void *>(device.get()));
    const std::string expected = std::string("<AHLAudioInput ") + address +
                                 ": Built-in Microphone (" + std::to_string(device->deviceID()) +
                                 ", In)>";
    EXPECT_EQ(device->description(), expected);
    const auto stream = device->stream();
    ASSERT_NE(stream, nullptr);
    snprintf(address, sizeof address, "%p", static_cast<const void *>(stream.get()));
    EXPECT_EQ(stream->description(), std::string("<AHLAudioStream ") + address + ": " +
                                         std::to_string(stream->streamID()) + ">");
}

TEST_F(AHLAudioDeviceTest, SetNameOverridesTheDeviceNameUntilCleared) {
    const auto id = hardware.addDevice(output("Speakers"));
    auto device = AHLAudioOutput::initWithDeviceID(id);
    device->setName("Monitor");
    EXPECT_EQ(device->name(), "Monitor");
    device->setName(std::nullopt);
    EXPECT_EQ(device->name(), "Speakers");
}

TEST_F(AHLAudioDeviceTest, StreamFormatIsStereoFloatAtTheDeviceRate) {
    const auto id = hardware.addDevice(output("Speakers", 44100));
    const auto format = AHLAudioOutput::initWithDeviceID(id)->stream()->basicDescription();
    EXPECT_EQ(format.mSampleRate, 44100);
    EXPECT_EQ(format.mFormatID, kAudioFormatLinearPCM);
    EXPECT_EQ(format.mFormatFlags, 9u);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
    // Two channels of 4-byte floats make 8 bytes per frame.
    EXPECT_EQ(format.mBytesPerFrame, 8u);
}

// One failing platform call: its log line and what the operation did next.
TEST_F(AHLAudioDeviceTest, FailingPlatformCallsAreLoggedAndTheOperationGoesOn) {
    // The range starts at 512, above the 441 frames that 44100 Hz would give, so the fallback size
    // is a value the range alone explains.
    const auto id = hardware.addDevice(output("Speakers", 44100, {512, 4096}));
    hardware.setFault(VirtualFault::SampleRate, true, id);
    auto device = AHLAudioOutput::initWithDeviceID(id);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(bufferFrames(id), 512u) << "an unreadable rate leaves the range's minimum";

    hardware.setFault(VirtualFault::SampleRate, false, id);
    // With the range unreadable, both limits stay 0 and the frame count is clamped to 0. This one
    // initialization therefore logs two lines, the failed range query and the refused buffer size,
    // yet still returns an object.
    hardware.setFault(VirtualFault::BufferFrameSizeRange, true, id);
    ASSERT_NE(AHLAudioOutput::initWithDeviceID(id), nullptr);

    hardware.setFault(VirtualFault::StreamFormat, true, id);
    // A failed format query yields a zeroed description instead of stale or partial values.
    const AudioStreamBasicDescription format = device->stream()->basicDescription();
    EXPECT_EQ(format.mSampleRate, 0.0);
    EXPECT_EQ(format.mFormatID, 0u);
    EXPECT_EQ(format.mChannelsPerFrame, 0u);
    EXPECT_EQ(format.mBytesPerFrame, 0u);

    const std::string what = "Unknown error 2003329396 (what)";
    // The patterns stand in the order in which the calls fail, and accept any source line number.
    // Only the first 14 characters of the error text, "Unknown error ", go into the first pattern:
    // the parentheses in the full text would act as a regex group. The complete text is searched
    // for literally at the end.
    const std::regex expected[] = {
        std::regex(R"(AHLAudioDevice::initWithDeviceID:\d+ )"
                   R"(mHardware\.getNominalSampleRate\(_deviceID, rate\): )" +
                   what.substr(0, 14) + ".*"),
        std::regex(R"(AHLAudioDevice::initWithDeviceID:\d+ )"
                   R"(mHardware\.getBufferFrameSizeRange\(_deviceID, range\): Unknown error .*)"),
        // The range gave 0 frames, which the device refuses: also logged.
        std::regex(R"(AHLAudioDevice::initWithDeviceID:\d+ )"
                   R"(mHardware\.setBufferFrameSize\(_deviceID, frames\): Unknown error .*)"),
        std::regex(R"(AHLAudioStream::basicDescription:\d+ )"
                   R"(hardware\.getStreamVirtualFormat\(_streamID, format\): Unknown error .*)"),
    };
    const auto lines = log.messages();
    // Has to stop the test on a mismatch, since the loop below indexes the patterns by log line.
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], expected[i])) << lines[i];
    EXPECT_NE(lines[0].find(what), std::string::npos) << lines[0];
}

TEST_F(AHLAudioDeviceTest, UnreadableListsAndDefaultsGiveNothing) {
    hardware.addDevice(output("Speakers"));
    hardware.setFault(VirtualFault::DeviceList, true);
    hardware.setFault(VirtualFault::DefaultDevice, true);
    EXPECT_TRUE(AHLAudioOutput::allDevices().empty());
    EXPECT_EQ(AHLAudioOutput::defaultDevice(), nullptr);
    // One line for each failed query, the device list and the default device.
    EXPECT_EQ(log.messages().size(), 2u);
}

// Records which device called and how much data it handed over. An output request is filled with
// 0.25, which a float holds exactly, so captured samples can be compared for equality.
struct CountingDelegate : AHLAudioDeviceDelegate {
    void audioInputDidReceiveBufferList(AHLAudioInput *device, const AudioBufferList *list,
                                        const AudioTimeStamp *) override {
        inputDevice = device;
        // A frame is two 4-byte floats, hence 8 bytes.
        inputFrames += list->mBuffers[0].mDataByteSize / 8;
        ++inputCalls;
    }
    void audioOutputDidRequestBufferList(AHLAudioOutput *device, AudioBufferList *list,
                                         const AudioTimeStamp *) override {
        outputDevice = device;
        auto *samples = static_cast<float *>(list->mBuffers[0].mData);
        for (uint32_t i = 0; i < list->mBuffers[0].mDataByteSize / 4; ++i)
            samples[i] = 0.25f;
        ++outputCalls;
    }
    // The counters are atomic because a device may run its cycles on a thread of its own while the
    // test polls. The plain fields below are read only in the test that drives the cycles itself.
    std::atomic<int> inputCalls{0};
    std::atomic<int> outputCalls{0};
    AHLAudioInput *inputDevice = nullptr;
    AHLAudioOutput *outputDevice = nullptr;
    size_t inputFrames = 0;
};

TEST_F(AHLAudioDeviceTest, StartedDevicesHandEveryCycleToTheirDelegate) {
    const auto outID = hardware.addDevice(output("Speakers"));
    const auto inID = hardware.addDevice(input("Microphone"));
    auto out = AHLAudioOutput::initWithDeviceID(outID);
    auto in = AHLAudioInput::initWithDeviceID(inID);
    CountingDelegate delegate;
    out->setDelegate(&delegate);
    in->setDelegate(&delegate);
    ASSERT_TRUE(out->start());
    ASSERT_TRUE(in->start());
    hardware.runIOCycles(outID, 3);
    hardware.runIOCycles(inID, 2);
    EXPECT_EQ(delegate.outputCalls, 3);
    EXPECT_EQ(delegate.outputDevice, out.get());
    // Three cycles of 480 stereo frames give 2880 samples, all of them written by the delegate.
    EXPECT_EQ(hardware.capturedOutput(outID), std::vector<float>(3 * 480 * 2, 0.25f));
    EXPECT_EQ(delegate.inputCalls, 2);
    EXPECT_EQ(delegate.inputDevice, in.get());
    EXPECT_EQ(delegate.inputFrames, 2u * 480u);

    // Without a delegate the cycles still run; nothing is called.
    out->setDelegate(nullptr);
    hardware.runIOCycles(outID, 1);
    EXPECT_EQ(delegate.outputCalls, 3);
}

TEST_F(AHLAudioDeviceTest, StartTwiceRegistersOneProcedureAndStopTwiceIsHarmless) {
    const auto id = hardware.addDevice(output("Speakers"));
    auto device = AHLAudioOutput::initWithDeviceID(id);
    EXPECT_TRUE(device->start());
    EXPECT_TRUE(device->start());
    EXPECT_EQ(hardware.ioProcCount(id), 1);
    // A second start succeeds without registering again; otherwise each cycle would reach the
    // delegate twice.
    EXPECT_EQ(hardware.startedIOProcCount(id), 1);
    device->stop();
    device->stop();
    EXPECT_EQ(hardware.ioProcCount(id), 0);
    EXPECT_TRUE(log.messages().empty());

    // A device that refuses to start leaves nothing registered.
    hardware.setFault(VirtualFault::Start, true, id);
    EXPECT_FALSE(device->start());
    // The procedure is registered before the device is started, so a refused start has to take the
    // registration back.
    EXPECT_EQ(hardware.ioProcCount(id), 0);
    hardware.setFault(VirtualFault::CreateIOProc, true, id);
    EXPECT_FALSE(device->start());
    EXPECT_TRUE(log.messages().empty()) << "start reports by its result only";
}

TEST_F(AHLAudioDeviceTest, DestroyingAStartedDeviceStopsIt) {
    auto settings = output("Speakers");
    // Cycles now come from the device's own thread, so the test never calls for them.
    settings.runsOwnIOThread = true;
    const auto id = hardware.addDevice(settings);
    // Declared outside the block so that it outlives the device, whose thread calls it until the
    // device is destroyed.
    CountingDelegate delegate;
    {
        auto device = AHLAudioOutput::initWithDeviceID(id);
        device->setDelegate(&delegate);
        ASSERT_TRUE(device->start());
        // Waits for the first callback, but for no more than about a second (500 sleeps of 2 ms),
        // so a device that never runs fails the test instead of hanging it.
        for (int i = 0; i < 500 && delegate.outputCalls == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const int calls = delegate.outputCalls;
    EXPECT_GT(calls, 0);
    EXPECT_EQ(hardware.ioProcCount(id), 0);
    // A buffer of 480 frames at 48 kHz lasts 10 ms, so this pause spans about three periods in
    // which a procedure still running would raise the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(delegate.outputCalls, calls);
}

TEST_F(AHLAudioDeviceTest, DeviceListChangesPostTheNoticeOncePerChange) {
    AHLAudioOutput::allDevices(); // the layer's first use installs its listener
    std::atomic<int> posts{0};
    platform::ObserverRegistration observer(platform::NotificationCenter::defaultCenter(),
                                            platform::AHLAudioHardwareDevicesDidChangeNotification,
                                            AHLAudioDevice::classIdentity(),
                                            [&](const platform::Notification &) { ++posts; });
    const auto id = hardware.addDevice(input("USB Audio"));
    // The count is read straight after the change, so the notice has to be delivered before the
    // hardware call returns.
    EXPECT_EQ(posts, 1);
    hardware.removeDevice(id);
    EXPECT_EQ(posts, 2);
    AHLAudioInput::allDevices(); // a second use installs nothing more
    hardware.addDevice(input("USB Audio"));
    // With a second listener installed, this one change would post twice and the count would be 4.
    EXPECT_EQ(posts, 3);
}

} // namespace
