/*
 * Tests the simulated audio hardware in both of its modes: devices whose cycles the test runs by
 * hand, and devices with an IO thread of their own. IO procedures leave what they see in a
 * Context, which the tests read for call counts, the peak and the result of a stop. The usual
 * order is to add a device, create a procedure, start it, run or await cycles, then stop. Further
 * tests cover clock delay and drift, removal during a stop, device list listeners and the life of
 * device IDs.
 */
#include "Platform/audio/virtual_audio_hardware.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

using namespace platform;
using namespace std::chrono_literals;

// Without ownThread nothing happens until the test calls runIOCycles or runIOCyclesUntil, which
// makes the number of cycles exact.
VirtualDeviceSettings device(AudioDirection direction, bool ownThread = false) {
    VirtualDeviceSettings settings;
    settings.name = settings.uid = direction == AudioDirection::Input ? "in" : "out";
    settings.direction = direction;
    settings.runsOwnIOThread = ownThread;
    return settings;
}

// The procedure needs hardware, device and proc to call back into the hardware, so a test that
// lets it do so fills them in before the first cycle.
struct Context {
    VirtualAudioHardware *hardware = nullptr;
    AudioDeviceID device = kAudioObjectUnknown;
    AudioDeviceIOProcID proc = 0;
    // Starts as success, so a stop that was never tried cannot pass for a refused one.
    OSStatus stopFromInside = kAudioHardwareNoError;
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    // Not atomic: read it only after the procedure has been stopped.
    float peak = 0.0f;
};

void recordingProc(AudioDeviceID, const AudioBufferList *input, const AudioTimeStamp *,
                   AudioBufferList *output, const AudioTimeStamp *, void *clientData) {
    auto *context = static_cast<Context *>(clientData);
    context->inside = true;
    if (input) {
        const auto *samples = static_cast<const float *>(input->mBuffers[0].mData);
        for (uint32_t i = 0; i < input->mBuffers[0].mDataByteSize / 4; ++i)
            context->peak = std::max(context->peak, std::fabs(samples[i]));
    }
    // Only the first cycle of an output tries to stop its own procedure; calls is raised further
    // down, so it is still 0 here.
    if (output && context->calls == 0)
        context->stopFromInside = context->hardware->stopDevice(context->device, context->proc);
    // Keeps the procedure inside for a while, which makes a stop that returns too early likely to
    // be caught by the inside flag.
    std::this_thread::sleep_for(1ms);
    ++context->calls;
    context->inside = false;
}

TEST(VirtualAudioHardware, StoppingFromInsideTheIOProcedureIsRefused) {
    VirtualAudioHardware hardware;
    Context context;
    context.hardware = &hardware;
    context.device = hardware.addDevice(device(AudioDirection::Output));
    ASSERT_EQ(hardware.createIOProcID(context.device, &recordingProc, &context, context.proc), 0);
    ASSERT_EQ(hardware.startDevice(context.device, context.proc), 0);
    // The second cycle shows that the refused stop left the procedure started.
    hardware.runIOCycles(context.device, 2);
    EXPECT_EQ(context.stopFromInside, kAudioHardwareIllegalOperationError);
    EXPECT_EQ(context.calls, 2);
    EXPECT_EQ(hardware.startedIOProcCount(context.device), 1);
}

