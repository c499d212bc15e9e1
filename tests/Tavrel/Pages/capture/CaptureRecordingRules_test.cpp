// Page 7's rules: the device it looks for, the picture's rectangle in the
// preview, the gain of the slider, the meters and the four-character
// codes of its log lines.

#include "Tavrel/Pages/CaptureRecordingRules.h"

#include "Platform/capture/virtual_capture_backend.h"
#include "Tavrel/Wizard/WizardState.h"

#include <gtest/gtest.h>

namespace {

using namespace tavrel;

TEST(CaptureRecordingRules, TheWantedNameFollowsTheModelAndMatchesBySubstring) {
    platform::VirtualCaptureBackend backend;
    auto named = [&](const char *name) {
        platform::VirtualCaptureDeviceSettings settings;
        settings.name = name;
        return backend.addDevice(settings);
    };
    const std::vector<platform::CaptureDeviceRef> devices{
        named("Webcam"), named("x ZAVRIK TQ300 y"), named("ZAVRIK LM52"), named("zavrik lm52")};
    struct Case {
        int64_t model;
        const char *wanted;
        int index;
    };
    const Case cases[] = {
        {kDeviceLM52, "ZAVRIK LM52", 2},    {kDeviceTQ300, "ZAVRIK TQ300", 1},
        {kDeviceDriverMissing, "NONE", -1}, {kDeviceTQ500, "NONE", -1},
        {kDeviceNone, "NONE", -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(captureDeviceName(c.model), c.wanted) << c.model;
        EXPECT_EQ(indexOfDeviceNamed(devices, captureDeviceName(c.model)), c.index) << c.model;
    }
    EXPECT_EQ(indexOfDeviceNamed({}, "ZAVRIK LM52"), -1);
    // A plain substring search finds an empty text at position 0 of every name and would pick the
    // webcam, so the empty name has to be turned down beforehand.
    EXPECT_EQ(indexOfDeviceNamed(devices, ""), -1) << "an empty name is in no name";
}

// Aspect 0 is 4:3 and 1 is 16:9. For 1280 x 1024 at 4:3 the width limits: 1280 x 3 / 4 = 960 high,
// with (1024 - 960) / 2 = 32 above. For 1920 x 1080 the height limits: 1440 wide, 240 at the left.
TEST(CaptureRecordingRules, ThePictureIsTheLargestCentredRectangleOfItsShape) {
    struct Case {
        double width, height;
        int64_t aspect;
        PreviewRect expected;
    };
    const Case cases[] = {
        {320, 240, 0, {0, 0, 320, 240}},
        {320, 240, 1, {0, 30, 320, 180}},
        {1280, 1024, 0, {0, 32, 1280, 960}},
        {1280, 1024, 1, {0, 152, 1280, 720}},
        {1920, 1080, 0, {240, 0, 1440, 1080}},
        {1920, 1080, 1, {0, 0, 1920, 1080}},
        {320.9, 240.9, 1, {0, 30, 320, 180}}, // whole points
        {0, 0, 1, {0, 0, 0, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(aspectRaitoRect(c.width, c.height, c.aspect), c.expected)
            << c.width << " x " << c.height << " aspect " << c.aspect;
}

// Up to the middle the gain is v / 2.5, above it 2v - 4: 1.0 gives 0.4 and 4.0 gives 4. Both
// halves give 1 at 2.5, so the sound does not jump there.
TEST(CaptureRecordingRules, TheGainIsBelowOneUnderTheMiddleAndUpToSixAbove) {
    const std::pair<float, float> cases[] = {{0.001f, 0.0004f}, {1.0f, 0.4f}, {2.0f, 0.8f},
                                             {2.5f, 1.0f},      {3.0f, 2.0f}, {4.0f, 4.0f},
                                             {5.0f, 6.0f}};
    for (const auto &[v, gain] : cases)
        EXPECT_FLOAT_EQ(audioInputGain(v), gain) << v;
    EXPECT_EQ(audioInputGain(2.5f), 1.0f);
    EXPECT_EQ(audioInputGain(5.0f), 6.0f);
    EXPECT_LT(audioInputGain(2.4999f), 1.0f);
}

// The value is 16 x 10^(dB / 25): -25 dB gives 1.6. The allowed error scales with the value, as a
// fixed one would be too loose for the small readings.
TEST(CaptureRecordingRules, TheMeterGrowsTenfoldEveryTwentyFiveDecibels) {
    const std::pair<float, float> cases[] = {
        {0.0f, 16.0f}, {-25.0f, 1.6f}, {-50.0f, 0.16f}, {6.0f, 16.0f * 1.737801f}};
    for (const auto &[dB, value] : cases)
        EXPECT_NEAR(levelMeterValueOfPower(dB), value, value * 1e-5) << dB;
    EXPECT_LT(levelMeterValueOfPower(-160.0f), 1e-5f) << "silence";
}

// The highest byte comes first: 0x32, 0x76, 0x75, 0x79 read 2, v, u, y. A space is kept, while
// 0x00 and 0xff become question marks.
TEST(CaptureRecordingRules, AFourCharacterCodeReadsAsItsCharacters) {
    EXPECT_EQ(fourcc(0x32767579u), "2,v,u,y");
    EXPECT_EQ(fourcc(0x61616320u), "a,a,c, ");
    EXPECT_EQ(fourcc(0x00ff4142u), "?,?,A,B");
}

} // namespace
