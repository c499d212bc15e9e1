/*
 * Checks that an environment variable makes the process-wide audio hardware a virtual one whose
 * devices run without help. The test looks up the default input and output, attaches one IO
 * procedure to each and polls their shared counters until both have run three cycles or ten
 * seconds have passed. The input's tone is then judged by its peak.
 */
#include "Platform/audio/audio_hardware.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

using namespace platform;
using namespace std::chrono_literals;

// Written on the IO side and polled by the test thread, hence the atomics.
struct Peak {
    std::atomic<float> value{0.0f};
    std::atomic<int> cycles{0};
};

// Serves both directions: the buffer list of the side a device does not have is null. Samples are
// 32-bit floats, so the byte size divided by 4 is their number.
void peakProc(AudioDeviceID, const AudioBufferList *input, const AudioTimeStamp *,
              AudioBufferList *output, const AudioTimeStamp *, void *clientData) {
    auto *peak = static_cast<Peak *>(clientData);
    if (input) {
        const auto *samples = static_cast<const float *>(input->mBuffers[0].mData);
        float highest = peak->value;
        for (uint32_t i = 0; i < input->mBuffers[0].mDataByteSize / 4; ++i)
            highest = std::max(highest, std::fabs(samples[i]));
        peak->value = highest;
    }
    if (output)
        std::fill_n(static_cast<float *>(output->mBuffers[0].mData),
                    output->mBuffers[0].mDataByteSize / 4, 0.1f);
    // Counted last, so that a test that sees three cycles also sees the peak of those three.
    ++peak->cycles;
}

// Run alone (as ctest runs each test): the choice is read at the first use
// of the default hardware in the process.
TEST(AudioBackendChoice, VirtualGivesAToneInputAndAnOutputThatPlayByThemselves) {
    testing_support::ScopedEnv choice("SUITE_AUDIO_BACKEND", "virtual");
    AudioHardware &hardware = audioHardware();

    AudioDeviceID input = kAudioObjectUnknown, output = kAudioObjectUnknown;
    ASSERT_EQ(hardware.getDefaultDevice(AudioDirection::Input, input), kAudioHardwareNoError);
    ASSERT_EQ(hardware.getDefaultDevice(AudioDirection::Output, output), kAudioHardwareNoError);
    std::string inputName, outputName;
    hardware.getDeviceName(input, inputName);
    hardware.getDeviceName(output, outputName);
    EXPECT_EQ(inputName, "Virtual Tone Input");
    EXPECT_EQ(outputName, "Virtual Output");
    bool settable = false;
    EXPECT_EQ(hardware.isInputVolumeSettable(input, 0, settable), kAudioHardwareNoError);
    EXPECT_TRUE(settable);

    Peak heard, played;
    AudioDeviceIOProcID inputProc = 0, outputProc = 0;
    ASSERT_EQ(hardware.createIOProcID(input, &peakProc, &heard, inputProc), kAudioHardwareNoError);
    ASSERT_EQ(hardware.createIOProcID(output, &peakProc, &played, outputProc),
              kAudioHardwareNoError);
    hardware.startDevice(input, inputProc);
    hardware.startDevice(output, outputProc);
    // The limit only keeps a device that never runs from hanging the test; the EXPECT_GE lines
    // below then report it.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while ((heard.cycles < 3 || played.cycles < 3) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    // The procedures hold pointers to heard and played, which are local to this test, so they are
    // destroyed before those go out of scope.
    hardware.destroyIOProcID(input, inputProc);
    hardware.destroyIOProcID(output, outputProc);
    EXPECT_GE(heard.cycles, 3);
    EXPECT_GE(played.cycles, 3);
    EXPECT_NEAR(heard.value, 0.25f, 0.01f);
}

} // namespace