TEST(VirtualAudioHardware, OwnIOThreadRunsInRealTimeAndStopsBeforeStopReturns) {
    VirtualAudioHardware hardware;
    Context context;
    context.hardware = &hardware;
    context.device = hardware.addDevice(device(AudioDirection::Input, true));
    ASSERT_EQ(hardware.createIOProcID(context.device, &recordingProc, &context, context.proc), 0);
    ASSERT_EQ(hardware.startDevice(context.device, context.proc), 0);
    // Waits for three calls but gives up after 1000 sleeps of at least a millisecond each.
    for (int i = 0; i < 1000 && context.calls < 3; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(hardware.stopDevice(context.device, context.proc), 0);
    // stopDevice must not return while a call is in progress, so the flag has to be down already,
    // with no further waiting.
    EXPECT_FALSE(context.inside);
    const int calls = context.calls;
    EXPECT_GE(calls, 3);
    // Time in which a thread that was still running could add calls to the count just taken.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(context.calls, calls);
    EXPECT_NEAR(context.peak, 0.5f, 0.01f) << "the input's tone";
}

// Does nothing but count, so that a thousand cycles in a row take hardly any time.
void countingProc(AudioDeviceID, const AudioBufferList *, const AudioTimeStamp *, AudioBufferList *,
                  const AudioTimeStamp *, void *clientData) {
    ++static_cast<Context *>(clientData)->calls;
}

// Cycles of 480 frames at 48 kHz are 10 ms apart on a true clock.
TEST(VirtualAudioHardware, ADeviceClockStartsLateAndDrifts) {
    struct Case {
        const char *meaning;
        double startDelay, drift, until;
        int cycles;
    };
    // The first cycle falls on the start itself, so the count is one more than the whole periods
    // that fit. Until 1.005 s there are 100 periods of 10 ms and thus 101 cycles; a start one
    // second late leaves 0.505 s of the 1.505, giving 51. Drift scales the rate: 100 × 0.988 ×
    // 10.005 is 988.5, giving 989, and 100 × 1.012 × 10.005 is 1012.5, giving 1013. The end times
    // lie between two cycles, so rounding cannot tip a count.
    const Case cases[] = {
        {"a true clock", 0.0, 0.0, 1.005, 101},
        {"a second late", 1.0, 0.0, 1.505, 51},
        {"nothing before the start delay", 1.0, 0.0, 0.999, 0},
        {"1.2 % slow: 98.8 cycles a second", 0.0, -0.012, 10.005, 989},
        {"1.2 % fast", 0.0, 0.012, 10.005, 1013},
    };
    for (const Case &c : cases) {
        VirtualAudioHardware hardware;
        Context context;
        VirtualDeviceSettings settings = device(AudioDirection::Output);
        // Equal limits leave 480 frames as the only buffer size, on which the counts in the table
        // depend.
        settings.bufferFrameSizeRange = {480, 480};
        settings.startDelay = c.startDelay;
        settings.clockDrift = c.drift;
        const AudioDeviceID out = hardware.addDevice(settings);
        ASSERT_EQ(hardware.createIOProcID(out, &countingProc, &context, context.proc), 0);
        ASSERT_EQ(hardware.startDevice(out, context.proc), 0);
        EXPECT_EQ(hardware.runIOCyclesUntil(out, c.until), c.cycles) << c.meaning;
        // The limit is a point on the device's clock, not a duration: asking for the same one
        // again finds nothing left to run.
        EXPECT_EQ(hardware.runIOCyclesUntil(out, c.until), 0) << c.meaning << ": run once";
        EXPECT_EQ(context.calls, c.cycles) << c.meaning;
    }
}

TEST(VirtualAudioHardware, OwnIOThreadWaitsForTheStartDelay) {
    VirtualAudioHardware hardware;
    Context context;
    VirtualDeviceSettings settings = device(AudioDirection::Output, true);
    settings.startDelay = 0.2;
    const AudioDeviceID out = hardware.addDevice(settings);
    ASSERT_EQ(hardware.createIOProcID(out, &countingProc, &context, context.proc), 0);
    // Taken before the start, so the measured time covers the whole delay. A slow machine can only
    // lengthen it, which the lower bound tolerates.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(hardware.startDevice(out, context.proc), 0);
    while (context.calls == 0 && std::chrono::steady_clock::now() - started < 5s)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    ASSERT_EQ(hardware.stopDevice(out, context.proc), 0);
}

// A device pulled out while its owner stops it: both stops wait for the IO
// thread, and neither joins it twice.
TEST(VirtualAudioHardware, ARemovalDuringAStopOfTheSameProcedureEndsBoth) {
    // Which of the two calls gets there first varies from run to run, so the race is tried
    // repeatedly.
    for (int round = 0; round < 20; ++round) {
        VirtualAudioHardware hardware;
        Context context;
        context.hardware = &hardware;
        context.device = hardware.addDevice(device(AudioDirection::Input, true));
        ASSERT_EQ(hardware.createIOProcID(context.device, &recordingProc, &context, context.proc),
                  0);
        ASSERT_EQ(hardware.startDevice(context.device, context.proc), 0);
        // A first call proves that the IO thread is running, so there is something for both calls
        // to stop.
        for (int i = 0; i < 1000 && context.calls < 1; ++i)
            std::this_thread::sleep_for(1ms);
        // The result is not checked: depending on who wins, the device may already be gone when
        // this call arrives.
        std::thread owner([&] { hardware.destroyIOProcID(context.device, context.proc); });
        hardware.removeDevice(context.device);
        // The other thread uses hardware and context by reference and must end before this round
        // destroys them.
        owner.join();
        EXPECT_FALSE(context.inside);
    }
}

void countingListener(void *clientData) {
    ++*static_cast<std::atomic<int> *>(clientData);
}

TEST(VirtualAudioHardware, ListenersHearEveryChangeUntilRemoved) {
    VirtualAudioHardware hardware;
    std::atomic<int> heard{0};
    // A listener is known by its function and client data together; the same pair is needed to
    // remove it.
    ASSERT_EQ(hardware.addDeviceListListener(&countingListener, &heard), 0);
    const auto id = hardware.addDevice(device(AudioDirection::Input));
    hardware.removeDevice(id);
    // One notice for the addition and one for the removal, both delivered by the time those calls
    // have returned.
    EXPECT_EQ(heard, 2);
    ASSERT_EQ(hardware.removeDeviceListListener(&countingListener, &heard), 0);
    hardware.addDevice(device(AudioDirection::Input));
    EXPECT_EQ(heard, 2);
    // The pair is no longer registered, so removing it again is an error, not a silent success.
    EXPECT_NE(hardware.removeDeviceListListener(&countingListener, &heard), 0);
}

TEST(VirtualAudioHardware, RemovedDevicesAreGoneAndTheirIDsAreNotReused) {
    VirtualAudioHardware hardware;
    const auto first = hardware.addDevice(device(AudioDirection::Output));
    hardware.removeDevice(first);
    double rate = 0;
    EXPECT_EQ(hardware.getNominalSampleRate(first, rate), kAudioHardwareBadDeviceError);
    // Starts at a value other than unknown, so the check below proves that the call wrote to it.
    // Having no device left is reported through the ID, not as an error.
    AudioDeviceID fallback = 1;
    EXPECT_EQ(hardware.getDefaultDevice(AudioDirection::Output, fallback), 0);
    EXPECT_EQ(fallback, kAudioObjectUnknown);
    const auto second = hardware.addDevice(device(AudioDirection::Output));
    // IDs keep growing, so an old ID held somewhere cannot come to mean a newer device.
    EXPECT_GT(second, first);
}

} // namespace
